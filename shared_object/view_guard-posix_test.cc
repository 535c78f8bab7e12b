// The view guard takes over SIGBUS, and a SIGBUS may end the process, so
// each case runs in a child of its own; the test looks at how it ended.

#include "view_guard-posix.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "host_fault-posix.h"

namespace {

// How a child that lived to the end exits, and how the earlier SIGBUS
// handler ends it.
constexpr int Lived = 7, EarlierHandler = 42;

void EndInEarlierHandler(int) { _exit(EarlierHandler); }

// What SIGBUS did before the guard came.
enum class Before { Default, Handler, Ignored };

void SetBefore(Before before) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  sigemptyset(&action.sa_mask);
  action.sa_handler = before == Before::Default   ? SIG_DFL
                      : before == Before::Ignored ? SIG_IGN
                                                  : EndInEarlierHandler;
  sigaction(SIGBUS, &action, nullptr);
}

// A page of a file that has no bytes: any access to it faults with SIGBUS,
// as one to an object that shrank under its view does.
struct PastTheEnd {
  PastTheEnd() {
    char path[] = "/tmp/view_guard_test-XXXXXX";
    fd = mkstemp(path);
    unlink(path);
    page = static_cast<char*>(
        mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
  }
  ~PastTheEnd() {
    munmap(page, Size);
    close(fd);
  }
  off_t FileSize() const {
    struct stat status;
    return fstat(fd, &status) == 0 ? status.st_size : -1;
  }
  static constexpr size_t Size = 4096;
  int fd;
  char* page;
};

// How a child that runs `body` ended, in words.
template <typename Body>
std::string EndOf(Body body) {
  pid_t pid = fork();
  if (pid == 0) {
    struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    alarm(10);  // ends a fault that repeats for ever
    body();
    _exit(Lived);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid)
    return "no child";
  if (WIFSIGNALED(status))
    return "killed by signal " + std::to_string(WTERMSIG(status));
  return "exited with " + std::to_string(WEXITSTATUS(status));
}

const std::string killedByBus = "killed by signal " + std::to_string(SIGBUS);
const std::string lived = "exited with " + std::to_string(Lived);
const std::string endedInHandler =
    "exited with " + std::to_string(EarlierHandler);

// Where a SIGBUS comes from: a fault at `outside`, or kill().
enum class Bus { Fault, Sent };

void Raise(Bus bus, volatile char* outside) {
  if (bus == Bus::Fault)
    outside[0] = 1;
  else
    kill(getpid(), SIGBUS);
}

TEST(ViewGuard, ASigbusNotOursEndsTheProcessAsWithoutTheGuard) {
  PastTheEnd outside;
  ASSERT_NE(outside.page, MAP_FAILED);
  // A view the guard could swap, were a fault outside it taken for ours.
  void* view = mmap(nullptr, PastTheEnd::Size, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(view, MAP_FAILED);
  const struct {
    const char* what;
    Before before;
    Bus bus;
    std::string ending;
  } cases[] = {
      {"a fault, default action", Before::Default, Bus::Fault, killedByBus},
      {"kill(), default action", Before::Default, Bus::Sent, killedByBus},
      {"a fault, a handler", Before::Handler, Bus::Fault, endedInHandler},
      {"kill(), a handler", Before::Handler, Bus::Sent, endedInHandler},
      // The kernel does not let a fault be ignored; kill() may be.
      {"a fault, ignored", Before::Ignored, Bus::Fault, killedByBus},
      {"kill(), ignored", Before::Ignored, Bus::Sent, lived},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string unguarded = EndOf([&] {
      SetBefore(c.before);
      Raise(c.bus, outside.page);
    });
    std::string guarded = EndOf([&] {
      SetBefore(c.before);
      GuardView(view, PastTheEnd::Size);
      Raise(c.bus, outside.page);
    });
    EXPECT_EQ(unguarded, c.ending);
    EXPECT_EQ(guarded, unguarded);
  }
  munmap(view, PastTheEnd::Size);
}

TEST(ViewGuard, AFaultInTheViewLandsInPrivatePages) {
  PastTheEnd object, other;
  ASSERT_NE(object.page, MAP_FAILED);
  ASSERT_NE(other.page, MAP_FAILED);
  std::string ending = EndOf([&] {
    SetBefore(Before::Default);
    // Two views at once: each is told apart.
    if (!GuardView(object.page, PastTheEnd::Size) ||
        !GuardView(other.page, PastTheEnd::Size))
      _exit(2);
    volatile char* view = object.page;
    view[100] = 'x';
    if (!GuardedViewLost(object.page) || GuardedViewLost(other.page) ||
        view[100] != 'x' || view[0] != 0)
      _exit(1);
    UnguardView(object.page);
    volatile char* second = other.page;
    second[0] = 'y';
    if (!GuardedViewLost(other.page))
      _exit(3);
  });
  EXPECT_EQ(ending, lived);
  EXPECT_EQ(object.FileSize(), 0) << "the object was resized";
}

// The host keeps its own faults while a view is guarded, the guard stays
// in place after passing one on, and the host's handler is there after
// the guard, whether it came before the guard or during it.
TEST(ViewGuard, TheHostKeepsItsHandlerAndItsOwnFaults) {
  PastTheEnd object;
  ASSERT_NE(object.page, MAP_FAILED);
  hostPage = HostFaultPage();
  ASSERT_NE(hostPage, nullptr);
  for (bool during : {false, true}) {
    SCOPED_TRACE(during ? "handler put in during the guard" : "before it");
    std::string ending = EndOf([&] {
      if (!during)
        PutHostHandlerIn();
      if (!GuardView(object.page, PastTheEnd::Size))
        _exit(2);
      if (during)
        PutHostHandlerIn();
      volatile char* page = hostPage;
      page[10] = 'h';
      if (hostFaults != 1 || page[10] != 'h')
        _exit(3);
      // A handler put in over the guard's has the view's faults too.
      volatile char* view = object.page;
      if (!during) {
        view[10] = 'v';
        if (!GuardedViewLost(object.page))
          _exit(4);
      }
      UnguardView(object.page);
      if (!HostHandlerInPlace())
        _exit(5);
    });
    EXPECT_EQ(ending, lived);
  }
}

TEST(ViewGuard, UnguardRestoresWhatSigbusDidBefore) {
  struct sigaction mine, saved, now;
  memset(&mine, 0, sizeof mine);
  mine.sa_handler = EndInEarlierHandler;
  mine.sa_flags = SA_RESTART;
  sigemptyset(&mine.sa_mask);
  sigaddset(&mine.sa_mask, SIGUSR1);
  ASSERT_EQ(sigaction(SIGBUS, &mine, &saved), 0);
  char view[64], second[64];
  ASSERT_TRUE(GuardView(view, sizeof view));
  ASSERT_TRUE(GuardView(second, sizeof second));
  UnguardView(view);
  sigaction(SIGBUS, nullptr, &now);
  EXPECT_NE(now.sa_handler, EndInEarlierHandler) << "one view is still guarded";
  UnguardView(second);
  sigaction(SIGBUS, nullptr, &now);
  sigaction(SIGBUS, &saved, nullptr);
  EXPECT_EQ(now.sa_handler, EndInEarlierHandler);
  EXPECT_EQ(now.sa_flags & (SA_SIGINFO | SA_RESTART), SA_RESTART);
  EXPECT_TRUE(sigismember(&now.sa_mask, SIGUSR1));
}

}  // namespace
