// Times programs started in turn, round after round, so that all of them
// see the same machine, while a receiver's object exists:
//   alternate RUNS PROGRAM [ARGS...] [-- PROGRAM [ARGS...]]...
// For each, in order, prints two medians in microseconds: the time from
// the start until the block's sequence changed, or "-" for a program that
// stores nothing, and the time until it ended.

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "clock.h"
#include "found_object-posix.h"
#include "landing.h"
#include "median.h"
#include "shared_command_block.h"

extern char** environ;

namespace {

void TimeOnce(char** argv, Lander* lander, Times* times) {
  const struct timespec gap = {0, GapMilliseconds * 1000000L};
  nanosleep(&gap, nullptr);
  double start = Now();
  pid_t pid;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) {
    perror(argv[0]);
    exit(1);
  }
  int status;
  waitpid(pid, &status, 0);
  double end = Now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "%s did not end with status 0\n", argv[0]);
    exit(1);
  }
  times->end.push_back(end - start);
  double landed = lander->landed;
  if (landed > start)
    times->land.push_back(landed - start);
}

// Keeps the last CPU for the receiver, and every other for the programs,
// which inherit this thread's set.
int ReserveCpu() {
  cpu_set_t cpus;
  if (sched_getaffinity(0, sizeof cpus, &cpus) != 0 || CPU_COUNT(&cpus) < 2)
    return -1;
  int last = -1;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &cpus))
      last = cpu;
  CPU_CLR(last, &cpus);
  sched_setaffinity(0, sizeof cpus, &cpus);
  return last;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || atoi(argv[1]) < 1) {
    fprintf(stderr, "usage: %s RUNS PROGRAM [ARGS...] [-- PROGRAM ...]...\n",
            argv[0]);
    return 2;
  }
  int runs = atoi(argv[1]);
  std::vector<char**> programs = {argv + 2};
  for (int i = 2; i < argc; ++i) {
    if (strcmp(argv[i], "--") == 0) {
      argv[i] = nullptr;
      programs.push_back(argv + i + 1);
    }
  }
  const void* view = FoundObject(ObjectAccess::ReadOnly).view;
  Lander lander{static_cast<const unsigned char*>(view), Now};
  int cpu = ReserveCpu();
  std::thread receiver([&] {
    if (cpu >= 0) {
      cpu_set_t own;
      CPU_ZERO(&own);
      CPU_SET(cpu, &own);
      sched_setaffinity(0, sizeof own, &own);
    }
    lander.Spin();
  });

  std::vector<Times> times(programs.size());
  for (int i = 0; i < 20; ++i)  // warm the caches
    for (size_t p = 0; p < programs.size(); ++p)
      TimeOnce(programs[p], &lander, &times[p]);
  times.assign(programs.size(), Times());
  // Each round starts with the next program, so that none always follows
  // the same one.
  for (int i = 0; i < runs; ++i) {
    for (size_t k = 0; k < programs.size(); ++k) {
      size_t p = (i + k) % programs.size();
      TimeOnce(programs[p], &lander, &times[p]);
    }
  }
  lander.stop = true;
  receiver.join();
  for (size_t p = 0; p < programs.size(); ++p) {
    const char* space = p == 0 ? "" : " ";
    if (times[p].land.size() == times[p].end.size())
      printf("%s%.1f", space, Median(times[p].land) * 1e6);
    else if (times[p].land.empty())
      printf("%s-", space);
    else {
      fprintf(stderr, "%s stored in %zu of %zu runs\n", programs[p][0],
              times[p].land.size(), times[p].end.size());
      return 1;
    }
    printf(" %.1f", Median(times[p].end) * 1e6);
  }
  printf("\n");
  return 0;
}
