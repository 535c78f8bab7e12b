// Times programs started in turn, round after round, so that all of them
// see the same machine: alternate RUNS PROGRAM [ARGS...] [-- PROGRAM
// [ARGS...]]... Prints each one's median wall time in microseconds, in
// order, on one line.

#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>

#include <vector>

#include "median.h"

extern char** environ;

namespace {

double Now() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

double TimeOnce(char** argv) {
  double start = Now();
  pid_t pid;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) {
    perror(argv[0]);
    exit(1);
  }
  int status;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "%s did not end with status 0\n", argv[0]);
    exit(1);
  }
  return Now() - start;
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
  for (int i = 0; i < 20; ++i)  // warm the caches
    for (char** program : programs)
      TimeOnce(program);
  std::vector<std::vector<double>> times(programs.size());
  // Each round starts with the next program, so that none always follows
  // the same one.
  for (int i = 0; i < runs; ++i) {
    for (size_t k = 0; k < programs.size(); ++k) {
      size_t p = (i + k) % programs.size();
      times[p].push_back(TimeOnce(programs[p]));
    }
  }
  for (size_t p = 0; p < programs.size(); ++p)
    printf("%s%.1f", p == 0 ? "" : " ", Median(times[p]) * 1e6);
  printf("\n");
  return 0;
}
