#ifndef TARVCMD_BENCH_LANDING_H_
#define TARVCMD_BENCH_LANDING_H_

// What both drivers time: when a program's command lands in the block,
// and when the program ends.

#include <atomic>
#include <vector>

#include "median.h"
#include "shared_command_block.h"
#include "shared_lock.h"

// A receiver that spins on the sequence byte of the block at `view`, on a
// CPU of its own, and notes by `now` when it last changed.
struct Lander {
  const unsigned char* view;
  double (*now)();  // seconds, on a clock that only moves forward
  std::atomic<double> landed{0};
  std::atomic<bool> stop{false};

  void Spin() {
    unsigned char last = view[0];
    while (!stop.load(std::memory_order_relaxed)) {
      unsigned char sequence =
          std::atomic_ref<const unsigned char>(view[0]).load(
              std::memory_order_acquire);
      if (sequence != last) {
        landed = now();
        last = sequence;
      }
    }
  }
};

// One program's times, in seconds from its start: to land, in the runs
// in which it stored, and to its end, in every run.
struct Times {
  std::vector<double> land, end;
};

// The median, over the rounds, of the ratio of `program`'s time to land
// (`land` true) or to end, to `floor`'s time to end in the same round:
// one start of each, side by side. Start times under Wine are bimodal, so
// a ratio of two medians swings with how many starts of each program
// fell in each mode; a ratio within one round does not. 0 when `program`
// did not land in every round.
inline double PairedRatio(const Times& program, const Times& floor, bool land) {
  const std::vector<double>& times = land ? program.land : program.end;
  if (times.size() != floor.end.size())
    return 0;
  std::vector<double> ratios;
  for (size_t i = 0; i < times.size(); ++i)
    ratios.push_back(times[i] / floor.end[i]);
  return Median(ratios);
}

// Each start comes this long after the program before it ended: longer
// than the spacing, so that no forward waits for another's lock, and the
// same for every program, so that each finds the machine as idle as the
// others do.
constexpr int GapMilliseconds = StoreInterval + 5;

#endif  // TARVCMD_BENCH_LANDING_H_
