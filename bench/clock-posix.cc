/*
 * Joins the monotonic clock's seconds and nanoseconds: 2 s and 500,000,000 ns give 2.5.
 */
#include "clock.h"

#include <time.h>

double Now() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}
