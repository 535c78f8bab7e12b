#ifndef TARVCMD_BENCH_CLOCK_WIN32_H_
#define TARVCMD_BENCH_CLOCK_WIN32_H_

#include <windows.h>

// Seconds on the performance counter, which only moves forward.
inline double Now() {
  static LARGE_INTEGER frequency;
  if (frequency.QuadPart == 0)
    QueryPerformanceFrequency(&frequency);
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / frequency.QuadPart;
}

#endif  // TARVCMD_BENCH_CLOCK_WIN32_H_
