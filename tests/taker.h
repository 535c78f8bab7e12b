#ifndef TARVCMD_TESTS_TAKER_H_
#define TARVCMD_TESTS_TAKER_H_

// A library receiver's application: it takes commands on a thread of its
// own, one every `every` at the most, until it has the number expected or
// none comes for 10 s.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "shared_command_block.h"
#include "tarv.h"

class Taker {
 public:
  Taker(TarvHandle receiver, size_t expected,
        std::chrono::milliseconds every = std::chrono::milliseconds(0))
      : thread_([=, this] {
          char text[BlockSize];
          int32_t missed = 0;
          while (taken_.size() < expected &&
                 TarvWaitForCommand(receiver, 10000, text, sizeof text, nullptr,
                                    nullptr, &missed) == TarvOk) {
            taken_.push_back(text);
            missed_ += missed;
            std::this_thread::sleep_for(every);
          }
        }) {}
  ~Taker() {
    if (thread_.joinable())
      thread_.join();
  }
  Taker(const Taker&) = delete;
  Taker& operator=(const Taker&) = delete;

  // Waits for the end, and gives what was taken, in order.
  std::vector<std::string> Taken() {
    thread_.join();
    return taken_;
  }
  int missed() const { return missed_; }

 private:
  std::vector<std::string> taken_;
  int missed_ = 0;
  std::thread thread_;
};

#endif  // TARVCMD_TESTS_TAKER_H_
