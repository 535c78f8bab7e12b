#ifndef TARVCMD_SHARED_OBJECT_LOCK_POLLING_POSIX_H_
#define TARVCMD_SHARED_OBJECT_LOCK_POLLING_POSIX_H_

#include <errno.h>
#include <sys/file.h>
#include <time.h>

#include "deadline-posix.h"
#include "object_platform.h"
#include "shared_lock.h"

// Tries the lock of `descriptor` every LockTryInterval until `deadline`.
// Any error but EWOULDBLOCK is for good: some systems refuse flock on a
// shared-memory object.
inline LockWait PollForSharedLock(int descriptor,
                                  const struct timespec& deadline) {
  for (;;) {
    if (flock(descriptor, LOCK_EX | LOCK_NB) == 0)
      return LockWait::Taken;
    if (errno != EWOULDBLOCK)
      return LockWait::Failed;
    if (Passed(deadline))
      return LockWait::Held;
    const struct timespec pause = {0, LockTryInterval * 1000000L};
    nanosleep(&pause, nullptr);
  }
}

#endif  // TARVCMD_SHARED_OBJECT_LOCK_POLLING_POSIX_H_
