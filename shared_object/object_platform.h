#ifndef TARVCMD_SHARED_OBJECT_OBJECT_PLATFORM_H_
#define TARVCMD_SHARED_OBJECT_OBJECT_PLATFORM_H_

#include <stdint.h>

#include "object_report.h"

// What every program that reaches the receiver's object needs from the
// system: tarvcmd, tarvlisten and the library alike. Each system supplies
// all of these in shared_object-<system>.cc, but for the receiver's own
// calls (create, remove, gone), which tarvcmd never makes, in
// receiver_object-<system>.cc; the tests supply a fake.
// They only call the system: every decision is the portable code's
// (shared_object.h). None of them reports anything to the user.

enum class ObjectAccess : uint8_t { ReadWrite, ReadOnly };

// An object held: its handle and a view of it.
struct ReachedObject {
  ObjectHandle handle = nullptr;
  void* view = nullptr;
};

enum class Creation { Created, Exists, Failed };

// Creates the receiver's object, BlockSize bytes of zeros that (on POSIX)
// only this user may read or write, and maps all of it for reading and
// writing. Never takes over an object that exists already: Exists then,
// with nothing touched. Failed, with nothing held and the system's error
// code in `*systemError`, when it cannot be had. One at a time.
Creation CreateSharedObject(ReachedObject* created, int* systemError);

// Unmaps and removes what CreateSharedObject made: the view, then the
// handle, and the name with it.
void RemoveSharedObject(const ReachedObject& created);

// Whether the object that `handle`, from OpenSharedObject, holds has been
// removed from the namespace since, as a receiver does when it ends.
// Never so on Windows, where an open handle keeps the name.
bool SharedObjectGone(ObjectHandle handle);

// Opens the receiver's existing object with `access` (POSIX:
// PosixSharedObjectName in the shm_open namespace, never following a
// symlink nor waiting on a FIFO; Windows: SharedObjectName, for reading
// and writing with FILE_MAP_ALL_ACCESS, for reading with FILE_MAP_READ). Never
// creates one. Fills `report->facts` with what the system tells of it; on
// failure returns null with the problem and the system's error code in
// `*report`.
ObjectHandle OpenSharedObject(ObjectAccess access, ObjectReport* report);

// Maps a view of the object's first BlockSize bytes at least, with
// `access`. Null, with the reason in `*report`, when that cannot be had.
// On POSIX, should the object shrink under the view, the view's pages are
// replaced by private ones, so that the accesses still done land nowhere
// and do not kill the process.
void* MapSharedObject(ObjectHandle handle, ObjectAccess access,
                      ObjectReport* report);

// Whether the view last mapped was replaced so, because the object shrank
// under it. Never so on Windows.
bool SharedViewLost();

// A hold on the lock that every forwarder of the object shares; null
// means none.
typedef void* LockHandle;

// Takes the lock that every forwarder storing into the object shares,
// waiting for it `milliseconds` in all at the most. POSIX: an exclusive
// flock on the object, through a descriptor of its own, so that it
// outlives `handle`. Windows: the mutex SharedLockName in this session's
// namespace, made if it is not there yet; one abandoned by a forwarder
// that died holding it counts as taken. Null when it cannot be had in
// that time, or at all.
LockHandle LockSharedObject(ObjectHandle handle, int milliseconds);

// Lets `lock` go once `milliseconds` have passed, and never sooner.
void UnlockSharedObjectAfter(LockHandle lock, int milliseconds);

// Releases a view that MapSharedObject returned.
void UnmapSharedObject(void* view);

// Releases a handle that OpenSharedObject returned.
void CloseSharedObject(ObjectHandle handle);

#endif  // TARVCMD_SHARED_OBJECT_OBJECT_PLATFORM_H_
