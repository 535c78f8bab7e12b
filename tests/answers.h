#ifndef TARVCMD_TESTS_ANSWERS_H_
#define TARVCMD_TESTS_ANSWERS_H_

// What the process tests of answers share on both systems: what a sender
// was told, the commands a receiver took with their tickets, the words
// that tell whose an answer is, a receiver's thread that answers each
// command at a time of its own, the table of senders answered in any
// order, senders that wait no longer, a receiver slow to take, the rule
// that holds senders to their own answers around a takeover, and answers
// that race their senders' timeouts.

#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "answer.h"
#include "block_model.h"
#include "receiver_record.h"
#include "shared_command_block.h"
#include "tarv.h"

// The steady clock in microseconds; on POSIX CLOCK_MONOTONIC, which every
// process reads alike.
inline int64_t Microseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// What a sender was told.
struct Told {
  TarvStatus sent = -1;  // -1: it never said
  int32_t status = -1;
  int32_t length = -1;
  std::string words;    // as its buffer got them
  int64_t endedAt = 0;  // Microseconds() as its send returned
};

// A command taken, and its ticket: 0 where its sender waits for none.
struct Taken {
  std::string text;
  int32_t ticket = 0;
};

// Takes `count` commands within 20 s, in the order they came.
inline std::vector<Taken> TakeCommands(TarvHandle receiver, size_t count) {
  std::vector<Taken> taken;
  int64_t deadline = Microseconds() + 20000000;
  char text[BlockSize];
  while (taken.size() < count && Microseconds() < deadline) {
    TarvStatus status = TarvWaitForCommand(receiver, 100, text, sizeof text,
                                           nullptr, nullptr, nullptr);
    if (status == TarvNothingNew)
      continue;
    EXPECT_EQ(status, TarvOk);
    if (status != TarvOk)
      break;
    Taken one{text};
    TarvStatus ticket = TarvAnswerTicket(receiver, &one.ticket);
    EXPECT_EQ(ticket == TarvOk, one.ticket > 0) << one.text;
    taken.push_back(one);
  }
  EXPECT_EQ(taken.size(), count);
  return taken;
}

// The `size` bytes of words that answer sender `id`: any bytes, zeros
// among them, beginning with whose they are.
inline std::string WordsFor(int id, size_t size) {
  std::string words = "for " + std::to_string(id) + ":";
  for (size_t i = 0; words.size() < size; ++i)
    words += static_cast<char>((i * 7 + static_cast<size_t>(id)) % 256);
  words.resize(size);
  return words;
}

// The id of the sender whose command is `text`, "open <id>"; -1 if none.
inline int IdOf(const std::string& text) {
  int id = -1;
  return sscanf(text.c_str(), "open %d", &id) == 1 ? id : -1;
}

// An answer to `ticket` in `state`, with `status` and `words`.
inline Bytes AnswerBytes(uint64_t ticket, uint32_t state, int32_t status,
                         const std::string& words) {
  Bytes bytes(AnswerWordsAt + words.size());
  WriteAnswer(bytes.data(), ticket, state, status,
              reinterpret_cast<const unsigned char*>(words.data()),
              words.size());
  return bytes;
}

// A receiver's thread that takes each command as it comes, keeping its
// ticket, and answers each whose sender waits `delay()` µs after its take,
// with its sender's id for the status and `words(text)`, keeping what
// TarvAnswer said.
class Answerer {
 public:
  Answerer(TarvHandle receiver, std::function<int64_t()> delay,
           std::function<std::string(const std::string&)> words)
      : thread_([=, this] { Answer(receiver, delay, words); }) {}
  ~Answerer() { Stop(); }
  Answerer(const Answerer&) = delete;
  Answerer& operator=(const Answerer&) = delete;

  // What TarvAnswer said of the answer to `text`, once it is given: -1
  // where it was not within 10 s.
  TarvStatus Said(const std::string& text) {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait_for(hold, std::chrono::seconds(10),
                      [&] { return said_.count(text) != 0; });
    return said_.count(text) != 0 ? said_[text] : -1;
  }
  // Answers what it took, and ends.
  void Stop() {
    stop_ = true;
    if (thread_.joinable())
      thread_.join();
  }
  std::map<std::string, TarvStatus> said() {
    std::lock_guard<std::mutex> hold(mutex_);
    return said_;
  }
  // Each command taken, and its ticket.
  std::map<std::string, int32_t> took() {
    std::lock_guard<std::mutex> hold(mutex_);
    return took_;
  }

 private:
  void Answer(TarvHandle receiver, const std::function<int64_t()>& delay,
              const std::function<std::string(const std::string&)>& words) {
    std::vector<std::pair<int64_t, Taken>> due;
    char text[BlockSize];
    for (;;) {
      TarvStatus status = TarvWaitForCommand(receiver, 1, text, sizeof text,
                                             nullptr, nullptr, nullptr);
      if (status == TarvOk) {
        Taken one{text};
        TarvAnswerTicket(receiver, &one.ticket);
        std::lock_guard<std::mutex> hold(mutex_);
        EXPECT_EQ(took_.count(one.text), 0u) << one.text << " taken twice";
        took_[one.text] = one.ticket;
        if (one.ticket != 0)
          due.push_back({Microseconds() + delay(), one});
      } else if (status != TarvNothingNew) {
        ADD_FAILURE() << TarvStatusText(status);
        return;
      } else if (stop_ && due.empty()) {
        return;
      }
      for (size_t i = 0; i < due.size();) {
        if (due[i].first > Microseconds()) {
          ++i;
          continue;
        }
        const Taken& one = due[i].second;
        std::string given = words(one.text);
        TarvStatus put =
            TarvAnswer(receiver, one.ticket, IdOf(one.text), given.data(),
                       static_cast<int32_t>(given.size()));
        {
          std::lock_guard<std::mutex> hold(mutex_);
          said_[one.text] = put;
        }
        changed_.notify_all();
        due[i] = due.back();
        due.pop_back();
      }
    }
  }

  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, int32_t> took_;
  std::map<std::string, TarvStatus> said_;
  std::thread thread_;
};

// Senders that wait at once, each answered with its own status and words,
// at once or later, from the receiver's thread or others, in the order
// taken or any other; words of the most TARV_MAX_WORDS bytes whole, one
// byte more refused and answered again; words cut to the sender's buffer.
struct OwnAnswerCase {
  enum Order { AsTaken, Reversed, Shuffled };
  enum From { ThisThread, AnotherThread, ThreadEach };
  const char* what;
  int senders;
  Order order;
  From from;
  int later;  // ms after the takes
  size_t words;
  int32_t capacity = 256;  // of each sender's buffer
  bool tooLongFirst = false;
};

inline constexpr OwnAnswerCase ownAnswerCases[] = {
    {"answered at once", 1, OwnAnswerCase::AsTaken, OwnAnswerCase::ThisThread,
     0, 9},
    {"answered later, from another thread", 1, OwnAnswerCase::AsTaken,
     OwnAnswerCase::AnotherThread, 300, 9},
    {"answered out of order", 8, OwnAnswerCase::Reversed,
     OwnAnswerCase::ThisThread, 0, 40},
    {"answered out of order, later, each from a thread of its own", 8,
     OwnAnswerCase::Shuffled, OwnAnswerCase::ThreadEach, 100, 40},
    {"words of exactly TARV_MAX_WORDS", 1, OwnAnswerCase::AsTaken,
     OwnAnswerCase::ThisThread, 0, TARV_MAX_WORDS, TARV_MAX_WORDS + 1},
    {"a byte over TARV_MAX_WORDS, refused, then the most", 2,
     OwnAnswerCase::Reversed, OwnAnswerCase::AnotherThread, 0, TARV_MAX_WORDS,
     TARV_MAX_WORDS + 1, true},
    {"words cut to the sender's buffer", 1, OwnAnswerCase::AsTaken,
     OwnAnswerCase::ThisThread, 0, 100, 10},
    {"no words", 1, OwnAnswerCase::AsTaken, OwnAnswerCase::ThisThread, 0, 0},
    {"no buffer for the words", 1, OwnAnswerCase::AsTaken,
     OwnAnswerCase::ThisThread, 0, 50, 0},
};

// Answers the commands `taken` as case `c` says: in its order, from its
// threads, `c.later` ms on, with status 100 + the sender's id and its
// WordsFor; each once, and a second answer told TarvAnswered.
inline void AnswerAsTheCaseSays(TarvHandle receiver, std::vector<Taken> taken,
                                const OwnAnswerCase& c) {
  if (c.order == OwnAnswerCase::Reversed)
    std::reverse(taken.begin(), taken.end());
  if (c.order == OwnAnswerCase::Shuffled)
    std::shuffle(taken.begin(), taken.end(), std::mt19937(7));
  auto answer = [&](const Taken& one) {
    int id = IdOf(one.text);
    std::string words = WordsFor(id, c.words);
    if (c.tooLongFirst) {
      std::string over = WordsFor(id, TARV_MAX_WORDS + 1);
      EXPECT_EQ(TarvAnswer(receiver, one.ticket, -1, over.data(),
                           static_cast<int32_t>(over.size())),
                TarvTooLong);
    }
    EXPECT_EQ(TarvAnswer(receiver, one.ticket, 100 + id, words.data(),
                         static_cast<int32_t>(words.size())),
              TarvOk)
        << one.text;
    EXPECT_EQ(TarvAnswer(receiver, one.ticket, 0, nullptr, 0), TarvAnswered)
        << one.text;
  };
  std::this_thread::sleep_for(std::chrono::milliseconds(c.later));
  std::vector<std::thread> threads;
  if (c.from == OwnAnswerCase::ThisThread)
    std::for_each(taken.begin(), taken.end(), answer);
  if (c.from == OwnAnswerCase::AnotherThread)
    threads.emplace_back(
        [&] { std::for_each(taken.begin(), taken.end(), answer); });
  for (size_t i = 0; c.from == OwnAnswerCase::ThreadEach && i < taken.size();
       ++i)
    threads.emplace_back(answer, taken[i]);
  for (std::thread& thread : threads)
    thread.join();
}

// Holds what sender `id` was told in case `c` to its own answer.
inline void ExpectOwnAnswer(const Told& told, int id, const OwnAnswerCase& c) {
  std::string words = WordsFor(id, c.words);
  EXPECT_EQ(told.sent, TarvOk) << id;
  EXPECT_EQ(told.status, 100 + id) << id;
  EXPECT_EQ(told.length, static_cast<int32_t>(words.size())) << id;
  size_t room = c.capacity > 0 ? static_cast<size_t>(c.capacity) - 1 : 0;
  EXPECT_TRUE(told.words == words.substr(0, room))
      << id << ": " << told.words.size() << " bytes, not its own";
}

// Runs ownAnswerCases with the senders that `start(argument, milliseconds,
// capacity)` gives, values whose Result() gives what each was told.
template <typename Start>
void RunOwnAnswerCases(Start start) {
  for (const OwnAnswerCase& c : ownAnswerCases) {
    SCOPED_TRACE(c.what);
    TarvHandle receiver = 0;
    ASSERT_EQ(TarvCreateReceiver(&receiver), TarvOk);
    std::vector<decltype(start(std::string(), 0, 0))> senders;
    for (int id = 0; id < c.senders; ++id)
      senders.push_back(start(std::to_string(id), 20000, c.capacity));
    AnswerAsTheCaseSays(
        receiver, TakeCommands(receiver, static_cast<size_t>(c.senders)), c);
    for (int id = 0; id < c.senders; ++id)
      ExpectOwnAnswer(senders[static_cast<size_t>(id)]->Result(), id, c);
    EXPECT_EQ(TarvClose(receiver), TarvOk);
  }
}

// A sender that waits no longer, having timed out after the take or
// before it, or been killed as it waits for the answer or for the take:
// the receiver's answer is told TarvSenderGone, and the sender that timed
// out TarvNothingNew, at its time. The next sender is answered as ever. A
// sender is `start(argument, milliseconds)`, a value whose Result() gives
// what it was told and Kill() ends it.
template <typename Start>
void AnswerSendersThatWaitNoLonger(Start start) {
  const struct {
    const char* what;
    int timeout;
    bool takenFirst;  // else once the sender has ended
    bool killed;
  } cases[] = {
      {"timed out after the take", 200, true, false},
      // The take is waited for as long as the answer would be, since the
      // pace is shorter.
      {"timed out before the take", 100, false, false},
      {"killed as it waits for the answer", TARV_FOREVER, true, true},
      {"killed as it waits for the take", TARV_FOREVER, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TarvHandle receiver = 0, watch = 0;
    ASSERT_EQ(TarvCreateReceiverWith(&receiver, MinimumPace, 0), TarvOk);
    ASSERT_EQ(TarvWatchReceiver(&watch), TarvOk);
    int64_t began = Microseconds();
    auto sender = start("gone", c.timeout);
    std::vector<Taken> taken;
    if (c.takenFirst)
      taken = TakeCommands(receiver, 1);
    if (c.killed) {
      // Once it waits: the watch sees its store, as the receiver takes
      // nothing.
      char text[BlockSize];
      if (!c.takenFirst) {
        EXPECT_EQ(TarvWaitForCommand(watch, 10000, text, sizeof text, nullptr,
                                     nullptr, nullptr),
                  TarvOk);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      sender->Kill();
    }
    Told told = sender->Result();
    if (c.killed) {
      EXPECT_EQ(told.sent, -1);
    } else {
      EXPECT_EQ(told.sent, TarvNothingNew);
      EXPECT_GE(told.endedAt - began, c.timeout * 1000 - 20000);
      EXPECT_LT(told.endedAt - began, c.timeout * 1000 + 2000000);
    }
    if (!c.takenFirst)
      taken = TakeCommands(receiver, 1);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].text, "open gone");
    EXPECT_EQ(TarvAnswer(receiver, taken[0].ticket, 1, "late", 4),
              TarvSenderGone);
    EXPECT_EQ(TarvAnswer(receiver, taken[0].ticket, 1, "late", 4),
              TarvAnswered);
    auto next = start("next", 10000);
    taken = TakeCommands(receiver, 1);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(TarvAnswer(receiver, taken[0].ticket, 2, "in time", 7), TarvOk);
    told = next->Result();
    EXPECT_EQ(told.sent, TarvOk);
    EXPECT_EQ(told.words, "in time");
    EXPECT_EQ(TarvClose(watch), TarvOk);
    EXPECT_EQ(TarvClose(receiver), TarvOk);
  }
}

// A receiver slow to take a waiting sender's command, for longer than a
// forward holds the lock for its take (MaximumPace). Alone, the command is
// taken late with its ticket and answered. Stored over first by the next
// forward, which found the command before it untaken and so gives no
// ticket, the slow one's sender is told at the receiver's next take that
// no answer comes, long before its time. A sender is `start(argument,
// milliseconds)`, as above.
template <typename Start>
void AnswerSendersOfASlowReceiver(Start start) {
  for (bool storedOver : {false, true}) {
    SCOPED_TRACE(storedOver ? "stored over by the next forward" : "alone");
    TarvHandle receiver = 0, watch = 0;
    ASSERT_EQ(TarvCreateReceiverWith(&receiver, MinimumPace, 0), TarvOk);
    ASSERT_EQ(TarvWatchReceiver(&watch), TarvOk);
    auto slow = start("slow", 20000);
    char text[BlockSize];
    ASSERT_EQ(TarvWaitForCommand(watch, 10000, text, sizeof text, nullptr,
                                 nullptr, nullptr),
              TarvOk);
    int64_t stored = Microseconds();
    if (storedOver) {
      // It stores once the lock is let go, MaximumPace on.
      Told next = start("next", 20000)->Result();
      EXPECT_EQ(next.sent, TarvNoAnswer);
      EXPECT_GE(next.endedAt - stored, (MaximumPace - 100) * 1000);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(MaximumPace + 500));
    }
    int64_t took = Microseconds();
    std::vector<Taken> taken = TakeCommands(receiver, 1);
    ASSERT_EQ(taken.size(), 1u);
    Told told;
    if (storedOver) {
      EXPECT_EQ(taken[0].text, "open next");
      EXPECT_EQ(taken[0].ticket, 0);
      told = slow->Result();
      EXPECT_EQ(told.sent, TarvUnanswered);
      EXPECT_LT(told.endedAt - took, 1000000);
    } else {
      EXPECT_EQ(taken[0].text, "open slow");
      EXPECT_EQ(TarvAnswer(receiver, taken[0].ticket, 5, "late", 4), TarvOk);
      told = slow->Result();
      EXPECT_EQ(told.sent, TarvOk);
      EXPECT_EQ(told.status, 5);
      EXPECT_EQ(told.words, "late");
    }
    EXPECT_EQ(TarvClose(watch), TarvOk);
    EXPECT_EQ(TarvClose(receiver), TarvOk);
  }
}

// Holds what the senders of "open <id>" were told, in order of id, around
// a takeover: the first receiver, which answered none, took `tookFirst`
// and ended at `endedAt`; the second took `tookSecond` (each with its
// ticket) and answered each that had a ticket as an Answerer does, with
// "from the second: " and the text. Those that the first took are told
// TarvUnanswered within `within` µs of its end; every other its own
// answer from the second, or that none comes (its wait began for the
// first), or that nobody took its command; those from `after` on were
// sent after the takeover, and are answered. Counts each ending in
// `endings`.
inline void ExpectNoneGotAnothersAnswer(
    const std::vector<Told>& told, const std::vector<std::string>& tookFirst,
    const std::map<std::string, int32_t>& tookSecond, int64_t endedAt,
    int64_t within, size_t after, std::map<TarvStatus, int>* endings) {
  for (size_t id = 0; id < told.size(); ++id) {
    std::string text = "open " + std::to_string(id);
    const Told& t = told[id];
    ++(*endings)[t.sent];
    bool byFirst =
        std::find(tookFirst.begin(), tookFirst.end(), text) != tookFirst.end();
    auto second = tookSecond.find(text);
    bool bySecond = second != tookSecond.end();
    EXPECT_FALSE(byFirst && bySecond) << text << " taken twice";
    if (byFirst) {
      EXPECT_EQ(t.sent, TarvUnanswered) << text;
      EXPECT_LT(t.endedAt - endedAt, within) << text << ": µs";
    } else if (t.sent == TarvOk) {
      EXPECT_TRUE(bySecond && second->second != 0) << text;
      EXPECT_EQ(t.status, static_cast<int>(id));
      EXPECT_EQ(t.words, "from the second: " + text);
    } else if (t.sent == TarvNoAnswer) {
      EXPECT_TRUE(bySecond && second->second == 0) << text;
    } else {
      EXPECT_EQ(t.sent, TarvReceiverGone) << text;
      EXPECT_FALSE(bySecond) << text;
    }
    if (id >= after) {
      EXPECT_EQ(t.sent, TarvOk) << text << ", sent after the takeover";
    }
  }
}

// Answers given as the senders' time runs out, `rounds` of four senders
// that wait `timeout` ms: in each, the sender says TarvOk, with its own
// answer, exactly when the receiver's TarvAnswer said TarvOk, and else
// TarvNothingNew while the receiver is told TarvSenderGone. The answers
// come from a quarter of the time before each sender's end to a sixth
// after it, so that both ends come often, and some at once. A sender is
// `start(argument, timeout)`, a value whose Result() gives what it was
// told.
template <typename Start>
void RaceAnswersWithTimeouts(int rounds, int timeout, Start start) {
  constexpr int AtOnce = 4;
  TarvHandle receiver = 0;
  ASSERT_EQ(TarvCreateReceiver(&receiver), TarvOk);
  std::mt19937 delays(11);
  Answerer answerer(
      receiver,
      [&] {
        return timeout * 750 +
               static_cast<int64_t>(
                   delays() % static_cast<unsigned>(timeout * 1000 * 5 / 12));
      },
      [](const std::string& text) { return text; });
  int got = 0, gone = 0;
  for (int round = 0; round < rounds; ++round) {
    std::vector<decltype(start(std::string(), 0))> senders;
    for (int i = 0; i < AtOnce; ++i)
      senders.push_back(start(std::to_string(round * AtOnce + i), timeout));
    for (int i = 0; i < AtOnce; ++i) {
      std::string text = "open " + std::to_string(round * AtOnce + i);
      Told told = senders[static_cast<size_t>(i)]->Result();
      TarvStatus said = answerer.Said(text);
      ASSERT_NE(said, -1) << text << " never answered";
      if (said == TarvOk) {
        ++got;
        EXPECT_EQ(told.sent, TarvOk) << text;
        EXPECT_EQ(told.status, IdOf(text));
        EXPECT_EQ(told.words, text);
      } else {
        ++gone;
        EXPECT_EQ(said, TarvSenderGone) << text;
        EXPECT_EQ(told.sent, TarvNothingNew) << text;
      }
    }
  }
  answerer.Stop();
  printf(
      "%d answers raced their senders' timeouts: %d reached them, %d came "
      "too late\n",
      rounds * AtOnce, got, gone);
  EXPECT_GT(got, 0) << "no answer raced a timeout";
  EXPECT_GT(gone, 0) << "no answer raced a timeout";
  EXPECT_EQ(TarvClose(receiver), TarvOk);
}

#endif  // TARVCMD_TESTS_ANSWERS_H_
