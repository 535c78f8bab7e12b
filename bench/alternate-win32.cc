// Times programs started in turn through CreateProcessA, round after
// round, while a receiver's object exists: alternate RUNS PROGRAM.exe...
// Each gets the arguments "one two three". Prints each one's median wall
// time in microseconds, in order, on one line, and fails when tarvcmd.exe
// (the last) stored nothing.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include <string>
#include <vector>

#include "median.h"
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

double TimeOnce(const char* program) {
  std::string line = std::string("\"") + program + "\" one two three";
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || atoi(argv[1]) < 1) {
    fprintf(stderr, "usage: %s RUNS PROGRAM.exe... TARVCMD.exe\n", argv[0]);
    return 2;
  }
  HANDLE mapping =
      CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                         BlockSize, SharedObjectName);
  if (mapping == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) {
    fprintf(stderr, "cannot create a fresh %s\n", SharedObjectName);
    return 1;
  }
  const unsigned char* block = static_cast<const unsigned char*>(
      MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
  int runs = atoi(argv[1]);
  int programs = argc - 2;
  for (int i = 0; i < 5; ++i)
    for (int p = 0; p < programs; ++p)
      TimeOnce(argv[2 + p]);
  std::vector<std::vector<double>> times(static_cast<size_t>(programs));
  // Each round starts with the next program, so that none always follows
  // the same one.
  for (int i = 0; i < runs; ++i) {
    for (int k = 0; k < programs; ++k) {
      int p = (i + k) % programs;
      times[static_cast<size_t>(p)].push_back(TimeOnce(argv[2 + p]));
    }
  }
  if (strcmp(reinterpret_cast<const char*>(block + 1), "one two three") != 0) {
    fprintf(stderr, "%s stored nothing\n", argv[argc - 1]);
    return 1;
  }
  for (int p = 0; p < programs; ++p)
    printf("%s%.1f", p == 0 ? "" : " ",
           Median(times[static_cast<size_t>(p)]) * 1e6);
  printf("\n");
  return 0;
}
