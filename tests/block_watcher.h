#ifndef TARVCMD_TESTS_BLOCK_WATCHER_H_
#define TARVCMD_TESTS_BLOCK_WATCHER_H_

// A receiver that looks at a block on a timetable of its own, as a real
// one does from its main loop, and keeps every command it sees and when
// it looked.
//
// It holds against the forwarders only what it could see. A command it
// never saw went by between two of its looks, from the start of the one
// before to the end of the one after. When those were PromisedGap apart or
// more, the watcher was late: two stores may have come in between with
// the spacing kept, and the miss is told, not held against anyone. Between
// looks closer together, a miss takes two stores closer than the promise.

#include <gtest/gtest.h>
#include <stdint.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

// The shortest gap between two stores that a looker which looks often
// may see: the 25 ms that the README and tarvcmd(1) promise, less a
// millisecond for the looker's own lateness. Written out rather than taken
// from StoreInterval, so that a cut in the constant fails.
constexpr std::chrono::microseconds PromisedGap = std::chrono::milliseconds(24);
// How long the two stores of a gap may have been in doubt together for the
// gap to tell: a gap of 18 ms, so doubted, is still told under PromisedGap.
constexpr std::chrono::microseconds TellingDoubt = std::chrono::milliseconds(5);

using WatchClock = std::chrono::steady_clock;

// A command as a look found it.
struct Sighting {
  std::string text;
  WatchClock::time_point after;       // when the look before began
  WatchClock::time_point start, end;  // of the look that found it
  int missed;  // stores since the look before, besides this one, unseen
  bool late() const { return end - after >= PromisedGap; }
};

class BlockWatcher {
 public:
  // Looks at the block at `view` every `period`, from a thread of its own
  // that the system is asked to run on time (on_time.h). Every command
  // stored from the moment this returns counts.
  BlockWatcher(const unsigned char* view, std::chrono::microseconds period);
  ~BlockWatcher();
  BlockWatcher(const BlockWatcher&) = delete;
  BlockWatcher& operator=(const BlockWatcher&) = delete;

  // Looks once more, stops, prints what it missed while late, and gives
  // the texts seen, in order.
  std::vector<std::string> Stop();
  const std::vector<Sighting>& sightings() const { return seen_; }
  // Commands that the sequence says were stored and never seen: between
  // looks on time, and between late ones.
  int missedOnTime() const;
  int missedLate() const;
  // After Stop: how far apart the stores came at the least. A store seen
  // by a look came after the look before it began and before this one
  // ended, so each gap is told from above, however late a busy machine
  // made the looks: a gap told short is short. A gap tells, of
  // `tellingGaps()`, when the looks around its two stores leave so little
  // doubt (TellingDoubt) that a spacing cut to 18 ms would be told short.
  // An hour when there is no gap.
  std::chrono::microseconds ShortestGap() const;
  int tellingGaps() const;

 private:
  void Watch();

  const unsigned char* view_;
  std::chrono::microseconds period_;
  WatchClock::time_point begun_;  // just before `last_` was read
  uint8_t last_;                  // the sequence when the watch began
  std::atomic<bool> stop_{false};
  bool stopped_ = false;
  std::vector<Sighting> seen_;
  std::thread thread_;
};

// Whether `seen`, what `watcher` saw, is all of `sent` that it could see:
// every command once, in the order sent when `inOrder`, and none missed
// but while the watcher was late.
::testing::AssertionResult SawAllItCould(const BlockWatcher& watcher,
                                         const std::vector<std::string>& seen,
                                         const std::vector<std::string>& sent,
                                         bool inOrder);

#endif  // TARVCMD_TESTS_BLOCK_WATCHER_H_
