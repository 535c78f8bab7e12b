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

int Burst(int forwards, int32_t options, const char* tarvcmd) {
  TarvHandle receiver = MakeReceiver(options);
  std::atomic<int> taken{0};
  std::thread taker([&] {
    char text[BlockSize];
    while (taken < forwards &&
           TarvWaitForCommand(receiver, 15000, text, sizeof text, nullptr,
                              nullptr, nullptr) == TarvOk)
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
