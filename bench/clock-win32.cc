/*
 * Divides the performance counter's ticks by its frequency, which is kept between calls.
 */
#include "clock.h"

#include <windows.h>

double Now() {
  static LARGE_INTEGER frequency;
  if (frequency.QuadPart == 0)
    QueryPerformanceFrequency(&frequency);
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / frequency.QuadPart;
}
