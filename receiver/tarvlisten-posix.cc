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

#include <string>

#include "check_report.h"
#include "listen_loop.h"
#include "listen_options.h"
#include "shared_command_block.h"
#include "shared_object.h"
#include "view_guard-posix.h"

namespace {

volatile sig_atomic_t stopSignal = 0;

void RequestStop(int) { stopSignal = 1; }

// A watched object that shrinks away under the view ends the watch.
bool StopRequested() { return stopSignal != 0 || GuardedViewLost(); }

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

int outputError = 0;  // errno of the first write to stdout that failed

bool WriteLine(const std::string& line) {
  std::string out = line + "\n";
  if (fwrite(out.data(), 1, out.size(), stdout) == out.size() &&
      fflush(stdout) == 0)
    return true;
  if (outputError == 0)
    outputError = errno;
  return false;
}

void Note(const std::string& message) {
  fprintf(stderr, "tarvlisten: %s\n", message.c_str());
}

// Says on stderr what failed, and why when `error` is an errno, and gives
// the status for a failure.
int Fail(const std::string& what, int error = 0) {
  Note(error == 0 ? what : what + ": " + strerror(error));
  return 1;
}

std::string UserName(uint32_t id) {
  struct passwd* user = getpwuid(id);
  return user != nullptr ? user->pw_name : std::to_string(id);
}

std::string ErrorText(int code) { return strerror(code); }

const ListenHooks listenHooks = {StopRequested, Pause, WriteLine, Note};
const CheckHooks checkHooks = {UserName, ErrorText, nullptr, WriteLine};

int Listen(long count) {
  CatchStopSignals();
  // Never take over an object that is already there: it may be a real
  // receiver's.
  int descriptor =
      shm_open(PosixSharedObjectName,
               O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (descriptor < 0 && errno == EEXIST)
    return Fail(std::string("a shared object ") + PosixSharedObjectName +
                " already exists, so another receiver is running or left it "
                "behind; it was not touched (tarvlisten --check tells more)");
  if (descriptor < 0)
    return Fail("cannot create the shared object", errno);

  int status = 0;
  void* view = MAP_FAILED;
  // The umask may have taken the owner's bits; forwarders want exactly
  // these.
  if (fchmod(descriptor, 0600) != 0 ||
      ftruncate(descriptor, static_cast<off_t>(BlockSize)) != 0) {
    status = Fail("cannot set up the shared object", errno);
  } else {
    view = mmap(nullptr, BlockSize, PROT_READ | PROT_WRITE, MAP_SHARED,
                descriptor, 0);
    if (view == MAP_FAILED)
      status = Fail("cannot map the shared object", errno);
  }
  if (status == 0) {
    Note(std::string("listening on ") + PosixSharedObjectName +
         "; Ctrl-C stops");
    if (ListenForCommands(static_cast<const unsigned char*>(view), count,
                          listenHooks) == ListenEnd::OutputFailed)
      status = -1;
    munmap(view, BlockSize);
  }
  close(descriptor);
  shm_unlink(PosixSharedObjectName);
  return status;
}

// Reads only: the object is opened and mapped read-only, and never
// resized or removed.
int Watch(long count) {
  CatchStopSignals();
  int descriptor = shm_open(PosixSharedObjectName,
                            O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0);
  if (descriptor < 0 && errno == ENOENT)
    return Fail(std::string("there is no shared object ") +
                PosixSharedObjectName +
                " to watch: is the receiving application running?");
  if (descriptor < 0)
    return Fail(std::string("cannot open ") + PosixSharedObjectName, errno);
  struct stat status;
  int result = 0;
  void* view = MAP_FAILED;
  if (fstat(descriptor, &status) != 0) {
    result =
        Fail(std::string("cannot look at ") + PosixSharedObjectName, errno);
  } else if (!S_ISREG(status.st_mode) ||
             status.st_size < static_cast<off_t>(BlockSize)) {
    result = Fail(std::string(PosixSharedObjectName) +
                  " holds no block to watch (tarvlisten --check tells why)");
  } else {
    view = mmap(nullptr, BlockSize, PROT_READ, MAP_SHARED, descriptor, 0);
    if (view == MAP_FAILED)
      result = Fail(std::string("cannot map ") + PosixSharedObjectName, errno);
  }
  close(descriptor);
  if (result != 0)
    return result;

  GuardView(view, BlockSize);
  Note(std::string("watching ") + PosixSharedObjectName + "; Ctrl-C stops");
  ListenEnd end = ListenForCommands(static_cast<const unsigned char*>(view),
                                    count, listenHooks);
  if (end == ListenEnd::OutputFailed)
    result = -1;
  else if (GuardedViewLost())
    result = Fail(std::string(PosixSharedObjectName) +
                  " shrank under the watch: the receiver reset or removed it");
  munmap(view, BlockSize);
  UnguardView();
  return result;
}

// The one way out. A run whose output failed (status -1 from the modes)
// ends with 1 and says so, unless the reader only went away, as `| head`
// does.
int Finish(int status) {
  if (fflush(stdout) != 0 && outputError == 0)
    outputError = errno;
  if (status == -1 || outputError != 0) {
    if (outputError == EPIPE)
      return status == -1 ? 0 : status;
    return Fail("cannot write to standard output", outputError);
  }
  return status;
}

int Check() {
  signal(SIGPIPE, SIG_IGN);  // a reader gone is seen as EPIPE
  return CheckSharedObject(PosixSharedObjectName, checkHooks);
}

}  // namespace

int main(int argc, char** argv) {
  return RunTarvlisten(argc, argv, {Listen, Watch, Check, Finish});
}
