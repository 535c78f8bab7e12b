#ifndef TARVCMD_TESTS_TAKER_H_
#define TARVCMD_TESTS_TAKER_H_

// A library receiver's application: it takes commands on a thread of its
// own, which the system is asked to run on time (on_time.h), one every
// `every` at the most, until it has the number expected or none comes for
// 10 s.
//
// Each command stays in the block `stays` at the least: a forward to a
// receiver that acknowledges holds the lock until its command is taken,
// the receiver's pace at the most, and to any other 25 ms. So a command
// can go by untaken only when the receiver took nothing for longer than
// that. Such a miss is the receiver's own lateness, as on a machine too
// busy to run it, and no fault of the forwarders: the taker counts it
// apart, and says so. A miss between takes closer together is a fault.

#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "on_time.h"
#include "shared_command_block.h"
#include "tarv.h"

class Taker {
 public:
  Taker(TarvHandle receiver, size_t expected, std::chrono::microseconds stays,
        std::chrono::milliseconds every = std::chrono::milliseconds(0))
      : thread_([=, this] {
          RunOnTime();
          using Clock = std::chrono::steady_clock;
          char text[BlockSize];
          int32_t missed = 0;
          // From the start of the call that took the one before, for the
          // widest the receiver may have been late.
          Clock::time_point before = Clock::now();
          for (;;) {
            Clock::time_point start = Clock::now();
            if (taken_.size() >= expected ||
                TarvWaitForCommand(receiver, 10000, text, sizeof text, nullptr,
                                   nullptr, &missed) != TarvOk)
              break;
            taken_.push_back(text);
            if (missed > 0) {
              if (Clock::now() - before > stays) {
                lateMissed_ += missed;
                printf(
                    "(%d commands went by untaken while the receiver "
                    "took none for longer than they stay: its own "
                    "lateness)\n",
                    missed);
              } else {
                missed_ += missed;
              }
            }
            before = start;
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
  // Commands that went by untaken while the receiver was on time: a fault.
  int missed() const { return missed_; }
  // Those that went by while it was late.
  int lateMissed() const { return lateMissed_; }

 private:
  std::vector<std::string> taken_;
  int missed_ = 0, lateMissed_ = 0;
  std::thread thread_;
};

// Holds what `taker` took, `taken`, against what was `sent`: no command
// taken twice, none that was not sent, none missed while the receiver was
// on time, and each of the rest taken or gone by while it was late.
inline void ExpectTookEachOnce(const Taker& taker,
                               const std::vector<std::string>& taken,
                               const std::vector<std::string>& sent) {
  std::set<std::string> once(taken.begin(), taken.end());
  EXPECT_EQ(once.size(), taken.size()) << "a command was taken twice";
  for (const std::string& text : taken)
    EXPECT_NE(std::find(sent.begin(), sent.end(), text), sent.end()) << text;
  EXPECT_EQ(taker.missed(), 0);
  EXPECT_EQ(taken.size() + taker.lateMissed(), sent.size());
}

// What a library receiver took, with its context.
struct TakenWithContext {
  TarvStatus status = -1;
  std::string text;
  TarvStatus count = -1, directory = -1, token = -1;
  std::vector<std::string> arguments;
  std::string directoryText, tokenText;
  int32_t kind = -1;
};

// Takes the next command within `milliseconds`, and all of its context
// that the library gives.
inline TakenWithContext TakeWithContext(TarvHandle receiver,
                                        int milliseconds = 10000) {
  TakenWithContext taken;
  std::vector<char> text(1 << 20);
  int32_t size = static_cast<int32_t>(text.size()), length = 0;
  taken.status = TarvWaitForCommand(receiver, milliseconds, text.data(), size,
                                    &length, nullptr, nullptr);
  if (taken.status != TarvOk)
    return taken;
  taken.text = text.data();
  int32_t count = 0;
  taken.count = TarvContextArgumentCount(receiver, &count);
  for (int32_t i = 0; taken.count == TarvOk && i < count; ++i) {
    EXPECT_EQ(TarvContextArgument(receiver, i, text.data(), size, &length),
              TarvOk);
    taken.arguments.emplace_back(text.data(), length);
  }
  taken.directory = TarvContextDirectory(receiver, text.data(), size, &length);
  if (taken.directory == TarvOk)
    taken.directoryText.assign(text.data(), length);
  taken.token =
      TarvContextToken(receiver, text.data(), size, &length, &taken.kind);
  if (taken.token == TarvOk)
    taken.tokenText.assign(text.data(), length);
  return taken;
}

#endif  // TARVCMD_TESTS_TAKER_H_
