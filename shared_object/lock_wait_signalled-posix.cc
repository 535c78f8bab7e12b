// The wait for the lock in tarvcmd's own process, which may take a signal
// and a timer for it: a blocking flock, which the kernel ends the moment
// the lock is let go, cut off by an interval timer's SIGALRM once the time
// is up. A waiter then wakes only when the lock is let go and once a
// slice, however many wait.

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/file.h>
#include <sys/time.h>

#include "descriptor_handle-posix.h"
#include "object_platform.h"

namespace {

void EndTheWait(int) {}

// Without SA_RESTART, so that the flock comes back with EINTR.
void CatchAlarms() {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = EndTheWait;
  sigemptyset(&action.sa_mask);
  sigaction(SIGALRM, &action, nullptr);
}

// The timer repeats, so that an alarm that comes before the flock has
// begun to wait is followed by another.
void SetAlarms(int milliseconds) {
  struct itimerval timer = {};
  timer.it_value.tv_sec = milliseconds / 1000;
  timer.it_value.tv_usec = (milliseconds % 1000) * 1000L;
  timer.it_interval = timer.it_value;
  setitimer(ITIMER_REAL, &timer, nullptr);
}

}  // namespace

// A free lock costs one try, as ever. Any error but EWOULDBLOCK, or EINTR
// from the alarm, is for good: some systems refuse flock on a
// shared-memory object.
LockWait WaitForSharedLock(LockHandle lock, int milliseconds) {
  int descriptor = HandleDescriptor(lock);
  if (flock(descriptor, LOCK_EX | LOCK_NB) == 0)
    return LockWait::Taken;
  if (errno != EWOULDBLOCK)
    return LockWait::Failed;
  if (milliseconds <= 0)
    return LockWait::Held;
  CatchAlarms();
  SetAlarms(milliseconds);
  int taken = flock(descriptor, LOCK_EX);
  int error = errno;
  SetAlarms(0);
  if (taken == 0)
    return LockWait::Taken;
  return error == EINTR ? LockWait::Held : LockWait::Failed;
}
