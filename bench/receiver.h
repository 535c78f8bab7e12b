#ifndef TARVCMD_BENCH_RECEIVER_H_
#define TARVCMD_BENCH_RECEIVER_H_

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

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

// Answers.
//
// A sender is this program run as "send INDEX LENGTH MILLISECONDS": it
// sends the arguments "wait INDEX LENGTH" and waits for the answer that
// long, prints on its standard output the time at which the wait
// returned, and ends with 0 when the answer was its own (the status INDEX
// and AnswerWords(INDEX, LENGTH), whole), 3 when it was another's or cut,
// and 2 when none came.
int Send(int index, int length, int milliseconds);

// The words of the answer to sender `index`: `length` bytes, any bytes,
// which differ from one index to another at every length but 0.
std::string AnswerWords(int index, int length);

// Prints the medians and the 99th percentiles, in microseconds, of the
// time from a sender's store, as a receiver spinning on its own CPU sees
// it, to the take, and from the receiver's answer to the sender's return,
// over `runs` senders one after another, each answered `pause`
// milliseconds after its take; then the ratio of the second median to the
// first, the median time of the receiver's answer call itself, and how
// many senders had their own answer.
int AnswerLatency(int runs, int32_t options, int pause);

// Starts `senders` senders at once, takes every command, and once all
// wait answers them in random order, words of up to TARV_MAX_WORDS bytes,
// some of exactly that many. Prints the seconds from the first start to
// the last take, the CPUs, as a share of one, that the waiting senders use
// together over `span` seconds before the answers (-1 where that is not
// measured), how many answers reached their sender as the receiver was
// told, and how many senders had their own.
int AnswerBurst(int senders, int32_t options, double span);

struct Lander;

// Runs `take` on a CPU of its own, and `forward` on this thread, while a
// receiver spinning on a third notes in the lander when each command
// lands; returns once both have.
void TakeBesideLander(const std::function<void(const Lander&)>& take,
                      const std::function<void()>& forward);

// Each system's own.

// A sender started, to be waited for.
struct Sender {
  intptr_t process;
  intptr_t output;  // its standard output, where it is read; else -1
};

// Starts a sender; `read` gives its standard output to EndSender, else
// it goes nowhere. The process ends when it cannot start.
Sender StartSender(int index, int length, int milliseconds, bool read);

// Waits for the sender to end: its exit status, and in `*printed`, where
// it was started to be read, what it printed.
int EndSender(const Sender& sender, std::string* printed);

// The CPUs, as a share of one, that `senders` use together over the next
// `seconds`; -1 where the system does not tell.
double SendersCpu(const std::vector<Sender>& senders, double seconds);

// The last `count` CPUs of the process, kept from every other thread and
// from the programs it starts; -1 for each it cannot have.
std::vector<int> ReserveCpus(int count);

// Runs the calling thread on the CPU `cpu`, when there is one.
void RunOn(int cpu);

// The block of the receiver's object, to watch.
const unsigned char* MapBlock();

#endif  // TARVCMD_BENCH_RECEIVER_H_
