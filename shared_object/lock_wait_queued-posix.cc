// The wait for the lock in tarvcmd's own process. The kernel queues the
// waiters of a blocking flock and hands a lock let go at once to the
// next. But a waiter that leaves the queue before its turn, as a wait
// with a time limit must, makes the kernel wake the waiter behind it to
// queue again, and queues at the back itself: 400 forwards that each left
// once every 2.5 s kept a tenth of a core busy.
//
// So the main thread waits in the queue, in a flock with no time limit,
// and a lock let go wakes it itself: in a burst each turn is the holder's
// unlock and the next forward's wake, and no more. A thread of the
// process keeps the time meanwhile: it wakes once a slice, asks whether
// to wait on, and when not, cuts the flock short with a signal of
// tarvcmd's own. It runs on a stack of the process's own, which costs no
// mapping. It is told to end once the store is made, while the forward
// waits for its take: told as soon as the lock was taken, it woke on the
// forward's own CPU and held its store up. The next wait, or giving the
// lock back, joins it. Where there is no thread to be had,
// the lock is tried every LockTryInterval, as in the library.

#include <errno.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdint.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

#include "deadline-posix.h"
#include "descriptor_handle-posix.h"
#include "lock_polling-posix.h"
#include "object_platform.h"
#include "queue_look.h"

namespace {

// Nothing sends it to a process without sockets, and it does nothing by
// default, should one come from elsewhere.
constexpr int CutSignal = SIGURG;

// What the watching thread is doing. Only it leaves Looking, so that the
// view is never looked at once the wait has returned.
enum WatchState : uint32_t {
  Timing,   // waiting out a slice
  Looking,  // asking WaitOn
  Cutting,  // sending CutSignal until the wait is over
  Over,     // the wait has returned
};

// All zeros for none, so that a start that never waits touches no page
// for it.
struct Watch {
  bool handled;  // CutSignal's handler is in
  bool started;  // the thread runs or is not yet joined
  pthread_t thread;
  pthread_t waiter;
  QueueLook* look;   // null for a wait of `milliseconds` alone
  int milliseconds;  // without a look: how long to wait
  std::atomic<uint32_t> state;
};

Watch watch;

// Room for the thread's few frames and glibc's own part of a thread.
alignas(64) unsigned char watchStack[64 * 1024];

long Futex(std::atomic<uint32_t>* word, int operation, uint32_t value,
           const struct timespec* timeout) {
  return syscall(SYS_futex, word, operation, value, timeout, nullptr, 0);
}

void CutShort(int) {}

// The handler, without SA_RESTART so that a flock ends, and the signal
// unblocked in the waiting thread, which may have inherited it blocked.
__attribute__((cold)) bool MakeCuttable() {
  if (!watch.handled) {
    struct sigaction action = {};
    action.sa_handler = CutShort;
    sigemptyset(&action.sa_mask);
    if (sigaction(CutSignal, &action, nullptr) != 0)
      return false;
    watch.handled = true;
  }
  sigset_t cut;
  sigemptyset(&cut);
  sigaddset(&cut, CutSignal);
  return pthread_sigmask(SIG_UNBLOCK, &cut, nullptr) == 0;
}

// The signal may come before the flock, and so cut nothing short: it is
// sent again until the wait is over.
__attribute__((cold)) void* KeepTime(void*) {
  int slice = watch.look != nullptr ? LockWaitSlice : watch.milliseconds;
  for (;;) {
    struct timespec deadline = Later(slice), left;
    while (watch.state.load() == Timing && TimeLeft(deadline, &left))
      Futex(&watch.state, FUTEX_WAIT_PRIVATE, Timing, &left);
    uint32_t timing = Timing;
    if (!watch.state.compare_exchange_strong(timing, Looking))
      return nullptr;  // over
    bool on = watch.look != nullptr && WaitOn(watch.look);
    watch.state.store(on ? Timing : Cutting);
    if (on)
      continue;
    while (watch.state.load() == Cutting) {
      pthread_kill(watch.waiter, CutSignal);
      const struct timespec pause = {0, LockTryInterval * 1000000L};
      Futex(&watch.state, FUTEX_WAIT_PRIVATE, Cutting, &pause);
    }
    return nullptr;
  }
}

// Joins the thread of the wait before, which has ended or is about to.
__attribute__((cold)) void EndWatch() {
  if (!watch.started)
    return;
  Futex(&watch.state, FUTEX_WAKE_PRIVATE, 1, nullptr);
  pthread_join(watch.thread, nullptr);
  watch.started = false;
}

// A thread that keeps the time of a wait on this thread. False when the
// system gives none.
__attribute__((cold)) bool StartWatch(QueueLook* look, int milliseconds) {
  EndWatch();
  watch.look = look;
  watch.milliseconds = milliseconds;
  watch.waiter = pthread_self();
  watch.state.store(Timing);
  pthread_attr_t attributes;
  if (!MakeCuttable() || pthread_attr_init(&attributes) != 0)
    return false;
  bool started =
      pthread_attr_setstack(&attributes, watchStack, sizeof watchStack) == 0 &&
      pthread_create(&watch.thread, &attributes, KeepTime, nullptr) == 0;
  pthread_attr_destroy(&attributes);
  watch.started = started;
  return started;
}

// Tells the thread that the wait is over, once it has done looking, and
// leaves it asleep until EndLockWait. True when it had given up.
__attribute__((cold)) bool StopWatch() {
  for (;;) {
    uint32_t state = watch.state.load();
    if (state == Looking) {
      sched_yield();
      continue;
    }
    if (watch.state.compare_exchange_strong(state, Over)) {
      return state == Cutting;
    }
  }
}

__attribute__((cold)) LockWait WaitInTheQueue(LockHandle lock,
                                              QueueLook* look,
                                              int milliseconds) {
  int descriptor = HandleDescriptor(lock);
  if (!StartWatch(look, milliseconds)) {
    if (look != nullptr)
      return WaitSliceBySlice(lock, look);
    return PollForSharedLock(descriptor, Later(milliseconds));
  }
  for (;;) {
    if (flock(descriptor, LOCK_EX) == 0) {
      StopWatch();
      return LockWait::Taken;
    }
    if (errno != EINTR) {
      StopWatch();
      return LockWait::Failed;
    }
    if (watch.state.load() == Cutting && StopWatch())
      return LockWait::Held;
  }
}

}  // namespace

// A free lock costs one try, as ever, and a start that finds it free runs
// none of the queue's code, which lies apart from the rest.
LockWait WaitForSharedLock(LockHandle lock, int milliseconds) {
  if (flock(HandleDescriptor(lock), LOCK_EX | LOCK_NB) == 0)
    return LockWait::Taken;
  if (errno != EWOULDBLOCK)
    return LockWait::Failed;
  if (milliseconds == 0)
    return LockWait::Held;
  return WaitInTheQueue(lock, nullptr, milliseconds);
}

LockWait WaitForSharedLockInTurn(LockHandle lock, QueueLook* look) {
  if (flock(HandleDescriptor(lock), LOCK_EX | LOCK_NB) == 0)
    return LockWait::Taken;
  if (errno != EWOULDBLOCK)
    return LockWait::Failed;
  return WaitInTheQueue(lock, look, 0);
}

void EndLockWait(LockHandle) {
  if (watch.started)
    Futex(&watch.state, FUTEX_WAKE_PRIVATE, 1, nullptr);
}

void CloseSharedLock(LockHandle) { EndWatch(); }
