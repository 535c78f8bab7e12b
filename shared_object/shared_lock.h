#ifndef TARVCMD_SHARED_OBJECT_SHARED_LOCK_H_
#define TARVCMD_SHARED_OBJECT_SHARED_LOCK_H_

// Stores take turns. A forwarder holds a lock from just before its store
// until StoreInterval after it: on POSIX an exclusive flock on the object,
// on Windows the mutex of this name in the object's namespace. A
// receiver that writes the block itself takes the same lock.
constexpr char SharedLockName[] = "TarvSharedValueLock";
// Milliseconds between two stores at the least. The block holds one
// command, so a store that comes before the receiver has looked replaces
// the one before it: a receiver that looks every 16.7 ms (60 times a
// second) sees every command, with 8 ms to spare for its own lateness.
constexpr int StoreInterval = 25;
// Milliseconds that a forwarder waits for the lock at the most, in all.
// A lock held longer than that, by a process that hangs, is passed by:
// the command is stored without it rather than never.
constexpr int LockWaitLimit = 5000;

#endif  // TARVCMD_SHARED_OBJECT_SHARED_LOCK_H_
