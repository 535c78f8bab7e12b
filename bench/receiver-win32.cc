// What a receiver that declares itself gains under Wine, against real
// tarvcmd.exe runs:
//   receiver listen OPTIONS                     a receiver for
//                                               bench/startup: takes until
//                                               killed
//   receiver burst FORWARDS OPTIONS TARVCMD.exe forwards started together:
//                                               the time until all have
//                                               ended
// OPTIONS are TarvCreateReceiverWith's. Each prints its figures on one
// line.

#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "clock-win32.h"
#include "shared_command_block.h"
#include "tarv.h"

namespace {

TarvHandle MakeReceiver(int32_t options) {
  TarvHandle receiver = 0;
  TarvStatus status = TarvCreateReceiverWith(&receiver, 0, options);
  if (status != TarvOk) {
    fprintf(stderr, "receiver: %s\n", TarvStatusText(status));
    exit(1);
  }
  return receiver;
}

int Listen(int32_t options) {
  TarvHandle receiver = MakeReceiver(options);
  fprintf(stderr, "receiver: listening\n");
  fflush(stderr);
  for (;;) {
    char text[BlockSize];
    TarvWaitForCommand(receiver, 60000, text, sizeof text, nullptr, nullptr,
                       nullptr);
  }
}

// Prints the seconds from the first start to the last end, and how many
// commands the receiver took.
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
  std::vector<HANDLE> started;
  for (int i = 0; i < forwards; ++i) {
    std::string line =
        std::string("\"") + tarvcmd + "\" burst " + std::to_string(i);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessA(tarvcmd, &line[0], nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process)) {
      fprintf(stderr, "cannot start %s: %lu\n", tarvcmd, GetLastError());
      return 1;
    }
    CloseHandle(process.hThread);
    started.push_back(process.hProcess);
  }
  for (HANDLE process : started) {
    WaitForSingleObject(process, INFINITE);
    CloseHandle(process);
  }
  double took = Now() - start;
  taker.join();
  TarvClose(receiver);
  printf("%.3f %d\n", took, taken.load());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "listen" && argc == 3)
    return Listen(atoi(argv[2]));
  if (mode == "burst" && argc == 5)
    return Burst(atoi(argv[2]), atoi(argv[3]), argv[4]);
  fprintf(stderr,
          "usage: %s listen OPTIONS | burst FORWARDS OPTIONS TARVCMD.exe\n",
          argv[0]);
  return 2;
}
