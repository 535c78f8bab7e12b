#ifndef TARVCMD_SHARED_OBJECT_SHARED_LOCK_H_
#define TARVCMD_SHARED_OBJECT_SHARED_LOCK_H_

// Stores take turns. A forwarder holds a lock from just before its store
// until StoreInterval after it: on POSIX an exclusive flock on the object,
// on Windows the mutex SharedLockName (object_names.h) in the object's
// namespace. A receiver that writes the block itself takes the same lock.

// Milliseconds between two stores at the least. The block holds one
// command, so a store that comes before the receiver has looked replaces
// the one before it: a receiver that looks every 16.7 ms (60 times a
// second) sees every command, with 8 ms to spare for its own lateness.
constexpr int StoreInterval = 25;
// Milliseconds that a forwarder waits for the lock without seeing a
// store land. While the block's sequence moves, the queue is moving, and
// it waits on, however long that takes. A holder that stores nothing for
// this long, such as a process that hangs holding the lock, is passed by:
// the command is stored without the lock rather than never.
constexpr int LockWaitLimit = 5000;
// Milliseconds of one wait for the lock, after which a forwarder looks
// whether the sequence has moved. It sets how far past LockWaitLimit a
// stuck holder is passed by (a slice, 2 % of it), and is longer than
// StoreInterval, so that a slice mostly spans a store.
constexpr int LockWaitSlice = 100;
// POSIX: milliseconds between two tries of a held lock, as flock has no
// time limit of its own. A lock let go is taken this late at the most, and
// each waiter wakes this often: 1000 times a second, so 400 waiters make
// some 400,000 wakes a second. Windows waits for its mutex in the kernel,
// which hands it over at once.
constexpr int LockTryInterval = 1;

#endif  // TARVCMD_SHARED_OBJECT_SHARED_LOCK_H_
