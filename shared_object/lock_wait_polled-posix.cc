// The wait for the lock in a library's host, whose signals and timers are
// its own: flock has no time limit of its own, so a held lock is tried
// again every LockTryInterval until the time is up.

#include <errno.h>
#include <sys/file.h>
#include <time.h>

#include "deadline-posix.h"
#include "descriptor_handle-posix.h"
#include "object_platform.h"
#include "shared_lock.h"

// Any error but EWOULDBLOCK is for good: some systems refuse flock on a
// shared-memory object.
LockWait WaitForSharedLock(LockHandle lock, int milliseconds) {
  struct timespec deadline = Later(milliseconds);
  for (;;) {
    if (flock(HandleDescriptor(lock), LOCK_EX | LOCK_NB) == 0)
      return LockWait::Taken;
    if (errno != EWOULDBLOCK)
      return LockWait::Failed;
    if (Passed(deadline))
      return LockWait::Held;
    const struct timespec pause = {0, LockTryInterval * 1000000L};
    nanosleep(&pause, nullptr);
  }
}
