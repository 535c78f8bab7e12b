#ifndef TARVCMD_SHARED_OBJECT_OBJECT_PLATFORM_H_
#define TARVCMD_SHARED_OBJECT_OBJECT_PLATFORM_H_

#include <stdint.h>

#include "object_report.h"

// What every program that reaches the receiver's object needs from the
// system: tarvcmd, tarvlisten and the library alike. Each system supplies
// all of these in shared_object-<system>.cc, but for the calls that tarvcmd
// never makes (the receiver's create, remove and gone, and the look into
// another session), in receiver_object-<system>.cc; the tests supply a
// fake. They only call the system: every decision is the portable code's
// (shared_object.h). None of them reports anything to the user.
//
// Handles and views carry all of their state, so that any number of them
// may be open at once, from any thread: a library's host may watch on one
// thread and send on another.

enum class ObjectAccess : uint8_t { ReadWrite, ReadOnly };

// An object held: its handle and a view of it.
struct ReachedObject {
  ObjectHandle handle = nullptr;
  void* view = nullptr;
};

enum class Creation { Created, Exists, Failed };

// Creates the receiver's object, BlockSize bytes of zeros that (on POSIX)
// only this user may read or write, and maps all of it for reading and
// writing, as MapSharedObject guards a view. Never takes over an object
// that exists already, nor a name that another kind of object, or one we
// may not open, holds: Exists then, with nothing touched. Failed when it
// cannot be had. Either way nothing is held, and the system's error code is
// in `*systemError`.
Creation CreateSharedObject(ReachedObject* created, int* systemError);

// Unmaps and closes what CreateSharedObject made, and takes its name
// away, but only while the name still stands for that object: once it was
// removed by hand, the name may be a newer receiver's.
void RemoveSharedObject(const ReachedObject& created);

// Whether the object that `handle` holds has lost its name since it was
// opened or created, as when its receiver ends or it is removed by hand.
// Never so on Windows, where an open handle keeps the name.
bool SharedObjectGone(ObjectHandle handle);

// Whether the object exists in Windows' global namespace, where another
// session's receiver puts it, even if we may not open it there. Never so
// elsewhere.
bool ExistsInOtherSession();

// Opens the receiver's existing object with `access` (POSIX:
// PosixSharedObjectName in the shm_open namespace, never following a
// symlink nor waiting on a FIFO; Windows: SharedObjectName, for reading
// and writing with FILE_MAP_ALL_ACCESS, for reading with FILE_MAP_READ).
// Never creates one. Fills `report->facts` with what the system tells of
// it; on failure returns null with the problem and the system's error code
// in `*report`.
ObjectHandle OpenSharedObject(ObjectAccess access, ObjectReport* report);

// Maps a view of the object's first BlockSize bytes at least, with
// `access`. Null, with the reason in `*report`, when that cannot be had.
// On POSIX the view is guarded: should the object shrink under it, its
// pages are replaced by private ones, so that the accesses still done land
// nowhere and do not kill the process.
void* MapSharedObject(ObjectHandle handle, ObjectAccess access,
                      ObjectReport* report);

// Whether `view` was replaced so, because the object shrank under it.
// Never so on Windows.
bool SharedViewLost(const void* view);

// The lock that every forwarder storing into the object shares; null
// means none. POSIX: an exclusive flock on the object's own descriptor:
// the lock is the handle itself, which must outlast it, and a process that
// forks while it holds the lock shares it with the child until the child
// closes the descriptor, as at exec. Windows: the mutex SharedLockName in
// this session's namespace. Either goes with a process that dies holding
// it.
typedef void* LockHandle;

enum class LockWait : uint8_t {
  Taken,   // ours now; one abandoned by a forwarder that died holding it
           // counts as taken
  Held,    // another still held it when the time was up
  Failed,  // it cannot be had at all
};

// The lock of the object behind `handle`, not yet taken. Windows makes
// the mutex if it is not there yet, and fails for a name that another
// user's mutex, or another kind of object, holds. Null when there is none
// to be had.
LockHandle OpenSharedLock(ObjectHandle handle);

// Waits for `lock` `milliseconds` at the most, and takes it; with 0, only
// tries once.
LockWait WaitForSharedLock(LockHandle lock, int milliseconds);

// Lets a taken `lock` go once `milliseconds` have passed, and never
// sooner, and gives it back.
void UnlockSharedObjectAfter(LockHandle lock, int milliseconds);

// Gives back a `lock` that was not taken.
void CloseSharedLock(LockHandle lock);

// Releases a view that MapSharedObject returned, its guard first.
void UnmapSharedObject(void* view);

// Releases a handle that OpenSharedObject returned.
void CloseSharedObject(ObjectHandle handle);

#endif  // TARVCMD_SHARED_OBJECT_OBJECT_PLATFORM_H_
