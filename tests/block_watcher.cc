/*
 * A thread looks at a block for new commands and keeps each one with the times of the looks around
 * it, from which the rest is judged. Watch alone appends to seen_, without a lock, so the counts
 * and gaps are to be read only after Stop has joined the thread. SawAllItCould then compares the
 * texts with those sent and excuses a miss only where the looks were too far apart.
 */
#include "block_watcher.h"

#include <stdio.h>

#include <algorithm>
#include <map>

#include "command_reader.h"
#include "on_time.h"

namespace {

double Milliseconds(WatchClock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

}  // namespace

// begun_ is initialized before last_, in the order the header declares them. The clock is thus
// read before the sequence, and a store that the first look finds cannot have come before begun_.
BlockWatcher::BlockWatcher(const unsigned char* view,
                           std::chrono::microseconds period)
    : view_(view),
      period_(period),
      begun_(WatchClock::now()),
      last_(CurrentSequence(view)) {
  // So that a look allocates nothing, and never waits for the heap while
  // the process forks, up to this many commands.
  seen_.reserve(4096);
  thread_ = std::thread([this] { Watch(); });
}

BlockWatcher::~BlockWatcher() { Stop(); }

std::vector<std::string> BlockWatcher::Stop() {
  stop_ = true;
  if (thread_.joinable())
    thread_.join();
  std::vector<std::string> texts;
  for (const Sighting& sighting : seen_) {
    texts.push_back(sighting.text);
    if (!stopped_ && sighting.missed > 0 && sighting.late())
      printf(
          "(the watcher that looks every %.1f ms was late: %d command(s) "
          "went by unseen between looks %.2f ms apart)\n",
          period_.count() / 1000.0, sighting.missed,
          Milliseconds(sighting.end - sighting.after));
  }
  stopped_ = true;
  return texts;
}

// Looks at fixed times, so that a late wake does not push the looks after
// it back.
void BlockWatcher::Watch() {
  RunOnTime();
  uint8_t last = last_;
  WatchClock::time_point next = WatchClock::now();
  WatchClock::time_point previous = begun_;  // the look before's start
  for (;;) {
    // Read before the look, so that one whole look still follows the request, and a command stored
    // just before Stop is not lost.
    bool stopping = stop_.load();
    uint8_t sequence = last;
    WatchClock::time_point start = WatchClock::now();
    ReceivedCommand command;
    if (ReadNewCommand(view_, &last, &command)) {
      seen_.push_back({command.text, previous, start, WatchClock::now(),
                       CommandsMissed(sequence, command.sequence)});
    }
    previous = start;
    if (stopping)
      return;
    // When looks fall behind, next is already past and sleep_until returns at once: with a period
    // of 1 ms and a delay of 5 ms, the overdue looks follow back to back.
    next += period_;
    std::this_thread::sleep_until(next);
  }
}

int BlockWatcher::missedOnTime() const {
  int missed = 0;
  for (const Sighting& sighting : seen_)
    missed += sighting.late() ? 0 : sighting.missed;
  return missed;
}

int BlockWatcher::missedLate() const {
  int missed = 0;
  for (const Sighting& sighting : seen_)
    missed += sighting.late() ? sighting.missed : 0;
  return missed;
}

std::chrono::microseconds BlockWatcher::ShortestGap() const {
  // When one store came between 0 and 11 ms and the next between 20 and 31 ms, the gap is told as
  // 31 ms, though it may have been as short as 9.
  std::chrono::microseconds shortest = std::chrono::hours(1);
  for (size_t i = 1; i < seen_.size(); ++i)
    shortest = std::min(shortest,
                        std::chrono::duration_cast<std::chrono::microseconds>(
                            seen_[i].end - seen_[i - 1].after));
  return shortest;
}

int BlockWatcher::tellingGaps() const {
  // The two doubts together bound how far a gap is overstated: 18 ms with 5 ms of doubt is told as
  // 23 at most.
  int telling = 0;
  for (size_t i = 1; i < seen_.size(); ++i)
    telling += (seen_[i].end - seen_[i].after) +
                   (seen_[i - 1].end - seen_[i - 1].after) <=
               TellingDoubt;
  return telling;
}

::testing::AssertionResult SawAllItCould(const BlockWatcher& watcher,
                                         const std::vector<std::string>& seen,
                                         const std::vector<std::string>& sent,
                                         bool inOrder) {
  if (watcher.missedOnTime() > 0)
    return ::testing::AssertionFailure()
           << watcher.missedOnTime()
           << " command(s) went by unseen between looks less than "
           << PromisedGap.count() / 1000.0 << " ms apart";
  std::map<std::string, int> unseen;
  for (const std::string& text : sent)
    ++unseen[text];
  size_t next = 0;  // in `sent`, when in order
  for (const std::string& text : seen) {
    if (unseen[text]-- <= 0)
      return ::testing::AssertionFailure()
             << "seen, but not sent or seen again: " << text;
    while (inOrder && next < sent.size() && sent[next] != text)
      ++next;
    if (inOrder && next++ == sent.size())
      return ::testing::AssertionFailure() << "seen out of order: " << text;
  }
  // Cannot wrap: each text seen has used up one of those sent.
  size_t missed = sent.size() - seen.size();
  if (missed != static_cast<size_t>(watcher.missedLate()))
    return ::testing::AssertionFailure()
           << missed << " command(s) never seen, of which the sequence "
           << "tells " << watcher.missedLate() << " went by while the "
           << "watcher was late";
  return ::testing::AssertionSuccess();
}
