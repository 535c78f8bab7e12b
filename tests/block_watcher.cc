#include "block_watcher.h"

#include "command_reader.h"
#include "on_time.h"

BlockWatcher::BlockWatcher(const unsigned char* view,
                           std::chrono::milliseconds period)
    : view_(view),
      period_(period),
      last_(view[0]),
      thread_([this] { Watch(); }) {}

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
  for (;;) {
    bool stopping = stop_.load();
    uint8_t previous = last;
    ReceivedCommand command;
    if (ReadNewCommand(view_, &last, &command)) {
      missed_ += CommandsMissed(previous, command.sequence);
      seen_.push_back(command.text);
    }
    if (stopping)
      return;
    next += period_;
    std::this_thread::sleep_until(next);
  }
}
