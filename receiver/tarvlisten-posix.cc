// tarvlisten on POSIX systems: creates "/TarvSharedValue" and prints what
// forwarders store in it.

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "command_reader.h"
#include "shared_command_block.h"

namespace {

volatile sig_atomic_t stopRequested = 0;

void RequestStop(int) { stopRequested = 1; }

bool StopRequested() { return stopRequested != 0; }

void Pause() {
  const struct timespec pause = {0, 1000 * 1000};
  nanosleep(&pause, nullptr);
}

void CatchStopSignals() {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = RequestStop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

int Fail(const char* what) {
  fprintf(stderr, "tarvlisten: %s: %s\n", what, strerror(errno));
  return 1;
}

bool WriteLine(const std::string& line) {
  std::string out = line + "\n";
  return fwrite(out.data(), 1, out.size(), stdout) == out.size() &&
         fflush(stdout) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  ListenOptions options;
  int status = 0;
  if (!TakeListenOptions(argc, argv, &options, &status))
    return status;

  CatchStopSignals();
  // Never take over an object that is already there: it may be a real
  // receiver's.
  int descriptor =
      shm_open(PosixSharedObjectName,
               O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (descriptor < 0 && errno == EEXIST) {
    fprintf(stderr,
            "tarvlisten: a shared object %s already exists, so another "
            "receiver is running or left it behind; it was not touched\n",
            PosixSharedObjectName);
    return 1;
  }
  if (descriptor < 0)
    return Fail("cannot create the shared object");

  void* view = MAP_FAILED;
  // The umask may have taken the owner's bits; forwarders want exactly
  // these.
  if (fchmod(descriptor, 0600) != 0 ||
      ftruncate(descriptor, static_cast<off_t>(BlockSize)) != 0) {
    status = Fail("cannot set up the shared object");
  } else {
    view = mmap(nullptr, BlockSize, PROT_READ | PROT_WRITE, MAP_SHARED,
                descriptor, 0);
    if (view == MAP_FAILED)
      status = Fail("cannot map the shared object");
  }

  if (status == 0) {
    fprintf(stderr, "tarvlisten: listening on %s; Ctrl-C stops\n",
            PosixSharedObjectName);
    ListenForCommands(static_cast<const unsigned char*>(view), options.count,
                      {StopRequested, Pause, WriteLine});
    munmap(view, BlockSize);
  }
  close(descriptor);
  shm_unlink(PosixSharedObjectName);
  return status;
}
