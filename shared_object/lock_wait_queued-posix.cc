// The wait for the lock in tarvcmd's own process. The kernel queues the
// waiters of a blocking flock and hands a lock let go at once to the
// next. But a waiter that leaves the queue before its turn, as a wait
// with a time limit must, makes the kernel wake the waiter behind it to
// queue again, and queues at the back itself: 400 forwards that each left
// once every 2.5 s kept a tenth of a core busy.
//
// So a thread of the process waits in the queue, on the open file
// description whose lock is the process's whichever thread takes it, and
// tells the main thread through a futex once it has waited. The main
// thread waits for that a slice at a time and looks at the block between
// slices, while the thread keeps their place. A thread rather than a
// child process, which would cost every waiter of a burst many times as
// much: a copy of the address space, its pages copied again on write, an
// exit and a reaping.
//
// tarvcmd waits for one lock at a time, so the place, and the signal that
// cuts the thread's flock short, are the process's own. A thread that has
// waited ends by itself and is joined with the next wait; one that waits
// still when the wait ends is cut short. Where there is no thread to be
// had, the lock is tried every LockTryInterval, as in the library.

#include <errno.h>
#include <linux/futex.h>
#include <pthread.h>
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

namespace {

// Nothing sends it to a process without sockets, and it does nothing by
// default, should one come from elsewhere.
constexpr int CutSignal = SIGURG;

// All zeros for none, so that a start that never waits touches no page
// for it.
struct Place {
  bool handled;  // CutSignal's handler is in
  pthread_t thread;
  bool started;                // the thread runs or is not yet joined
  int descriptor;              // whose lock it waits for
  std::atomic<uint32_t> told;  // 1 once its flock has returned
  std::atomic<bool> leaving;   // it is to end without the lock
};

Place place;

long Futex(std::atomic<uint32_t>* word, int operation, uint32_t value,
           const struct timespec* timeout) {
  return syscall(SYS_futex, word, operation, value, timeout, nullptr, 0);
}

void CutShort(int) {}

// The handler, without SA_RESTART so that a flock ends, and the signal
// unblocked in the calling thread, which may have inherited it blocked,
// and so in the thread it starts.
__attribute__((cold)) bool MakeCuttable() {
  if (!place.handled) {
    struct sigaction action = {};
    action.sa_handler = CutShort;
    sigemptyset(&action.sa_mask);
    if (sigaction(CutSignal, &action, nullptr) != 0)
      return false;
    place.handled = true;
  }
  sigset_t cut;
  sigemptyset(&cut);
  sigaddset(&cut, CutSignal);
  return pthread_sigmask(SIG_UNBLOCK, &cut, nullptr) == 0;
}

// The signal may come before the flock, and so cut nothing short: the
// main thread sends it again until told. The thread takes its
// starter's signal mask, in which the signal is unblocked.
__attribute__((cold)) void* HoldPlace(void*) {
  while (flock(place.descriptor, LOCK_EX) != 0 && errno == EINTR &&
         !place.leaving.load()) {
  }
  place.told.store(1, std::memory_order_release);
  Futex(&place.told, FUTEX_WAKE_PRIVATE, 1, nullptr);
  return nullptr;
}

// A thread that waits in the queue for the lock of `descriptor`. False
// when the system gives none.
__attribute__((cold)) bool TakePlace(int descriptor) {
  place.descriptor = descriptor;
  place.told.store(0);
  place.leaving.store(false);
  if (!MakeCuttable() ||
      pthread_create(&place.thread, nullptr, HoldPlace, nullptr) != 0)
    return false;
  place.started = true;
  return true;
}

// Ends the thread, if there is one, and joins it.
__attribute__((cold)) void LeavePlace() {
  if (!place.started)
    return;
  place.leaving.store(true);
  while (place.told.load(std::memory_order_acquire) == 0) {
    pthread_kill(place.thread, CutSignal);
    const struct timespec pause = {0, LockTryInterval * 1000000L};
    Futex(&place.told, FUTEX_WAIT_PRIVATE, 0, &pause);
  }
  pthread_join(place.thread, nullptr);
  place.started = false;
}

// Whatever the thread tells, the lock is then tried on the main thread's
// side, where a lock that the thread has is already held: a thread that
// ended without it only ends the wait early when the system refuses the
// lock.
__attribute__((cold)) LockWait WaitInTheQueue(int descriptor,
                                              int milliseconds) {
  if (place.started &&
      (place.descriptor != descriptor || place.told.load() != 0))
    LeavePlace();  // another lock's, or one that has waited
  struct timespec deadline = Later(milliseconds);
  for (;;) {
    bool told =
        place.started && place.told.load(std::memory_order_acquire) != 0;
    if (flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
      if (!told)
        LeavePlace();  // one that waits still waits no more
      return LockWait::Taken;
    }
    if (errno != EWOULDBLOCK) {
      LeavePlace();
      return LockWait::Failed;
    }
    if (told) {  // it waited, and has not the lock
      LeavePlace();
      return PollForSharedLock(descriptor, deadline);
    }
    struct timespec left;
    if (!TimeLeft(deadline, &left))
      return LockWait::Held;
    if (!place.started && !TakePlace(descriptor))
      return PollForSharedLock(descriptor, deadline);
    Futex(&place.told, FUTEX_WAIT_PRIVATE, 0, &left);
  }
}

}  // namespace

// A free lock costs one try, as ever, and a start that finds it free runs
// none of the queue's code, which lies apart from the rest.
LockWait WaitForSharedLock(LockHandle lock, int milliseconds) {
  int descriptor = HandleDescriptor(lock);
  if (!place.started && flock(descriptor, LOCK_EX | LOCK_NB) == 0)
    return LockWait::Taken;
  return WaitInTheQueue(descriptor, milliseconds);
}

void CloseSharedLock(LockHandle) { LeavePlace(); }
