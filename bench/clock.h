#ifndef TARVCMD_BENCH_CLOCK_H_
#define TARVCMD_BENCH_CLOCK_H_

// Seconds on a clock that only moves forward, from an arbitrary start.
double Now();

#endif  // TARVCMD_BENCH_CLOCK_H_
