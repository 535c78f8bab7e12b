/*
 * Measures how a library receiver keeps up with other processes that send it commands, and checks
 * that answers come back to the right sender. The burst modes run a taker thread beside processes
 * started together, while the answer modes take commands, keep their tickets and answer by them.
 * Send is the other end, run in a process of its own, and both ends build the expected words from
 * the index alone. Times from the two processes are subtracted from each other, so both must read
 * the same clock. Each mode joins its taker before it closes the receiver.
 */
#include "receiver.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "clock.h"
#include "landing.h"
#include "median.h"
#include "shared_command_block.h"

TarvHandle MakeReceiver(int32_t options) {
  TarvHandle receiver = 0;
  TarvStatus status = TarvCreateReceiverWith(&receiver, 0, options);
  if (status != TarvOk) {
    fprintf(stderr, "receiver: %s\n", TarvStatusText(status));
    exit(1);
  }
  return receiver;
}

bool TakeWithContext(TarvHandle receiver, int32_t milliseconds) {
  // Static: the room for the longest argument the area holds.
  static char text[1 << 18];
  // Only the wait decides the result. The calls after it overwrite the command in `text`, one
  // after another, since what counts here is that the context is fetched, not what it says. The
  // shared static buffer allows one taking thread at a time.
  if (TarvWaitForCommand(receiver, milliseconds, text, sizeof text, nullptr,
                         nullptr, nullptr) != TarvOk)
    return false;
  int32_t count = 0, length = 0, kind = 0;
  if (TarvContextArgumentCount(receiver, &count) == TarvOk) {
    for (int32_t i = 0; i < count; ++i)
      TarvContextArgument(receiver, i, text, sizeof text, &length);
  }
  TarvContextDirectory(receiver, text, sizeof text, &length);
  TarvContextToken(receiver, text, sizeof text, &length, &kind);
  return true;
}

int Burst(int forwards, int32_t options, const char* tarvcmd) {
  TarvHandle receiver = MakeReceiver(options);
  std::atomic<int> taken{0};
  std::thread taker([&] {
    // Ends at the full count or after 15 seconds without a command, so a lost command delays the
    // join but cannot hang it.
    while (taken < forwards && TakeWithContext(receiver, 15000))
      ++taken;
  });
  double start = Now();
  ForwardTogether(forwards, tarvcmd);
  // Read before the join, so that a taker still waiting for a lost command adds nothing to the
  // time.
  double took = Now() - start;
  taker.join();
  TarvClose(receiver);
  printf("%.3f %d\n", took, taken.load());
  return 0;
}

int BurstBeside(int forwards, int rounds, int32_t options, const char* tarvcmd,
                const char* empty) {
  TarvHandle receiver = MakeReceiver(options);
  std::atomic<int> taken{0};
  std::atomic<bool> done{false};
  std::thread taker([&] {
    char text[BlockSize];
    while (!done) {
      // The short wait bounds how long `done` goes unnoticed: about 100 ms when no command comes.
      if (TarvWaitForCommand(receiver, 100, text, sizeof text, nullptr, nullptr,
                             nullptr) == TarvOk)
        ++taken;
    }
  });
  std::vector<double> bursts, empties, ratios;
  int fewest = forwards;
  // Which goes first changes from round to round, so that neither always
  // finds the machine as the other left it.
  auto timeBurst = [&] {
    taken = 0;
    double start = Now();
    ForwardTogether(forwards, tarvcmd);
    // Noted before the wait below, which therefore does not count as burst time.
    bursts.push_back(Now() - start);
    // A command stored is taken within the receiver's pace at the most.
    for (double until = Now() + 2; taken < forwards && Now() < until;)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Starts at `forwards` and can only fall: with 20 forwards and rounds that took 20, 18 and 20,
    // it ends at 18.
    fewest = std::min(fewest, taken.load());
  };
  auto timeEmpty = [&] {
    double start = Now();
    ForwardTogether(forwards, empty);
    empties.push_back(Now() - start);
  };
  for (int round = 0; round < rounds; ++round) {
    if (round % 2 == 0) {
      timeBurst();
      timeEmpty();
    } else {
      timeEmpty();
      timeBurst();
    }
    // Each timer has added one entry this round, so the two last entries belong together whichever
    // ran first: 0.30 s beside 0.20 s gives 1.5.
    ratios.push_back(bursts.back() / empties.back());
  }
  done = true;
  taker.join();
  TarvClose(receiver);
  printf("%.3f %.3f %.3f %d\n", Median(bursts), Median(empties), Median(ratios),
         fewest);
  return 0;
}

std::string AnswerWords(int index, int length) {
  std::string words(static_cast<size_t>(length), '\0');
  // Unsigned arithmetic wraps, and the odd factor gives different indexes different seeds. The + 1
  // keeps index 0 from starting at 0.
  uint32_t next = 2654435761u * static_cast<uint32_t>(index + 1);
  for (char& byte : words) {
    next = next * 1103515245u + 12345u;
    // The top byte is used because the low bits of such a generator repeat after few steps.
    byte = static_cast<char>(next >> 24);
  }
  return words;
}

int Send(int index, int length, int milliseconds) {
  std::string indexText = std::to_string(index),
              lengthText = std::to_string(length);
  const char* arguments[] = {"wait", indexText.c_str(), lengthText.c_str()};
  static char words[TARV_MAX_WORDS + 1];
  int32_t status = 0, got = 0;
  TarvStatus sent = TarvSendAndWait(3, arguments, milliseconds, &status, words,
                                    sizeof words, &got);
  // Taken before any printing or checking, and printed even when the wait failed, so that the
  // starter has a time to read.
  double returned = Now();
  printf("%.9f\n", returned);
  if (sent != TarvOk) {
    fprintf(stderr, "sender %d: %s\n", index, TarvStatusText(sent));
    return 2;
  }
  std::string own = AnswerWords(index, length);
  // The lengths are compared first, so memcmp runs only when the answer has as many bytes as
  // `own`.
  if (status != index || got != length ||
      memcmp(words, own.data(), own.size()) != 0) {
    fprintf(stderr, "sender %d: the status %d and %d bytes, not its own\n",
            index, status, got);
    return 3;
  }
  return 0;
}

namespace {

// A command of a sender's, as taken.
struct Asked {
  int index = -1, length = 0;
  int32_t ticket = 0;
};

// Takes the next command within `milliseconds`, and notes in `*taken`
// when: whether it came from a sender, and then whose.
bool TakeAsked(TarvHandle receiver, int32_t milliseconds, Asked* asked,
               double* taken = nullptr) {
  char text[BlockSize];
  if (TarvWaitForCommand(receiver, milliseconds, text, sizeof text, nullptr,
                         nullptr, nullptr) != TarvOk)
    return false;
  // Noted before the parsing and the ticket call, which would otherwise count towards the take.
  if (taken != nullptr)
    *taken = Now();
  // A command that is not a sender's gives false just as a timeout does, so it ends the callers'
  // loops too. The ticket is asked for only once both numbers are read.
  return sscanf(text, "wait %d %d", &asked->index, &asked->length) == 2 &&
         TarvAnswerTicket(receiver, &asked->ticket) == TarvOk;
}

TarvStatus AnswerAsked(TarvHandle receiver, const Asked& asked) {
  std::string words = AnswerWords(asked.index, asked.length);
  return TarvAnswer(receiver, asked.ticket, asked.index, words.data(),
                    static_cast<int32_t>(words.size()));
}

double Percentile99(std::vector<double> values) {
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  // The index stays below the size: 1 value gives index 0, 100 give 99, the largest, and 1000 give
  // 990. The sort works on a copy, so the caller's order, which pairs entries by run, is kept.
  return values[values.size() * 99 / 100];
}

}  // namespace

void TakeBesideLander(const std::function<void(const Lander&)>& take,
                      const std::function<void()>& forward) {
  std::vector<int> cpus = ReserveCpus(2);
  Lander lander{MapBlock(), Now};
  std::thread spinner([&] {
    RunOn(cpus[0]);
    lander.Spin();
  });
  std::thread taker([&] {
    RunOn(cpus[1]);
    take(lander);
  });
  forward();
  // `take` has to end by itself. The lander is stopped only after that, because `take` may still
  // read it, and both threads are joined before the locals they refer to go away.
  taker.join();
  lander.stop = true;
  spinner.join();
}

int AnswerLatency(int runs, int32_t options, int pause) {
  // Words as short as most answers' are.
  constexpr int Length = 16;
  TarvHandle receiver = MakeReceiver(options);
  // The taker thread fills the first three and the calling thread fills `returned`. They are read
  // together only after TakeBesideLander has joined the taker.
  std::vector<double> taken, answered, calls, returned;
  int own = 0;
  TakeBesideLander(
      [&](const Lander& lander) {
        Asked asked;
        double at;
        while (static_cast<int>(taken.size()) < runs &&
               TakeAsked(receiver, 10000, &asked, &at)) {
          // Senders run one at a time, so the last landing noted is that of the command just
          // taken.
          taken.push_back(at - lander.landed.load());
          std::this_thread::sleep_for(std::chrono::milliseconds(pause));
          // Noted just before the answer call, so the time to the sender's return includes that
          // call.
          answered.push_back(Now());
          if (AnswerAsked(receiver, asked) != TarvOk)
            break;
          calls.push_back(Now() - answered.back());
        }
      },
      [&] {
        for (int i = 0; i < runs; ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
          std::string printed;
          // EndSender waits for the sender before the next one starts, which keeps entry i of
          // every vector on the same run.
          own += EndSender(StartSender(i, Length, 10000, true), &printed) == 0;
          returned.push_back(atof(printed.c_str()));
        }
      });
  TarvClose(receiver);
  // The subtraction below pairs entries by index, so it needs an answer for each run.
  if (static_cast<int>(answered.size()) != runs) {
    fprintf(stderr, "%zu of %d answered\n", answered.size(), runs);
    return 1;
  }
  std::vector<double> toReturn;
  for (int i = 0; i < runs; ++i)
    toReturn.push_back(returned[i] - answered[i]);
  double take = Median(taken), back = Median(toReturn);
  printf("%.1f %.1f %.1f %.1f %.3f %.1f %d\n", take * 1e6,
         Percentile99(taken) * 1e6, back * 1e6, Percentile99(toReturn) * 1e6,
         back / take, Median(calls) * 1e6, own);
  return 0;
}

int AnswerBurst(int senders, int32_t options, double span) {
  TarvHandle receiver = MakeReceiver(options);
  std::vector<Sender> started;
  std::vector<Asked> waiting;
  double start = Now();
  // Every fourth answer of the most words, the others of lengths spread
  // below it.
  for (int i = 0; i < senders; ++i)
    started.push_back(
        StartSender(i, i % 4 == 0 ? TARV_MAX_WORDS : i * 7919 % TARV_MAX_WORDS,
                    60000, false));
  Asked asked;
  // Nothing is answered in this loop, so the senders taken stay waiting together. It gives up
  // after 15 seconds without a command.
  while (static_cast<int>(waiting.size()) < senders &&
         TakeAsked(receiver, 15000, &asked))
    waiting.push_back(asked);
  double took = Now() - start;
  // Each has left the lock behind and waits for its answer by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  double cores = span > 0 ? SendersCpu(started, span) : -1;
  // The seed comes from the clock, so the order differs between runs. Tickets, not the order of
  // taking, lead each answer to its sender.
  std::shuffle(waiting.begin(), waiting.end(),
               std::mt19937(static_cast<unsigned>(Now() * 1e6)));
  // `reached` is the receiver's view and `own` the senders', so the two can differ.
  int reached = 0, own = 0;
  for (const Asked& each : waiting)
    reached += AnswerAsked(receiver, each) == TarvOk;
  for (const Sender& sender : started)
    own += EndSender(sender, nullptr) == 0;
  TarvClose(receiver);
  printf("%.3f %.5f %d %d\n", took, cores, reached, own);
  return 0;
}
