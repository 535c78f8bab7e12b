#ifndef TARVCMD_SHARED_OBJECT_SHARED_OBJECT_H_
#define TARVCMD_SHARED_OBJECT_SHARED_OBJECT_H_

// Reaching the receiver's shared object: the decision whether it may be
// written, or watched, and the one open path that every forward, every
// check and every watch takes.

#include <stddef.h>

#include "object_platform.h"
#include "object_report.h"
#include "shared_command_block.h"

// Whether a forwarder may write an object with these facts. The POSIX
// name lives in a namespace that all users share, so anyone may have
// created an object under it first, to read or feed what we forward: write
// only to a regular object of our own that nobody else can write and that
// holds the whole block. Unknown facts pass.
ObjectProblem JudgeObjectToWrite(const ObjectFacts& facts);

// Whether an object with these facts holds a block to watch: a regular
// object at least BlockSize long. Reading it harms no one, so its owner
// and mode do not matter. Unknown facts pass.
ObjectProblem JudgeObjectToWatch(const ObjectFacts& facts);

// Opens, judges and maps the receiver's object: for reading and writing,
// as every forward does, or for reading alone, as a watch does. True with
// both held in `*reached`; false, with nothing held and the reason in
// `*report`, when that cannot be had.
bool ReachSharedObject(ObjectAccess access, ReachedObject* reached,
                       ObjectReport* report);

// Reaches the object to store in it, as every forward does. When there is
// none, the report tells one in another session apart.
bool ReachToStore(ReachedObject* reached, ObjectReport* report);

// Releases what ReachSharedObject took: the view, then the handle.
void ReleaseSharedObject(const ReachedObject& reached);

enum class Stored : uint8_t {
  Landed,  // in the receiver's object
  Lost,    // the object shrank under the view, so nothing reached it
};

// Stores `text` (its first `length` bytes) in the object that
// ReachSharedObject reached for reading and writing, in turn with every
// other forward, with `work` as StoreCommand's, and releases the object:
// takes the lock, stores, unmaps the view, lets the lock go StoreInterval
// after the store, and closes the handle. It waits for the lock as long as
// other stores keep landing; a lock that cannot be had, or whose holder
// has stored nothing for LockWaitLimit, does not keep the command back.
Stored StoreInTurn(const ReachedObject& reached, const char* text,
                   size_t length, SharedCommandBlock* work);

enum class LockState : uint8_t { Free, Held, Unknown };

// Whether the lock of the object that ReachSharedObject reached is held
// at this moment. A free lock is taken for an instant to find out, and let
// go at once.
LockState SharedLockNow(const ReachedObject& reached);

#endif  // TARVCMD_SHARED_OBJECT_SHARED_OBJECT_H_
