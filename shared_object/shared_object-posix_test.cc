// The lock's calls against the system itself, on a file of the test's
// own in place of the receiver's object: two opens of it stand for two
// forwards.

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "descriptor_handle-posix.h"
#include "object_platform.h"
#include "queue_look.h"
#include "shared_lock.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

class SharedLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char path[] = "/tmp/tarvcmd-lock-XXXXXX";
    mine_ = mkstemp(path);
    ASSERT_GE(mine_, 0) << strerror(errno);
    other_ = open(path, O_RDWR | O_CLOEXEC);
    unlink(path);
    ASSERT_GE(other_, 0) << strerror(errno);
  }
  void TearDown() override {
    CloseSharedLock(Other());  // joins what a wait has left to end
    close(mine_);
    close(other_);
  }

  LockHandle Mine() { return OpenSharedLock(DescriptorHandle(mine_)); }
  LockHandle Other() { return OpenSharedLock(DescriptorHandle(other_)); }

 private:
  int mine_ = -1, other_ = -1;
};

TEST_F(SharedLockTest, TakenWhenFreeAndHeldForItsTimeWhileAnotherHasIt) {
  EXPECT_EQ(WaitForSharedLock(Mine(), 0), LockWait::Taken);
  auto start = Clock::now();
  EXPECT_EQ(WaitForSharedLock(Other(), 50), LockWait::Held);
  EXPECT_GE(Clock::now() - start, milliseconds(50));
  UnlockSharedObjectAfter(Mine(), 0);
  EXPECT_EQ(WaitForSharedLock(Other(), 0), LockWait::Taken);
}

// A lock let go in the middle of a wait is taken then, not at the wait's
// end: in the first wait, and in one after a wait that outlasted its
// time, which tarvcmd waits otherwise.
TEST_F(SharedLockTest, TakenAsSoonAsItIsLetGo) {
  for (int waitsBefore : {0, 1, 2}) {
    SCOPED_TRACE(std::to_string(waitsBefore) + " waits before");
    ASSERT_EQ(WaitForSharedLock(Mine(), 0), LockWait::Taken);
    for (int i = 0; i < waitsBefore; ++i)
      ASSERT_EQ(WaitForSharedLock(Other(), 20), LockWait::Held);
    auto start = Clock::now();
    std::thread holder([&] {
      std::this_thread::sleep_for(milliseconds(100));
      UnlockSharedObjectAfter(Mine(), 0);
    });
    EXPECT_EQ(WaitForSharedLock(Other(), 4000), LockWait::Taken);
    EXPECT_LT(Clock::now() - start, milliseconds(2000));
    holder.join();
    UnlockSharedObjectAfter(Other(), 0);
  }
}

// The threads and processes that this process has started and that still
// run or are not yet reaped, by id, beside the thread that calls.
std::vector<std::string> Helpers() {
  std::vector<std::string> ids;
  std::string self = std::to_string(syscall(SYS_gettid));
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/self/task")) {
    std::string id = task.path().filename();
    if (id != self)
      ids.push_back("thread " + id);
    std::ifstream file(task.path() / "children");
    for (std::string pid; file >> pid;)
      ids.push_back("process " + pid);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

// A wait keeps one helper at the most, which ends once the store is made
// (or the next wait or giving the lock back ends it), and a lock given
// back leaves nothing behind, even when given back at once; none of it
// takes the lock afterwards.
TEST_F(SharedLockTest, WaitsKeepOneHelperAndLeaveNothingBehind) {
  ASSERT_EQ(WaitForSharedLock(Mine(), 0), LockWait::Taken);
  std::vector<std::string> before = Helpers();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(WaitForSharedLock(Other(), 50), LockWait::Held);
    EXPECT_LE(Helpers().size(), before.size() + 1);
  }
  CloseSharedLock(Other());
  EXPECT_EQ(Helpers(), before);
  for (int round = 0; round < 200; ++round) {
    for (int i = 0; i < round % 3; ++i)
      EXPECT_EQ(WaitForSharedLock(Other(), 1), LockWait::Held);
    CloseSharedLock(Other());
  }
  EXPECT_EQ(Helpers(), before);
  std::thread holder([&] {
    std::this_thread::sleep_for(milliseconds(100));
    UnlockSharedObjectAfter(Mine(), 0);
  });
  unsigned char block[16] = {};
  QueueLook look = FirstLookAtQueue(block, sizeof block);
  EXPECT_EQ(WaitForSharedLockInTurn(Other(), &look), LockWait::Taken);
  holder.join();
  EXPECT_LE(Helpers().size(), before.size() + 1);
  EndLockWait(Other());
  for (auto until = Clock::now() + milliseconds(1000);
       Helpers() != before && Clock::now() < until;)
    std::this_thread::sleep_for(milliseconds(1));
  EXPECT_EQ(Helpers(), before) << "still there once the store is made";
  UnlockSharedObjectAfter(Other(), 0);
  EXPECT_EQ(WaitForSharedLock(Mine(), 0), LockWait::Taken);
  UnlockSharedObjectAfter(Mine(), 0);
}

// A wait in turn takes a lock let go at once.
TEST_F(SharedLockTest, AWaitInTurnTakesALockLetGoAtOnce) {
  ASSERT_EQ(WaitForSharedLock(Mine(), 0), LockWait::Taken);
  unsigned char block[16] = {};
  QueueLook look = FirstLookAtQueue(block, sizeof block);
  std::thread holder([&] {
    std::this_thread::sleep_for(milliseconds(100));
    UnlockSharedObjectAfter(Mine(), 0);
  });
  auto start = Clock::now();
  EXPECT_EQ(WaitForSharedLockInTurn(Other(), &look), LockWait::Taken);
  EXPECT_LT(Clock::now() - start, milliseconds(2000));
  holder.join();
  UnlockSharedObjectAfter(Other(), 0);
}

// The block a wait in turn looks at may go as soon as the wait has
// returned: nothing of the wait looks at it afterwards. In a process of
// its own, which a look at the unmapped block would end.
TEST_F(SharedLockTest, AWaitInTurnLooksNoMoreOnceItHasReturned) {
  EXPECT_EXIT(
      {
        if (WaitForSharedLock(Mine(), 0) != LockWait::Taken)
          _exit(2);
        void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (page == MAP_FAILED)
          _exit(3);
        auto* block = static_cast<unsigned char*>(page);
        QueueLook look = FirstLookAtQueue(block, 4096);
        std::thread holder([&] {
          std::this_thread::sleep_for(milliseconds(100));
          UnlockSharedObjectAfter(Mine(), 0);
        });
        LockWait wait = WaitForSharedLockInTurn(Other(), &look);
        munmap(page, 4096);
        holder.join();
        std::this_thread::sleep_for(milliseconds(LockWaitSlice + 500));
        CloseSharedLock(Other());
        _exit(wait == LockWait::Taken ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
}

// A process may start with every signal blocked: each wait lasts its
// time all the same, and is given back, and a wait in turn passes a
// holder by once the queue has stood still for LockWaitLimit, as it looks
// a slice at a time, and not before. In a process of its own, which
// SIGALRM ends should a wait hang.
TEST_F(SharedLockTest, WaitsEndWithEverySignalBlocked) {
  ASSERT_EQ(WaitForSharedLock(Mine(), 0), LockWait::Taken);
  EXPECT_EXIT(
      {
        sigset_t all;
        sigfillset(&all);
        sigdelset(&all, SIGALRM);
        pthread_sigmask(SIG_SETMASK, &all, nullptr);
        alarm(15);
        for (int i = 0; i < 3; ++i) {
          if (WaitForSharedLock(Other(), 50) != LockWait::Held)
            _exit(2);
        }
        unsigned char block[16] = {};
        QueueLook still = FirstLookAtQueue(block, sizeof block);
        auto start = Clock::now();
        if (WaitForSharedLockInTurn(Other(), &still) != LockWait::Held)
          _exit(3);
        auto waited = Clock::now() - start;
        if (waited < milliseconds(LockWaitLimit) ||
            waited > milliseconds(LockWaitLimit + 2 * LockWaitSlice))
          _exit(4);
        CloseSharedLock(Other());
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  UnlockSharedObjectAfter(Mine(), 0);
}

// One process may wait for one lock and then for another, as two
// handles may: the wait for the second keeps no place of the first's, and
// takes the second at once when it is let go.
TEST_F(SharedLockTest, AWaitForAnotherLockKeepsNoPlaceOfTheFirst) {
  ASSERT_EQ(WaitForSharedLock(Mine(), 0), LockWait::Taken);
  EXPECT_EQ(WaitForSharedLock(Other(), 20), LockWait::Held);
  int third = open(
      ("/proc/self/fd/" + std::to_string(HandleDescriptor(Mine()))).c_str(),
      O_RDWR | O_CLOEXEC);
  ASSERT_GE(third, 0) << strerror(errno);
  LockHandle another = OpenSharedLock(DescriptorHandle(third));
  auto start = Clock::now();
  std::thread holder([&] {
    std::this_thread::sleep_for(milliseconds(100));
    UnlockSharedObjectAfter(Mine(), 0);
  });
  EXPECT_EQ(WaitForSharedLock(another, 4000), LockWait::Taken);
  EXPECT_LT(Clock::now() - start, milliseconds(2000));
  holder.join();
  UnlockSharedObjectAfter(another, 0);
  EXPECT_EQ(WaitForSharedLock(Other(), 0), LockWait::Taken);
  UnlockSharedObjectAfter(Other(), 0);
  close(third);
}

// Some systems refuse flock on a shared-memory object: the wait then ends
// at once, and does not last out its time.
TEST_F(SharedLockTest, EndsAtOnceWhenTheSystemRefusesTheLock) {
  const int refused = 1 << 20;  // no descriptor of ours
  auto start = Clock::now();
  EXPECT_EQ(WaitForSharedLock(OpenSharedLock(DescriptorHandle(refused)), 2000),
            LockWait::Failed);
  EXPECT_LT(Clock::now() - start, milliseconds(1000));
}

std::atomic<int> signalsHandled{0};

void CountSignal(int) { ++signalsHandled; }

// A library's host may handle signals, which cut a sleep short: the
// spacing lasts its time all the same, and keeps the lock that long. A
// spacing that no signal reached, its signaller held up meanwhile, tells
// nothing and is made again.
TEST_F(SharedLockTest, SpacingOutlastsHandledSignals) {
  struct sigaction action, previous;
  memset(&action, 0, sizeof action);
  sigemptyset(&action.sa_mask);
  action.sa_handler = CountSignal;  // no SA_RESTART
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
  std::atomic<bool> done{false};
  pthread_t spaced = pthread_self();
  std::thread signaller([&] {
    while (!done) {
      pthread_kill(spaced, SIGUSR1);
      std::this_thread::sleep_for(milliseconds(1));
    }
  });
  for (int attempt = 1;; ++attempt) {
    EXPECT_EQ(WaitForSharedLock(Mine(), 0), LockWait::Taken);
    int handled = signalsHandled.load();
    auto start = Clock::now();
    UnlockSharedObjectAfter(Mine(), 40);
    auto took = Clock::now() - start;
    EXPECT_GE(took, milliseconds(40));
    EXPECT_EQ(WaitForSharedLock(Other(), 0), LockWait::Taken);
    UnlockSharedObjectAfter(Other(), 0);
    if (signalsHandled.load() > handled || attempt == 50) {
      EXPECT_GT(signalsHandled.load(), handled);
      break;
    }
  }
  done = true;
  signaller.join();
  sigaction(SIGUSR1, &previous, nullptr);
}

}  // namespace
