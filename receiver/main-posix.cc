// tarvlisten on POSIX systems, on "/TarvSharedValue" in the shm_open
// namespace.

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "listen_platform.h"
#include "shared_command_block.h"
#include "tarvlisten.h"

namespace {

volatile sig_atomic_t stopSignal = 0;

void RequestStop(int) { stopSignal = 1; }

int createdDescriptor = -1;  // a handle points here
int outputError = 0;         // errno of the first write to stdout that failed

}  // namespace

const char* ShownObjectName() { return PosixSharedObjectName; }

Creation CreateSharedObject(ReachedObject* created, int* systemError) {
  int descriptor =
      shm_open(PosixSharedObjectName,
               O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (descriptor < 0) {
    *systemError = errno;
    return errno == EEXIST ? Creation::Exists : Creation::Failed;
  }
  // The umask may have taken the owner's bits; forwarders want exactly
  // these.
  void* view = MAP_FAILED;
  if (fchmod(descriptor, 0600) == 0 &&
      ftruncate(descriptor, static_cast<off_t>(BlockSize)) == 0)
    view = mmap(nullptr, BlockSize, PROT_READ | PROT_WRITE, MAP_SHARED,
                descriptor, 0);
  if (view == MAP_FAILED) {
    *systemError = errno;
    close(descriptor);
    shm_unlink(PosixSharedObjectName);
    return Creation::Failed;
  }
  createdDescriptor = descriptor;
  created->handle = &createdDescriptor;
  created->view = view;
  return Creation::Created;
}

void RemoveSharedObject(const ReachedObject& created) {
  munmap(created.view, BlockSize);
  close(*static_cast<int*>(created.handle));
  shm_unlink(PosixSharedObjectName);
}

void BeginListening() {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = RequestStop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

void EndListening() {}

bool StopRequested() { return stopSignal != 0; }

void Pause() {
  const struct timespec pause = {0, 1000 * 1000};
  nanosleep(&pause, nullptr);
}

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

std::string UserName(uint32_t id) {
  struct passwd* user = getpwuid(id);
  return user != nullptr ? user->pw_name : std::to_string(id);
}

std::string ErrorText(int code) { return strerror(code); }

bool ExistsInOtherSession() { return false; }

int main(int argc, char** argv) {
  // A reader that goes away is then seen as EPIPE, not as a signal.
  signal(SIGPIPE, SIG_IGN);
  return RunTarvlisten(argc, argv);
}
