// Times programs started in turn through CreateProcessA, round after
// round, while a receiver's object exists, a running receiver's or else
// one made here: alternate RUNS PROGRAM.exe...
// Each gets the arguments "one two three". For each, in order, prints two
// medians in microseconds: the time from the start until the block's
// sequence changed, or "-" for a program that stores nothing, and the
// time until it ended. On a second line, for each after the first, the
// same two as ratios to the first one's time to end, each the median of
// the ratios within a round (PairedRatio). Fails when the last program
// did not store every time, or another stored only some times.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "clock.h"
#include "landing.h"
#include "median.h"
#include "object_names.h"
#include "shared_command_block.h"

namespace {

void TimeOnce(const char* program, Lander* lander, Times* times) {
  Sleep(GapMilliseconds);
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
  double end = Now();
  DWORD status = 1;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (status != 0) {
    fprintf(stderr, "%s ended with status %lu\n", program, status);
    exit(1);
  }
  times->end.push_back(end - start);
  double landed = lander->landed;
  if (landed > start)
    times->land.push_back(landed - start);
}

// Keeps the last CPU for the receiver, and every other for the programs,
// which inherit the process's set.
DWORD_PTR ReserveCpu() {
  DWORD_PTR process, system;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
    return 0;
  DWORD_PTR last = 0;
  for (DWORD_PTR cpu = 1; cpu != 0; cpu <<= 1)
    if (process & cpu)
      last = cpu;
  if (last == 0 || (process & ~last) == 0)
    return 0;
  SetProcessAffinityMask(GetCurrentProcess(), process & ~last);
  return last;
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
  // A receiver's object, where one runs; else one of its own, which no
  // receiver declares.
  if (mapping == nullptr) {
    fprintf(stderr, "cannot have %s\n", SharedObjectName);
    return 1;
  }
  const unsigned char* block = static_cast<const unsigned char*>(
      MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
  Lander lander{block, Now};
  DWORD_PTR cpu = ReserveCpu();
  std::thread receiver([&] {
    if (cpu != 0)
      SetThreadAffinityMask(GetCurrentThread(), cpu);
    lander.Spin();
  });

  int runs = atoi(argv[1]);
  size_t programs = static_cast<size_t>(argc - 2);
  std::vector<Times> times(programs);
  for (int i = 0; i < 5; ++i)
    for (size_t p = 0; p < programs; ++p)
      TimeOnce(argv[2 + p], &lander, &times[p]);
  times.assign(programs, Times());
  // Each round starts with the next program, so that none always follows
  // the same one.
  for (int i = 0; i < runs; ++i) {
    for (size_t k = 0; k < programs; ++k) {
      size_t p = (i + k) % programs;
      TimeOnce(argv[2 + p], &lander, &times[p]);
    }
  }
  lander.stop = true;
  receiver.join();
  if (strcmp(reinterpret_cast<const char*>(block + 1), "one two three") != 0 ||
      times[programs - 1].land.size() != static_cast<size_t>(runs)) {
    fprintf(stderr, "%s did not store every time\n", argv[argc - 1]);
    return 1;
  }
  for (size_t p = 0; p < programs; ++p) {
    if (!times[p].land.empty() &&
        times[p].land.size() != static_cast<size_t>(runs)) {
      fprintf(stderr, "%s stored in %zu of %d runs\n", argv[2 + p],
              times[p].land.size(), runs);
      return 1;
    }
  }
  for (size_t p = 0; p < programs; ++p) {
    if (times[p].land.empty())
      printf("%s-", p == 0 ? "" : " ");
    else
      printf("%s%.1f", p == 0 ? "" : " ", Median(times[p].land) * 1e6);
    printf(" %.1f", Median(times[p].end) * 1e6);
  }
  printf("\n");
  for (size_t p = 1; p < programs; ++p) {
    if (times[p].land.empty())
      printf("%s-", p == 1 ? "" : " ");
    else
      printf("%s%.3f", p == 1 ? "" : " ",
             PairedRatio(times[p], times[0], true));
    printf(" %.3f", PairedRatio(times[p], times[0], false));
  }
  printf("\n");
  return 0;
}
