// Times two commands started alternately, so that both see the same
// machine: alternate RUNS PROGRAM_A [ARGS...] -- PROGRAM_B [ARGS...]
// Prints each one's median wall time and the ratio B / A.

#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <vector>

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

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int split = 0;
  for (int i = 2; i < argc; ++i)
    if (strcmp(argv[i], "--") == 0)
      split = i;
  if (argc < 5 || split < 3 || split == argc - 1) {
    fprintf(stderr, "usage: %s RUNS A [ARGS...] -- B [ARGS...]\n", argv[0]);
    return 2;
  }
  int runs = atoi(argv[1]);
  argv[split] = nullptr;
  char** a = argv + 2;
  char** b = argv + split + 1;
  for (int i = 0; i < 20; ++i) {  // warm the caches
    TimeOnce(a);
    TimeOnce(b);
  }
  std::vector<double> timesA, timesB;
  for (int i = 0; i < runs; ++i) {
    timesA.push_back(TimeOnce(a));
    timesB.push_back(TimeOnce(b));
  }
  double medianA = Median(timesA), medianB = Median(timesB);
  printf("%.1f %.1f %.3f\n", medianA * 1e6, medianB * 1e6, medianB / medianA);
  return 0;
}
