#include "block_watcher.h"

#include <algorithm>

#include "command_reader.h"
#include "on_time.h"

BlockWatcher::BlockWatcher(const unsigned char* view,
                           std::chrono::microseconds period)
    : view_(view), period_(period), last_(view[0]) {
  // So that a look allocates nothing, and never waits for the heap while
  // the process forks, up to this many commands.
  seen_.reserve(4096);
  after_.reserve(4096);
  before_.reserve(4096);
  thread_ = std::thread([this] { Watch(); });
}

BlockWatcher::~BlockWatcher() { Stop(); }

std::vector<std::string> BlockWatcher::Stop() {
  stop_ = true;
  if (thread_.joinable())
    thread_.join();
  return seen_;
}

// Looks at fixed times, so that a late wake does not push the looks after
// it back.
void BlockWatcher::Watch() {
  RunOnTime();
  using Clock = std::chrono::steady_clock;
  uint8_t last = last_;
  Clock::time_point next = Clock::now();
  Clock::time_point previous = next - std::chrono::hours(1);  // its start
  for (;;) {
    bool stopping = stop_.load();
    uint8_t sequence = last;
    Clock::time_point start = Clock::now();
    ReceivedCommand command;
    if (ReadNewCommand(view_, &last, &command)) {
      missed_ += CommandsMissed(sequence, command.sequence);
      seen_.push_back(command.text);
      after_.push_back(previous);
      before_.push_back(Clock::now());
    }
    previous = start;
    if (stopping)
      return;
    next += period_;
    std::this_thread::sleep_until(next);
  }
}

std::chrono::microseconds BlockWatcher::ShortestGap() const {
  std::chrono::microseconds shortest = std::chrono::hours(1);
  for (size_t i = 1; i < seen_.size(); ++i)
    shortest = std::min(shortest,
                        std::chrono::duration_cast<std::chrono::microseconds>(
                            before_[i] - after_[i - 1]));
  return shortest;
}

int BlockWatcher::tellingGaps() const {
  int telling = 0;
  for (size_t i = 1; i < seen_.size(); ++i)
    telling += (before_[i] - after_[i]) + (before_[i - 1] - after_[i - 1]) <=
               TellingDoubt;
  return telling;
}
