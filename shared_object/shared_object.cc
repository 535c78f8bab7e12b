#include "shared_object.h"

#include "block_publication.h"
#include "forward_context.h"
#include "object_place.h"
#include "object_platform.h"
#include "queue_look.h"
#include "receiver_record.h"
#include "shared_command_block.h"
#include "shared_lock.h"

ObjectProblem JudgeObjectToWrite(const ObjectFacts& facts) {
  constexpr uint32_t WritableByGroupOrOthers = 022;
  if (!facts.known)
    return ObjectProblem::None;
  if (facts.kind != ObjectKind::Regular)
    return ObjectProblem::NotRegular;
  if (facts.owner != facts.processUser)
    return ObjectProblem::OtherOwner;
  if ((facts.mode & WritableByGroupOrOthers) != 0)
    return ObjectProblem::WritableByOthers;
  if (facts.size < BlockSize)
    return ObjectProblem::TooSmall;
  return ObjectProblem::None;
}

ObjectProblem JudgeObjectToWatch(const ObjectFacts& facts) {
  if (!facts.known)
    return ObjectProblem::None;
  if (facts.kind != ObjectKind::Regular)
    return ObjectProblem::NotRegular;
  if (facts.size < BlockSize)
    return ObjectProblem::TooSmall;
  return ObjectProblem::None;
}

size_t ViewLength(const ObjectFacts& facts) {
  if (!facts.known)
    return RecordEnd;
  if (facts.size < RecordEnd)
    return BlockSize;
  if (facts.size <= ContextOffset)
    return RecordEnd;
  return facts.size < ContextOffset + MaximumContextLength
             ? static_cast<size_t>(facts.size)
             : ContextOffset + MaximumContextLength;
}

bool ReachSharedObjectAt(const ObjectPlace& place, ObjectAccess access,
                         ReachedObject* reached, ObjectReport* report) {
  *reached = ReachedObject();
  ObjectHandle handle = OpenSharedObject(place, access, report);
  if (handle == nullptr)
    return false;
  report->problem = access == ObjectAccess::ReadWrite
                        ? JudgeObjectToWrite(report->facts)
                        : JudgeObjectToWatch(report->facts);
  if (report->problem != ObjectProblem::None) {
    CloseSharedObject(handle);
    return false;
  }
  size_t length = ViewLength(report->facts);
  void* view = MapSharedObject(handle, access, &length, report);
  if (view == nullptr) {
    CloseSharedObject(handle);
    return false;
  }
  report->receiver =
      ReadReceiverRecord(static_cast<const unsigned char*>(view), length);
  // Whatever its receiver's state, so that one taking it over finds the
  // area too.
  if (report->receiver.whole && (report->receiver.asks & AsksContext) != 0)
    length = MappedLength(view, length);
  *reached = {handle, view, length};
  return true;
}

bool ReachSharedObject(ObjectAccess access, ReachedObject* reached,
                       ObjectReport* report) {
  ObjectPlace* place = &report->place;
  FindObjectPlace(place);
  if (ReachSharedObjectAt(*place, access, reached, report))
    return true;
  if (!place->inFolder || report->problem != ObjectProblem::Missing)
    return false;
  place->inFolder = false;
  report->problem = ObjectProblem::None;
  report->systemError = 0;
  return ReachSharedObjectAt(*place, access, reached, report);
}

// One that closed has left its record, with process 0, to the next.
bool ReceiverLeft(ObjectHandle handle, const ReceiverRecord& record) {
  return record.whole &&
         (record.processId == 0 || !ReceiverRuns(handle, record));
}

// A command stored for a receiver that is gone would never be taken: a
// receiver that takes the object over begins after its last take.
bool ReachToForward(ReachedObject* reached, ObjectReport* report) {
  if (!ReachSharedObject(ObjectAccess::ReadWrite, reached, report))
    return false;
  if (ReceiverLeft(reached->handle, report->receiver)) {
    report->problem = ObjectProblem::ReceiverGone;
    ReleaseSharedObject(*reached);
    *reached = ReachedObject();
    return false;
  }
  return true;
}

void ReleaseSharedObject(const ReachedObject& reached) {
  UnmapSharedObject(reached.view, reached.length);
  CloseSharedObject(reached.handle);
}

namespace {

void MarkQueue(QueueLook* look) {
  look->sequence = ReadPublishedSequence(look->view);
  look->takes = look->length >= RecordEnd ? ReadTakes(look->view) : 0;
}

}  // namespace

QueueLook FirstLookAtQueue(const unsigned char* view, size_t length) {
  QueueLook look = {view, length, 0, 0, 0};
  MarkQueue(&look);
  return look;
}

bool WaitOn(QueueLook* look) {
  QueueLook now = *look;
  MarkQueue(&now);
  if (now.sequence != look->sequence || now.takes != look->takes) {
    *look = now;
    look->still = 0;
    return true;
  }
  look->still += LockWaitSlice;
  return look->still < LockWaitLimit;
}

LockWait WaitSliceBySlice(LockHandle lock, QueueLook* look) {
  for (;;) {
    LockWait wait = WaitForSharedLock(lock, LockWaitSlice);
    if (wait != LockWait::Held || !WaitOn(look))
      return wait;
  }
}

namespace {

// The forward's steps for a receiver's record, in the contract's order.

// Before the wait for the lock, as the front may cost as much as a start
// does (user32 under Wine), which no other forward should wait for.
void LetComeToFront(const ReceiverRecord& receiver, Front front) {
  bool declared = Declared(receiver);
  if (declared && (receiver.asks & AsksFront) != 0)
    AllowToFront(receiver.processId);
  else if (!declared && front == Front::AnyWhenUndeclared)
    AllowToFront(AnyProcess);
}

// What a forward finds of the object's receiver, once it has read the
// record again in its turn.
enum class Finding : uint8_t {
  Undeclared,  // no whole record: stored into as ever
  Runs,        // declared, and runs
  Left,        // closed or ended: nobody would take a command
};

// A claim at work holds the lock, so one found in turn was left by a
// claimant that ended; without the lock, a claim may be at work, and the
// claimant takes what is stored meanwhile.
Finding FindReceiverInTurn(ObjectHandle handle, const ReceiverRecord& receiver,
                           bool inTurn) {
  if (receiver.claimed)
    return inTurn ? Finding::Left : Finding::Undeclared;
  if (!receiver.whole)
    return Finding::Undeclared;
  return receiver.processId != 0 && ReceiverRuns(handle, receiver)
             ? Finding::Runs
             : Finding::Left;
}

// Whether the record at `view` says that `receiver`, whom the forward
// stored for, has left since: closed, ended, or, found in turn, claimed
// by a claimant that ended. A receiver that took the object over since
// takes on from its predecessor's last take.
bool StoredForLeft(const ReachedObject& reached, const ReceiverRecord& receiver,
                   bool inTurn) {
  ReceiverRecord now = ReadReceiverRecord(
      static_cast<const unsigned char*>(reached.view), reached.length);
  if (now.claimed)
    return inTurn;
  bool same = now.whole && now.processStart == receiver.processStart &&
              (now.processId == receiver.processId || now.processId == 0);
  return same && ReceiverLeft(reached.handle, now);
}

enum class TakeEnd : uint8_t { Taken, Left, TimeUp, CannotWait };

// Waits for the receiver to take the command of `sequence`, stored when
// it had taken `takesBefore`, until `limit` has passed since `start` (-1:
// for as long as it runs): it
// wakes at each take and at the receiver's close, and looks whether the
// receiver still runs after each wake and every TakeLookInterval, so that
// one that ended without a word is told within that. The forward has just
// found it running.
TakeEnd AwaitTake(const ReachedObject& reached, const ReceiverRecord& receiver,
                  uint8_t sequence, uint32_t takesBefore, uint32_t start,
                  int limit) {
  const unsigned char* view = static_cast<const unsigned char*>(reached.view);
  for (bool looked = true;; looked = false) {
    uint32_t seen = ReadPublishedWord(view, TakeWordAt(receiver.asks));
    if (TookCommand(view, receiver.asks, sequence, takesBefore))
      return TakeEnd::Taken;
    if (!looked && StoredForLeft(reached, receiver, true))
      return TakeEnd::Left;
    uint32_t waited = ClockMilliseconds() - start;
    if (limit >= 0 && waited >= static_cast<uint32_t>(limit))
      return TakeEnd::TimeUp;
    int left = limit < 0 ? TakeLookInterval : limit - static_cast<int>(waited);
    if (!WaitForTakeSign(view, TakeWordAt(receiver.asks), seen,
                         left < TakeLookInterval ? left : TakeLookInterval))
      return TakeEnd::CannotWait;
  }
}

// A command stored before, whose take the receiver has not told yet, is
// waited for first, so that this one does not replace it unseen: one that
// a forward stored while the record was not yet whole, or whose pace ran
// out. Within the same pace as the forward's own take.
TakeEnd AwaitPendingTake(const ReachedObject& reached,
                         const ReceiverRecord& receiver, uint32_t start) {
  const unsigned char* view = static_cast<const unsigned char*>(reached.view);
  uint8_t pending = ReadPublishedSequence(view);
  if (pending == ReadTaken(view))
    return TakeEnd::Taken;
  return AwaitTake(reached, receiver, pending, ReadTakes(view), start,
                   receiver.pace);
}

// Whether the receiver found in turn is the one a ticket was drawn for,
// and takes it: it asks for answers, and for the lock held to the take.
bool TakesTicket(const ReceiverRecord& receiver, const ForwardTicket& ticket) {
  const uint32_t Asks = AsksAnswer | AsksAcknowledgement;
  return (receiver.asks & Asks) == Asks &&
         receiver.processId == ticket.processId &&
         receiver.processStart == ticket.processStart &&
         receiver.answerChannel == ticket.channel;
}

// How long a forward holds the lock for its take: the pace, or for a
// sender that waits for the answer, for as long as it waits, up to
// MaximumPace. Held longer, the forwards waiting behind would find the
// queue still for LockWaitLimit and pass it; the sender waits on for its
// answer without the lock.
int TakeLimit(const ReceiverRecord& receiver, const ForwardTicket* ticket) {
  if (ticket == nullptr || !ticket->written)
    return receiver.pace;
  int wait = ticket->milliseconds < 0 || ticket->milliseconds > MaximumPace
                 ? MaximumPace
                 : ticket->milliseconds;
  return wait > receiver.pace ? wait : receiver.pace;
}

}  // namespace

Stored StoreInTurn(const ReachedObject& reached, const char* text,
                   size_t length, SharedCommandBlock* work, Front front,
                   const ContextSource* context, LeftUntaken untaken,
                   ForwardTicket* ticket) {
  unsigned char* view = static_cast<unsigned char*>(reached.view);
  LetComeToFront(ReadReceiverRecord(view, reached.length), front);
  LockHandle lock = OpenSharedLock(reached.handle);
  QueueLook look = FirstLookAtQueue(view, reached.length);
  bool inTurn = lock != nullptr &&
                WaitForSharedLockInTurn(lock, &look) == LockWait::Taken;
  // Read again in turn: a receiver that took the object over meanwhile has
  // written its own.
  ReceiverRecord receiver = ReadReceiverRecord(view, reached.length);
  Finding finding = FindReceiverInTurn(reached.handle, receiver, inTurn);
  bool acknowledged = inTurn && finding == Finding::Runs &&
                      (receiver.asks & AsksAcknowledgement) != 0;
  uint32_t start = acknowledged ? ClockMilliseconds() : 0;
  TakeEnd pending = acknowledged ? AwaitPendingTake(reached, receiver, start)
                                 : TakeEnd::Taken;
  if (pending == TakeEnd::Left)
    finding = Finding::Left;
  acknowledged = acknowledged && pending != TakeEnd::CannotWait;
  Stored stored = Stored::Untaken;
  uint32_t takesBefore = finding == Finding::Runs ? ReadTakes(view) : 0;
  // Only in turn: two forwards that wrote one area at once could leave a
  // mixture that reads as whole.
  if (finding != Finding::Left) {
    size_t area = context != nullptr && inTurn && finding == Finding::Runs
                      ? ContextAreaLength(receiver, reached.length)
                      : 0;
    if (area != 0)
      WriteForwardContext(view + ContextOffset, area,
                          NextSequence(ReadPublishedSequence(view)), *context);
    // Only once the command before is taken, and with it its ticket: the
    // receiver may be taking one whose pace ran out as this is written.
    if (ticket != nullptr && acknowledged && pending == TakeEnd::Taken &&
        TakesTicket(receiver, *ticket)) {
      WriteTicket(view, ticket->value,
                  NextSequence(ReadPublishedSequence(view)));
      ticket->written = true;
    }
    StoreCommand(view, text, length, work);
    stored = SharedViewLost(view) ? Stored::Lost : Stored::Landed;
    if (finding == Finding::Runs && (receiver.asks & AsksWake) != 0)
      WakeReceiver(view);
  }
  if (inTurn)
    EndLockWait(lock);
  if (stored != Stored::Landed || finding != Finding::Runs) {
    acknowledged = false;
  } else {
    // The lock is held until the receiver has taken the command, for its
    // pace at the most, in place of the spacing.
    TakeEnd take =
        acknowledged ? AwaitTake(reached, receiver, work->Sequence, takesBefore,
                                 start, TakeLimit(receiver, ticket))
                     : TakeEnd::CannotWait;
    acknowledged = take != TakeEnd::CannotWait;
    if (ticket != nullptr)
      ticket->waited = ClockMilliseconds() - start;
    // A receiver that closed or ended before it took the command leaves it
    // to none, but one that takes the object over; the library's send,
    // which says so, withdraws it from that one too.
    bool left =
        take == TakeEnd::Left ||
        (take == TakeEnd::CannotWait &&
         !TookCommand(view, receiver.asks, work->Sequence, takesBefore) &&
         StoredForLeft(reached, receiver, inTurn));
    if (left) {
      stored = Stored::Untaken;
      if (untaken == LeftUntaken::Withdrawn)
        WithdrawCommand(view, work->Sequence);
    }
  }
  UnmapSharedObject(reached.view, reached.length);
  if (inTurn)
    UnlockSharedObjectAfter(
        lock, acknowledged || finding == Finding::Left ? 0 : StoreInterval);
  else if (lock != nullptr)
    CloseSharedLock(lock);
  CloseSharedObject(reached.handle);
  return stored;
}

LockState SharedLockNow(const ReachedObject& reached) {
  LockHandle lock = OpenSharedLock(reached.handle);
  if (lock == nullptr)
    return LockState::Unknown;
  LockWait wait = WaitForSharedLock(lock, 0);
  if (wait == LockWait::Taken) {
    UnlockSharedObjectAfter(lock, 0);
    return LockState::Free;
  }
  CloseSharedLock(lock);
  return wait == LockWait::Held ? LockState::Held : LockState::Unknown;
}
