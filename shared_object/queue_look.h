#ifndef TARVCMD_SHARED_OBJECT_QUEUE_LOOK_H_
#define TARVCMD_SHARED_OBJECT_QUEUE_LOOK_H_

#include <stddef.h>
#include <stdint.h>

#include "object_platform.h"

// What a forward waiting for the lock has seen of the queue: the block's
// sequence, and the takes that a record counts. A receiver that takes
// each command at once lets more than 255 stores land in a slice, so that
// the sequence alone may read the same at two looks while the queue
// moves; its takes never do.
struct QueueLook {
  const unsigned char* view;
  size_t length;
  uint8_t sequence;
  uint32_t takes;
  int still;  // milliseconds waited since the queue last moved
};

QueueLook FirstLookAtQueue(const unsigned char* view, size_t length);

// After a slice of LockWaitSlice without the lock: whether to wait on,
// which is while the queue has moved within LockWaitLimit. It only reads
// the view, and may be asked on any thread.
bool WaitOn(QueueLook* look);

// The wait in turn for a platform whose WaitForSharedLock has a time
// limit: a slice at a time, looking at the queue between slices.
LockWait WaitSliceBySlice(LockHandle lock, QueueLook* look);

#endif  // TARVCMD_SHARED_OBJECT_QUEUE_LOOK_H_
