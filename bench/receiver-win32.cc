// What a receiver that declares itself gains under Wine, against real
// tarvcmd.exe runs:
//   receiver listen OPTIONS                     a receiver for
//                                               bench/startup: takes until
//                                               killed
//   receiver burst FORWARDS OPTIONS TARVCMD.exe forwards started together:
//                                               the time until all have
//                                               ended
//   receiver send INDEX LENGTH MILLISECONDS     a sender that waits for its
//                                               answer
//   receiver answer RUNS OPTIONS PAUSE          from a sender's store to
//                                               the take, and from the
//                                               answer, PAUSE ms later, to
//                                               the sender's return
//   receiver answers SENDERS OPTIONS            senders started together,
//                                               answered in random order
//                                               once all wait
// OPTIONS are TarvCreateReceiverWith's. Each prints its figures on one
// line.

#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

#include <string>
#include <vector>

#include "object_names.h"
#include "receiver.h"
#include "shared_command_block.h"

namespace {

// Does not return: the loop has no exit, so the receiver is never closed here and lasts until the
// process ends.
int Listen(int32_t options) {
  TarvHandle receiver = MakeReceiver(options);
  fprintf(stderr, "receiver: listening\n");
  fflush(stderr);
  // A wait of 60 seconds that brings nothing just leads to the next one.
  for (;;)
    TakeWithContext(receiver, 60000);
}

}  // namespace

// Starts every forward before waiting for the first, so that they run side by side. Waiting in the
// order of starting still returns only once the slowest has ended, since a process that has
// already ended satisfies its wait at once.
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

// Runs this same program again in its send mode, with standard output going to a pipe when `read`
// is set and to NUL otherwise. The caller passes the result to EndSender, which closes the handles
// it holds.
Sender StartSender(int index, int length, int milliseconds, bool read) {
  static char self[MAX_PATH];
  if (self[0] == '\0')
    GetModuleFileNameA(nullptr, self, sizeof self);
  // Index 3, length 100 and 5000 ms give "self" send 3 100 5000: five arguments with the program's
  // name, as main requires for this mode.
  std::string line = std::string("\"") + self + "\" send " +
                     std::to_string(index) + " " + std::to_string(length) +
                     " " + std::to_string(milliseconds);
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  HANDLE output = INVALID_HANDLE_VALUE, given;
  if (read) {
    if (!CreatePipe(&output, &given, &inherited, 0)) {
      fprintf(stderr, "cannot make a pipe: %lu\n", GetLastError());
      exit(1);
    }
    // Both ends were made inheritable, but the sender needs only the writing one. Without this, it
    // and every later child would hold the reading end too.
    SetHandleInformation(output, HANDLE_FLAG_INHERIT, 0);
  } else {
    // Opened once and shared by all senders whose output is not read, so it must stay open after
    // each start.
    static HANDLE nowhere =
        CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherited, OPEN_EXISTING, 0, nullptr);
    given = nowhere;
  }
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  // With this flag the child takes all three standard handles from `startup`, so input and error
  // have to be passed on as well.
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = given;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process;
  if (!CreateProcessA(self, &line[0], nullptr, nullptr, TRUE, 0, nullptr,
                      nullptr, &startup, &process)) {
    fprintf(stderr, "cannot start %s: %lu\n", self, GetLastError());
    exit(1);
  }
  // While a writing end stayed open here, EndSender's ReadFile would never see the end of the
  // pipe.
  if (read)
    CloseHandle(given);
  CloseHandle(process.hThread);
  return {reinterpret_cast<intptr_t>(process.hProcess),
          read ? reinterpret_cast<intptr_t>(output) : -1};
}

// Reads to the end of the pipe before waiting, since a sender blocked on a full pipe could not
// end. A null `printed` discards the text. Returns the sender's exit status.
int EndSender(const Sender& sender, std::string* printed) {
  if (sender.output != -1) {
    HANDLE output = reinterpret_cast<HANDLE>(sender.output);
    char text[256];
    DWORD got;
    while (ReadFile(output, text, sizeof text, &got, nullptr) && got > 0) {
      if (printed != nullptr)
        printed->append(text, got);
    }
    CloseHandle(output);
  }
  HANDLE process = reinterpret_cast<HANDLE>(sender.process);
  WaitForSingleObject(process, INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(process, &status);
  CloseHandle(process);
  return static_cast<int>(status);
}

// Measured on POSIX alone.
double SendersCpu(const std::vector<Sender>&, double) { return -1; }

// Takes the highest CPUs first and leaves the rest to the process: with CPUs 0 to 3 and a count of
// 2, it returns {3, 2} and keeps 0 and 1. All entries are -1 when the mask cannot be read or no
// CPU would be left over.
std::vector<int> ReserveCpus(int count) {
  std::vector<int> reserved(count, -1);
  DWORD_PTR process, system;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
    return reserved;
  int cpus = 0;
  // Each step clears the lowest set bit: 1011, 1010, 1000, 0 makes three CPUs.
  for (DWORD_PTR left = process; left != 0; left &= left - 1)
    ++cpus;
  if (cpus <= count)
    return reserved;
  for (int cpu = sizeof process * 8 - 1, i = 0; cpu >= 0 && i < count; --cpu) {
    DWORD_PTR bit = static_cast<DWORD_PTR>(1) << cpu;
    if (process & bit) {
      reserved[i++] = cpu;
      process &= ~bit;
    }
  }
  SetProcessAffinityMask(GetCurrentProcess(), process);
  return reserved;
}

// The -1 that ReserveCpus gives when it reserves nothing leaves the thread's CPUs as they are.
void RunOn(int cpu) {
  if (cpu >= 0)
    SetThreadAffinityMask(GetCurrentThread(), static_cast<DWORD_PTR>(1) << cpu);
}

// Opens the object but never creates it, so a receiver must have made it before. The view stays
// mapped for the rest of the process.
const unsigned char* MapBlock() {
  HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, SharedObjectName);
  const void* view = mapping != nullptr
                         ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0)
                         : nullptr;
  if (view == nullptr) {
    fprintf(stderr, "no receiver's object to watch: %lu\n", GetLastError());
    exit(1);
  }
  return static_cast<const unsigned char*>(view);
}

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "listen" && argc == 3)
    return Listen(atoi(argv[2]));
  if (mode == "burst" && argc == 5)
    return Burst(atoi(argv[2]), atoi(argv[3]), argv[4]);
  if (mode == "send" && argc == 5)
    return Send(atoi(argv[2]), atoi(argv[3]), atoi(argv[4]));
  if (mode == "answer" && argc == 5)
    return AnswerLatency(atoi(argv[2]), atoi(argv[3]), atoi(argv[4]));
  // Takes no SECONDS, unlike on POSIX, and passes 0, as SendersCpu measures nothing here.
  if (mode == "answers" && argc == 4)
    return AnswerBurst(atoi(argv[2]), atoi(argv[3]), 0);
  fprintf(stderr,
          "usage: %s listen OPTIONS | burst FORWARDS OPTIONS TARVCMD.exe | "
          "send INDEX LENGTH MILLISECONDS | answer RUNS OPTIONS PAUSE | "
          "answers SENDERS OPTIONS\n",
          argv[0]);
  return 2;
}
