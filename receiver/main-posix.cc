// tarvlisten on POSIX systems, on "TarvSharedValue" in the user's runtime
// folder, or "/TarvSharedValue" in the shm_open namespace.

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>

#include "listen_platform.h"
#include "tarvlisten.h"

namespace {

volatile sig_atomic_t stopSignal = 0;

void RequestStop(int) { stopSignal = 1; }

int outputError = 0;  // errno of the first write to stdout that failed

}  // namespace

void BeginListening() {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = RequestStop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

bool StopRequested() { return stopSignal != 0; }

// Commands, arguments and messages are the bytes that the system holds.
void SetTextEncoding(TextEncoding) {}

bool WriteLine(const std::string& line) {
  std::string out = line + "\n";
  if (fwrite(out.data(), 1, out.size(), stdout) == out.size() &&
      fflush(stdout) == 0)
    return true;
  if (outputError == 0)
    outputError = errno;
  return false;
}

void WriteErrorLine(const std::string& line) {
  fprintf(stderr, "%s\n", line.c_str());
}

Output FinishOutput(int* systemError) {
  if (fflush(stdout) != 0 && outputError == 0)
    outputError = errno;
  *systemError = outputError;
  if (outputError == 0)
    return Output::Written;
  return outputError == EPIPE ? Output::ReaderGone : Output::Failed;
}

int main(int argc, char** argv) {
  // A reader that goes away is then seen as EPIPE, not as a signal.
  signal(SIGPIPE, SIG_IGN);
  return RunTarvlisten(argc, argv);
}
