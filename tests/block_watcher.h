#ifndef TARVCMD_TESTS_BLOCK_WATCHER_H_
#define TARVCMD_TESTS_BLOCK_WATCHER_H_

// A receiver that looks at a block on a timetable of its own, as a real
// one does from its main loop, and keeps every command it sees.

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

class BlockWatcher {
 public:
  // Looks at the block at `view` every `period`, from a thread of its own
  // that the system is asked to run on time (on_time.h). Every command
  // stored from the moment this returns counts.
  BlockWatcher(const unsigned char* view, std::chrono::microseconds period);
  ~BlockWatcher();
  BlockWatcher(const BlockWatcher&) = delete;
  BlockWatcher& operator=(const BlockWatcher&) = delete;

  // Looks once more, stops, and gives the texts seen, in order.
  std::vector<std::string> Stop();
  // Commands that the sequence says were stored but never seen.
  int missed() const { return missed_; }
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
  uint8_t last_;  // the sequence when the watch began
  std::atomic<bool> stop_{false};
  std::vector<std::string> seen_;
  // For each command seen: the time the look before the one that found it
  // began, and the time the finding look ended.
  std::vector<std::chrono::steady_clock::time_point> after_;
  std::vector<std::chrono::steady_clock::time_point> before_;
  int missed_ = 0;
  std::thread thread_;
};

#endif  // TARVCMD_TESTS_BLOCK_WATCHER_H_
