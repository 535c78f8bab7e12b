#include "receiver.h"

#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <thread>

#include "clock.h"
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
    while (taken < forwards && TakeWithContext(receiver, 15000))
      ++taken;
  });
  double start = Now();
  ForwardTogether(forwards, tarvcmd);
  double took = Now() - start;
  taker.join();
  TarvClose(receiver);
  printf("%.3f %d\n", took, taken.load());
  return 0;
}
