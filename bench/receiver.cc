/*
 * Makes library receivers, takes commands from them, and times groups of programs started
 * together. Both burst functions take on a second thread while the calling thread starts the
 * programs through ForwardTogether and waits for them to end; an atomic count joins the two
 * threads. The receiver is made before the first start and closed only after the taking thread has
 * been joined.
 */
#include "receiver.h"

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "clock.h"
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
  if (TarvWaitForCommand(receiver, milliseconds, text, sizeof text, nullptr,
                         nullptr, nullptr) != TarvOk)
    return false;
  // What is read is dropped, each call writing over the same static buffer, so only one thread at
  // a time may be in here.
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
    // Ends at the full count, or after 15 s without a command, so that the join below returns even
    // when fewer arrive.
    while (taken < forwards && TakeWithContext(receiver, 15000))
      ++taken;
  });
  double start = Now();
  ForwardTogether(forwards, tarvcmd);
  // Read before the join, so the taker's remaining work is not timed.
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
    // The 100 ms wait bounds how long the thread takes to notice `done`.
    while (!done) {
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
    bursts.push_back(Now() - start);
    // A command stored is taken within the receiver's pace at the most.
    for (double until = Now() + 2; taken < forwards && Now() < until;)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Starting from `forwards`, this stays there unless some burst falls short.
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
    // Both vectors have just gained this round's time: 0.3 s against 0.2 s gives 1.5.
    ratios.push_back(bursts.back() / empties.back());
  }
  done = true;
  taker.join();
  TarvClose(receiver);
  printf("%.3f %.3f %.3f %d\n", Median(bursts), Median(empties), Median(ratios),
         fewest);
  return 0;
}
