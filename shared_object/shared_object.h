#ifndef TARVCMD_SHARED_OBJECT_SHARED_OBJECT_H_
#define TARVCMD_SHARED_OBJECT_SHARED_OBJECT_H_

// Reaching the receiver's shared object: the decision whether it may be
// written, or watched, and the one open path that every forward, every
// check and every watch takes.

#include <stddef.h>

#include "forward_context.h"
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

// How many bytes of an object with these facts a view holds: the block,
// the receiver's record too where the object is long enough for one, and
// all of it up to MaximumContextLength of a context's area where it is
// longer still.
size_t ViewLength(const ObjectFacts& facts);

// Opens, judges and maps the receiver's object at `place` alone: for
// reading and writing, as every forward does, or for reading alone, as a
// watch does. True with both held in `*reached` and the receiver's record
// in `report->receiver`; false, with nothing held and the reason in
// `*report`, when that cannot be had.
bool ReachSharedObjectAt(const ObjectPlace& place, ObjectAccess access,
                         ReachedObject* reached, ObjectReport* report);

// ReachSharedObjectAt where the object is found: in the user's runtime
// folder (FindObjectPlace), and where there is none there, under the
// shared name, where a receiver of an older version is. Where it looked
// last is in `report->place`.
bool ReachSharedObject(ObjectAccess access, ReachedObject* reached,
                       ObjectReport* report);

// Whether the record names a receiver that has closed (process 0) or no
// longer runs: none will take a command stored now. One without a whole
// record, undeclared or being taken over, has not.
bool ReceiverLeft(ObjectHandle handle, const ReceiverRecord& record);

// Reaches the object to store in it, as every forward does: for reading
// and writing, and not where its record names a receiver that has closed
// or no longer runs (ReceiverGone, ReceiverLeft).
bool ReachToForward(ReachedObject* reached, ObjectReport* report);

// ReachToForward, and when there is no object, the report tells one in
// another session apart, and for one that we may not open, it tells what
// the system says of it from its name (LookAtRefusedObject).
bool ReachToStore(ReachedObject* reached, ObjectReport* report);

// Releases what ReachSharedObject took: the view, then the handle.
void ReleaseSharedObject(const ReachedObject& reached);

enum class Stored : uint8_t {
  Landed,   // in the receiver's object
  Lost,     // the object shrank under the view, so nothing reached it
  Untaken,  // not for anyone: its declared receiver closed or ended
            // while the forward waited for its turn, so it was not stored,
            // or closed or ended after the store before it took it
};

// Who may come to the front for a store: what a declared receiver asks
// for, and, for an undeclared object, nobody (tarvcmd, which keeps its
// start to KERNEL32) or any process (the library's send).
enum class Front : uint8_t { AsDeclared, AnyWhenUndeclared };

// What becomes of a command that its receiver closed or ended without
// taking. tarvcmd, which tells nobody, leaves it to the receiver that
// takes the object over, which takes on after its predecessor's last take;
// the library's send, which says that nobody will take it, withdraws it
// (WithdrawCommand), so that none does.
enum class LeftUntaken : uint8_t { ForTheNext, Withdrawn };

// Stores `text` (its first `length` bytes) in the object that
// ReachSharedObject reached for reading and writing, in turn with every
// other forward, with `work` as StoreCommand's, and releases the object.
// It lets the receiver come to the front as `front` and the receiver's
// record say, then takes the lock, waiting as long as other stores keep
// landing (a lock that cannot be had, or whose holder has stored nothing
// for LockWaitLimit, does not keep the command back). It reads the record
// again; for a receiver that has closed or ended since, or a claim left
// by a claimant that ended, it stores nothing. For a receiver that
// acknowledges and runs, it first waits for the take of a command stored
// before and not yet taken, within the pace. In turn it writes the
// forward's context from `context` (none where null) for a receiver that
// asks for it and keeps an area within the view; it stores, wakes a
// receiver that asks for it, and unmaps the view. It lets the lock go
// StoreInterval after the store, or, for a receiver that acknowledges and
// runs, once it has taken the command, the pace at the most from the
// lock's taking, or has left; then it closes the handle. Untaken where
// nothing was stored, or the receiver closed or ended before it took the
// command, which is then `untaken`.
// The ticket of a forward whose sender waits for an answer (answer.h):
// what it is, which receiver it was drawn for (as the record named it),
// and how long the sender waits, -1 for ever. StoreInTurn writes it into
// the record in turn, before the store, where that receiver runs, asks
// for answers and acknowledges, and has taken the command before, and says
// so in `written`; the lock is then held until the take for as long as the
// sender waits, where that is longer than the pace, up to MaximumPace, so
// that no later forward stores over a command whose answer is waited for:
// `milliseconds` from when the lock was had. `waited` says how long that
// wait took.
struct ForwardTicket {
  uint64_t value = 0;
  uint32_t processId = 0;
  uint64_t processStart = 0;
  uint64_t channel = 0;
  int milliseconds = -1;
  bool written = false;
  uint32_t waited = 0;
};

Stored StoreInTurn(const ReachedObject& reached, const char* text,
                   size_t length, SharedCommandBlock* work, Front front,
                   const ContextSource* context, LeftUntaken untaken,
                   ForwardTicket* ticket = nullptr);

// This process's activation token, as a forward's context holds it
// (ChooseActivationToken over EnvironmentValue): copied to the first
// `capacity` bytes of `out` at the most, its length returned, and which
// variable it came from in `*kind`.
size_t CopyActivationToken(char* out, size_t capacity, uint32_t* kind);

enum class LockState : uint8_t { Free, Held, Unknown };

// Whether the lock of the object that ReachSharedObject reached is held
// at this moment. A free lock is taken for an instant to find out, and let
// go at once.
LockState SharedLockNow(const ReachedObject& reached);

#endif  // TARVCMD_SHARED_OBJECT_SHARED_OBJECT_H_
