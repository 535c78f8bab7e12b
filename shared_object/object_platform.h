#ifndef TARVCMD_SHARED_OBJECT_OBJECT_PLATFORM_H_
#define TARVCMD_SHARED_OBJECT_OBJECT_PLATFORM_H_

#include <stddef.h>
#include <stdint.h>

#include "forward_context.h"
#include "object_place.h"
#include "object_report.h"
#include "receiver_record.h"

// What every program that reaches the receiver's object needs from the
// system: tarvcmd, tarvlisten and the library alike. Each system supplies
// these in shared_object-<system>.cc, the wait for the lock on POSIX in a
// file of its own for tarvcmd and for the library, and the calls that
// tarvcmd never makes (the receiver's own, and the look into another
// session) in receiver_object-<system>.cc; the tests supply a fake. They
// only call the system: every decision is the portable code's
// (shared_object.h, receiver.h). None of them reports anything to the
// user.
//
// Handles and views carry all of their state, so that any number of them
// may be open at once, from any thread: a library's host may watch on one
// thread and send on another.

enum class ObjectAccess : uint8_t { ReadWrite, ReadOnly };

// An object held: its handle and a view of it.
struct ReachedObject {
  ObjectHandle handle = nullptr;
  void* view = nullptr;
  size_t length = 0;  // bytes of the view that may be touched
};

// POSIX: true, with XDG_RUNTIME_DIR's value in `*variable` (null when it
// is not set) and the effective user id in `*user`. Windows: false, as
// the object lives in the session's namespace and no folder is looked at.
bool ReadRuntimeFolderVariable(const char** variable, uint32_t* user);

// What lstat tells of the folder `path`, which it does not follow.
FolderFacts LookAtFolder(const char* path);

// Opens the receiver's existing object with `access` where `place` says
// (POSIX: the file `place.path` when `place.inFolder`, and otherwise
// PosixSharedObjectName in the shm_open namespace, either never following
// a symlink nor waiting on a FIFO; Windows: SharedObjectName, for reading
// and writing with FILE_MAP_ALL_ACCESS, for reading with FILE_MAP_READ).
// Never creates one. Fills `report->facts` with what the system tells of
// it; on failure returns null with the problem and the system's error code
// in `*report`.
ObjectHandle OpenSharedObject(const ObjectPlace& place, ObjectAccess access,
                              ObjectReport* report);

// Maps a view of the object's first `*length` bytes at least, with
// `access`, and sets `*length` to the bytes that may be touched (Windows
// maps all of the object, in whole pages, which hold RecordEnd). Null,
// with the reason in `*report`, when that cannot be had. On POSIX the view
// is guarded: should the object shrink under it, its pages are replaced by
// private ones, so that the accesses still done land nowhere and do not
// kill the process.
void* MapSharedObject(ObjectHandle handle, ObjectAccess access, size_t* length,
                      ObjectReport* report);

// How many bytes of `view`, which MapSharedObject gave with `length`, may
// be touched, all told: Windows all of its pages, as VirtualQuery tells;
// POSIX `length`, all that was mapped. Asked only for a receiver that
// asks for the context, so that no other forward pays for it.
size_t MappedLength(const void* view, size_t length);

// Whether `view` was replaced so, because the object shrank under it.
// Never so on Windows.
bool SharedViewLost(const void* view);

// Releases a view that MapSharedObject returned, its guard first.
void UnmapSharedObject(void* view, size_t length);

// Releases a handle that OpenSharedObject returned.
void CloseSharedObject(ObjectHandle handle);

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

struct QueueLook;

// The lock of the object behind `handle`, not yet taken. Windows makes
// the mutex if it is not there yet, and fails for a name that another
// user's mutex, or another kind of object, holds. Null when there is none
// to be had. With a null `handle`, the lock of an object not made yet,
// which a receiver holds while it makes its object and writes its record:
// Windows the mutex, which is the name's rather than the object's; POSIX
// none, as there the lock is the object's own, and the object has no name
// until its record is whole.
LockHandle OpenSharedLock(ObjectHandle handle);

// Waits for `lock` `milliseconds` at the most, and takes it; with 0, only
// tries once. A lock let go is taken at once in tarvcmd and on Windows,
// and within LockTryInterval in the library on POSIX, which starts no
// thread or process in its host and takes none of its signals.
LockWait WaitForSharedLock(LockHandle lock, int milliseconds);

// Waits for `lock` in turn, and takes it, for as long as WaitOn(`look`),
// asked after each LockWaitSlice of waiting, says to; Held once it says
// not. tarvcmd on POSIX waits in flock's queue on its main thread, so that
// a lock let go wakes the next forward itself, while a thread of its own
// asks WaitOn and cuts the flock short when the wait is over; WaitOn is
// asked no more once this has returned. Elsewhere WaitSliceBySlice.
LockWait WaitForSharedLockInTurn(LockHandle lock, QueueLook* look);

// Once `lock`, taken, has served its store: whatever the wait for it left
// behind may end, while the forward waits for its take. tarvcmd on POSIX
// tells its timekeeping thread, which, told as soon as the lock was
// taken, would wake on the forward's CPU before the store; elsewhere
// nothing.
void EndLockWait(LockHandle lock);

// Lets a taken `lock` go once `milliseconds` have passed, and never
// sooner, and gives it back.
void UnlockSharedObjectAfter(LockHandle lock, int milliseconds);

// Gives back a `lock` that was not taken.
void CloseSharedLock(LockHandle lock);

// Whether the receiver that `record` (from the object behind `handle`)
// names still runs. POSIX: whether its sign (HoldReceiverSign) is held;
// Windows: whether a process of its id, started at its time, has not
// ended. One that cannot be told gone counts as running.
bool ReceiverRuns(ObjectHandle handle, const ReceiverRecord& record);

// Wakes whatever waits in WaitForStore on the object at `view`. POSIX: a
// futex wake on the block's first word, which writes nothing; Windows: the
// event WakeEventName, opened for this alone.
void WakeReceiver(const void* view);

// Waits `milliseconds` at the most for a sign from the receiver of the
// object at `view`: a take, or its close (SignalTaken). It may come back
// sooner, and the caller looks at the record again. `seen` is the word at
// `wordAt` (TakeWordAt) as it was before that look, so that a sign in
// between is not missed. POSIX: FUTEX_WAIT on that word; Windows: a wait
// on the event TakenEventName. False at once where the wait cannot be had
// (Windows: the event cannot be opened).
bool WaitForTakeSign(const unsigned char* view, size_t wordAt, uint32_t seen,
                     int milliseconds);

// Milliseconds on a monotonic clock that wraps at 2^32: only the
// difference of two readings means anything. POSIX: CLOCK_MONOTONIC;
// Windows: GetTickCount, which every Windows has.
uint32_t ClockMilliseconds();

// Windows: lets the process `processId`, or any where it is AnyProcess,
// come to the front (AllowSetForegroundWindow), loading user32 for this
// alone. Nothing elsewhere.
constexpr uint32_t AnyProcess = 0xFFFFFFFF;
void AllowToFront(uint32_t processId);

// What a forward's context holds beside its arguments
// (forward_context.h), in forward_context_source-<system>.cc.

// Copies this process's working directory, absolute, to the first
// `capacity` bytes of `out` at the most, and returns its length: more
// than `capacity` where it does not fit, UnnamedDirectory where it has no
// name to give (removed, or outside this namespace's root). POSIX: the
// bytes that getcwd gives; Windows: GetCurrentDirectoryW in UTF-8.
size_t CopyWorkingDirectory(char* out, size_t capacity);

// The value of the environment variable `name`, or null. POSIX: getenv;
// Windows: always null, as there is no token to hand on.
const char* EnvironmentValue(const char* name);

// The receiver's own calls, which tarvcmd never makes.

enum class Creation { Created, Exists, Failed };

// Creates the receiver's object for `place`, `size` bytes of zeros that
// (on POSIX) only this user may read or write, and maps all of it for
// reading and writing, as MapSharedObject guards a view, so that its
// record can be written before any forward finds it. POSIX: without its
// name, which NameSharedObject gives it: an O_TMPFILE file in the very
// folder that was judged (its device and inode), or in /dev/shm for the
// shared name, or where the folder's file system has none, a file under
// a name of this process's own there; it fails when another folder
// stands under the judged one's path now. Windows: under its name, which
// is there at once; the receiver holds the lock of an object not made
// yet (OpenSharedLock) meanwhile. Never takes over an object that exists
// already, nor a name that another kind of object, or one we may not
// open, holds: Exists then, with nothing touched. Failed when it cannot
// be had. Either way nothing is held, and the system's error code is in
// `*systemError`.
Creation CreateSharedObject(const ObjectPlace& place, size_t size,
                            ReachedObject* created, int* systemError);

// Gives the object that CreateSharedObject made its name at `place`, so
// that forwarders find it as it is now: POSIX links it there, in the
// very folder that was judged; Exists where the name was taken
// meanwhile, and Failed where it cannot be given, and then `created` is
// released. Windows: Created, as its name is there already.
Creation NameSharedObject(const ObjectPlace& place,
                          const ReachedObject& created, int* systemError);

// Unmaps and closes what CreateSharedObject made, or a receiver took
// over, at `place`, and takes its name away, but only while the name still
// stands for that object: once it was removed by hand, the name may be a
// newer receiver's.
void RemoveSharedObject(const ObjectPlace& place, const ReachedObject& created);

// Whether the object that `handle` holds has lost its name since it was
// opened or created, as when its receiver ends or it is removed by hand.
// Never so on Windows, where an open handle keeps the name.
bool SharedObjectGone(ObjectHandle handle);

// Whether the name at `place` stands for the object that `handle` holds
// still. Always on Windows.
bool NameStandsFor(const ObjectPlace& place, ObjectHandle handle);

// Whether the object exists in Windows' global namespace, where another
// session's receiver puts it, even if we may not open it there. Never so
// elsewhere.
bool ExistsInOtherSession();

// POSIX: what the system tells of the object at `place` that we may not
// open, from the name alone (its owner above all), in `*facts`; false
// when it cannot tell. Windows: false.
bool LookAtRefusedObject(const ObjectPlace& place, ObjectFacts* facts);

// Takes the sign that the receiver of the object behind `handle` runs,
// which the system takes away when the process ends, however: POSIX an
// OFD write lock on the record's bytes, which meets no flock on Linux (on
// the BSDs and macOS the two kinds meet); Windows nothing, as the record's
// process id and start tell. False when another process holds it.
bool HoldReceiverSign(ObjectHandle handle);

// This process, as its record names it.
uint32_t ThisProcessId();
uint64_t ThisProcessStart();

// What a declared receiver waits on and signals its takes with. POSIX:
// the futexes of the object's own words, so both are there always.
// Windows: the events WakeEventName and TakenEventName, which it makes;
// each null where the name is another kind of object's, or an event there
// already that is not auto-reset, and then the receiver does not ask for
// what it is for.
struct ReceiverSignals {
  void* wake = nullptr;
  void* taken = nullptr;
};
ReceiverSignals OpenReceiverSignals();
void CloseReceiverSignals(const ReceiverSignals& signals);

// Waits up to `milliseconds` for a store into the object at `view`, which
// held `seen` in its first word (ReadPublishedWord at 0) before the last
// look. POSIX: on the futex of that word, for any view; Windows: on
// `signals.wake`, or a sleep where there is none, as for a watch.
void WaitForStore(const ReceiverSignals& signals, const unsigned char* view,
                  uint32_t seen, int milliseconds);

// Tells a forward that waits in WaitForTakeSign that a command was
// taken, or that the receiver closes: POSIX wakes the waiters on either
// word.
void SignalTaken(const ReceiverSignals& signals, const unsigned char* view);

#endif  // TARVCMD_SHARED_OBJECT_OBJECT_PLATFORM_H_
