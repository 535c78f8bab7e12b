#ifndef TARVCMD_BENCH_RECEIVER_H_
#define TARVCMD_BENCH_RECEIVER_H_

#include <stdint.h>

#include "tarv.h"

// What bench_receiver's modes share on both systems.

// A library receiver made with `options`; the process ends, saying why,
// when there can be none.
TarvHandle MakeReceiver(int32_t options);

// Takes the next command within `milliseconds`, and all of its context
// that the library gives, as an application that uses it does; whether a
// command came.
bool TakeWithContext(TarvHandle receiver, int32_t milliseconds);

// Prints the seconds from the first start to the last end of `forwards`
// runs of `tarvcmd` started together, and how many commands the receiver
// took.
int Burst(int forwards, int32_t options, const char* tarvcmd);

// Prints the medians over `rounds` of the seconds from the first start
// to the last end of `forwards` runs of `tarvcmd` started together into a
// receiver made with `options`, and of as many runs of `empty` started the
// same way, the one after the other in each round; then the median of the
// ratios within a round, and the fewest commands the receiver took of a
// burst.
int BurstBeside(int forwards, int rounds, int32_t options, const char* tarvcmd,
                const char* empty);

// Starts `forwards` runs of `tarvcmd`, the Nth with the arguments
// "burst N", one right after another, and waits until all have ended; the
// process ends when one cannot start. Each system's own.
void ForwardTogether(int forwards, const char* tarvcmd);

#endif  // TARVCMD_BENCH_RECEIVER_H_
