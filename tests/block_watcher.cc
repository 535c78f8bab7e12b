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
  seenAt_.reserve(4096);
  onTime_.reserve(4096);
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
  uint8_t last = last_;
  auto next = std::chrono::steady_clock::now();
  auto before = next - std::chrono::hours(1);  // the look before this one
  for (;;) {
    bool stopping = stop_.load();
    uint8_t previous = last;
    auto now = std::chrono::steady_clock::now();
    ReceivedCommand command;
    if (ReadNewCommand(view_, &last, &command)) {
      missed_ += CommandsMissed(previous, command.sequence);
      seen_.push_back(command.text);
      seenAt_.push_back(now);
      onTime_.push_back(now - before <= std::chrono::milliseconds(1));
    }
    before = now;
    if (stopping)
      return;
    next += period_;
    std::this_thread::sleep_until(next);
  }
}

std::chrono::microseconds BlockWatcher::ShortestGap() const {
  std::chrono::microseconds shortest = std::chrono::hours(1);
  for (size_t i = 1; i < seenAt_.size(); ++i)
    if (onTime_[i - 1] && onTime_[i])
      shortest = std::min(shortest,
                          std::chrono::duration_cast<std::chrono::microseconds>(
                              seenAt_[i] - seenAt_[i - 1]));
  return shortest;
}

int BlockWatcher::sureGaps() const {
  int sure = 0;
  for (size_t i = 1; i < onTime_.size(); ++i)
    sure += onTime_[i - 1] && onTime_[i];
  return sure;
}
