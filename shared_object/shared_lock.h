#ifndef TARVCMD_SHARED_OBJECT_SHARED_LOCK_H_
#define TARVCMD_SHARED_OBJECT_SHARED_LOCK_H_

// Stores take turns. A forwarder holds a lock from just before it reads
// the block until StoreInterval after its store, or, for a declared
// receiver that acknowledges, until the take (receiver_record.h): on
// POSIX an exclusive flock on the object, on Windows the mutex
// SharedLockName (object_names.h) in the object's namespace. A receiver
// that writes the block itself takes the same lock.

// Milliseconds between two stores at the least. The block holds one
// command, so a store that comes before the receiver has looked replaces
// the one before it: a receiver that looks every 16.7 ms (60 times a
// second) sees every command, with 8 ms to spare for its own lateness.
constexpr int StoreInterval = 25;
// Milliseconds that a forwarder waits for the lock without seeing a
// store land. While the block's sequence, or a declared receiver's count
// of takes, moves, the queue is moving, and it waits on, however long
// that takes. A holder that stores nothing for this long, such as a
// process that hangs holding the lock, is passed by: the command is
// stored without the lock rather than never.
constexpr int LockWaitLimit = 5000;
// Milliseconds of one wait for the lock, after which a forwarder looks
// whether the queue has moved. A lock let go is taken at once, in the
// middle of a slice, so the slice only sets how far past LockWaitLimit a
// stuck holder is passed by (a slice at the most), and how often a waiter
// wakes.
constexpr int LockWaitSlice = 2500;
// The library on POSIX: milliseconds between two tries of a held lock, as
// flock has no time limit of its own and a library takes no signal of its
// host's to end a blocked one. A lock let go is taken this late at the
// most, and a waiting send wakes this often. tarvcmd blocks in flock, and
// Windows waits for its mutex in the kernel, which hand the lock over at
// once.
constexpr int LockTryInterval = 1;

// Milliseconds between two looks whether a declared receiver still runs,
// while a forward waits for it to take a command: a take and a close wake
// the forward, but a receiver that ends without a word is seen only so.
constexpr int TakeLookInterval = 100;

#endif  // TARVCMD_SHARED_OBJECT_SHARED_LOCK_H_
