// Times tarvcmd.exe against a program that does nothing, started
// alternately through CreateProcessA while a receiver's object exists:
// alternate-win32 RUNS FLOOR.exe TARVCMD.exe
// Prints each one's median wall time in microseconds and the ratio.

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "shared_command_block.h"

namespace {

double Now() {
  static LARGE_INTEGER frequency;
  if (frequency.QuadPart == 0)
    QueryPerformanceFrequency(&frequency);
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / frequency.QuadPart;
}

double TimeOnce(const char* program, const char* arguments) {
  std::string line = std::string("\"") + program + "\" " + arguments;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  double start = Now();
  if (!CreateProcessA(program, &line[0], nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process)) {
    fprintf(stderr, "cannot start %s: %lu\n", program, GetLastError());
    exit(1);
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  double elapsed = Now() - start;
  DWORD status = 1;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (status != 0) {
    fprintf(stderr, "%s ended with status %lu\n", program, status);
    exit(1);
  }
  return elapsed;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s RUNS FLOOR.exe TARVCMD.exe\n", argv[0]);
    return 2;
  }
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr,
                                      PAGE_READWRITE, 0, BlockSize,
                                      SharedObjectName);
  if (mapping == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) {
    fprintf(stderr, "cannot create a fresh %s\n", SharedObjectName);
    return 1;
  }
  const unsigned char* block = static_cast<const unsigned char*>(
      MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
  int runs = atoi(argv[1]);
  for (int i = 0; i < 5; ++i) {
    TimeOnce(argv[2], "one two three");
    TimeOnce(argv[3], "one two three");
  }
  std::vector<double> floor, forwarder;
  for (int i = 0; i < runs; ++i) {
    floor.push_back(TimeOnce(argv[2], "one two three"));
    forwarder.push_back(TimeOnce(argv[3], "one two three"));
  }
  if (strcmp(reinterpret_cast<const char*>(block + 1), "one two three") != 0) {
    fprintf(stderr, "tarvcmd.exe stored nothing\n");
    return 1;
  }
  double medianFloor = Median(floor), medianForwarder = Median(forwarder);
  printf("%.1f %.1f %.3f\n", medianFloor * 1e6, medianForwarder * 1e6,
         medianForwarder / medianFloor);
  return 0;
}
