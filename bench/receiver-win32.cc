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

#include <string>
#include <vector>

#include "receiver.h"
#include "shared_command_block.h"

namespace {

int Listen(int32_t options) {
  TarvHandle receiver = MakeReceiver(options);
  fprintf(stderr, "receiver: listening\n");
  fflush(stderr);
  for (;;)
    TakeWithContext(receiver, 60000);
}

}  // namespace

void ForwardTogether(int forwards, const char* tarvcmd) {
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
      exit(1);
    }
    CloseHandle(process.hThread);
    started.push_back(process.hProcess);
  }
  for (HANDLE process : started) {
    WaitForSingleObject(process, INFINITE);
    CloseHandle(process);
  }
}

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
