// The wait for the lock in tarvcmd's own process. The kernel queues the
// waiters of a blocking flock and hands a lock let go at once to the
// next. But a waiter that leaves the queue before its turn, as a wait
// with a time limit must, makes the kernel wake each waiter behind it in
// turn to queue again: 400 forwards that each left once every 2.5 s kept
// a tenth of a core busy. So a child process waits in the queue for its
// parent, on the one open file description that they share and whose
// lock is then the parent's too, and tells it through a pipe once it has
// the lock. The parent waits for that a slice at a time and looks at the
// block between slices, while the child keeps their place.
//
// tarvcmd waits for one lock at a time, so the place is the process's
// own. A child that has the lock ends by itself, and is reaped with the
// next wait or when the process ends.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "deadline-posix.h"
#include "descriptor_handle-posix.h"
#include "lock_polling-posix.h"
#include "object_platform.h"

namespace {

// All zeros for none, so that a start that never waits touches no page
// for it.
struct Place {
  pid_t child;      // waiting, or ended and not yet reaped; 0 for none
  bool waiting;     // the child waits still, and `reader` is open
  int reader;       // readable once the child has waited
  int descriptor;   // whose lock the child waits for
};

Place place;

__attribute__((cold)) void LeavePlace() {
  if (place.child == 0)
    return;
  kill(place.child, SIGKILL);
  while (waitpid(place.child, nullptr, 0) < 0 && errno == EINTR) {
  }
  if (place.waiting)
    close(place.reader);
  place = Place();
}

// A child that waits in the queue for the lock of `descriptor`. False
// when the system gives no process or no pipe.
__attribute__((cold)) bool TakePlace(int descriptor) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0)
    return false;
  pid_t parent = getpid();
  pid_t child = fork();
  if (child == 0) {
    // Only calls that are safe in the child of a process with threads.
    // The child ends with the thread that waits, so that no place in the
    // queue outlives its forward.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
      _exit(1);
    char taken = flock(descriptor, LOCK_EX) == 0;
    if (write(ends[1], &taken, 1) != 1)
      _exit(1);
    _exit(0);
  }
  close(ends[1]);
  if (child < 0) {
    close(ends[0]);
    return false;
  }
  place.child = child;
  place.waiting = true;
  place.reader = ends[0];
  place.descriptor = descriptor;
  return true;
}

int MillisecondsLeft(const struct timespec& deadline) {
  struct timespec left;
  if (!TimeLeft(deadline, &left))
    return 0;
  return static_cast<int>(left.tv_sec * 1000 + (left.tv_nsec + 999999) / 1000000);
}

}  // namespace

namespace {

// Whatever the child tells, the lock is then tried on the parent's side,
// where a lock that the child has is already held: a child that ended
// without it, or failed, only ends the wait early when the system refuses
// the lock.
__attribute__((cold)) LockWait WaitInTheQueue(int descriptor,
                                             int milliseconds) {
  if (place.child != 0 && !(place.waiting && place.descriptor == descriptor))
    LeavePlace();  // another lock's, or one that has ended
  struct timespec deadline = Later(milliseconds);
  for (;;) {
    if (flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
      // A child that has not told yet waits no more: it ends now, and
      // is reaped with the next wait.
      if (place.waiting) {
        kill(place.child, SIGKILL);
        close(place.reader);
        place.waiting = false;
      }
      return LockWait::Taken;
    }
    if (errno != EWOULDBLOCK) {
      LeavePlace();
      return LockWait::Failed;
    }
    int left = MillisecondsLeft(deadline);
    if (left <= 0)
      return LockWait::Held;
    if (!place.waiting) {
      LeavePlace();  // reaps a child that has told
      if (!TakePlace(descriptor))
        return PollForSharedLock(descriptor, deadline);
    }
    struct pollfd told = {place.reader, POLLIN, 0};
    if (poll(&told, 1, left) > 0) {
      close(place.reader);
      place.waiting = false;
    }
  }
}

}  // namespace

// A free lock costs one try, as ever, and a start that finds it free runs
// none of the queue's code, which lies apart from the rest.
LockWait WaitForSharedLock(LockHandle lock, int milliseconds) {
  int descriptor = HandleDescriptor(lock);
  if (place.child == 0 && flock(descriptor, LOCK_EX | LOCK_NB) == 0)
    return LockWait::Taken;
  return WaitInTheQueue(descriptor, milliseconds);
}

void CloseSharedLock(LockHandle) { LeavePlace(); }
