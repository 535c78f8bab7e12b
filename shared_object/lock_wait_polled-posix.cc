// The wait for the lock in a library's host, whose signals, timers and
// child processes are its own: flock has no time limit of its own, so a
// held lock is tried again every LockTryInterval until the time is up.

#include "descriptor_handle-posix.h"
#include "lock_polling-posix.h"
#include "object_platform.h"
#include "queue_look.h"

LockWait WaitForSharedLock(LockHandle lock, int milliseconds) {
  return PollForSharedLock(HandleDescriptor(lock), Later(milliseconds));
}

LockWait WaitForSharedLockInTurn(LockHandle lock, QueueLook* look) {
  return WaitSliceBySlice(lock, look);
}

void EndLockWait(LockHandle) {}

// The lock is the handle's, and goes with it.
void CloseSharedLock(LockHandle) {}
