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

Stored StoreInTurn(const ReachedObject& reached, const char* text,
                   size_t length, SharedCommandBlock* work, Front front,
                   const ContextSource* context) {
  unsigned char* view = static_cast<unsigned char*>(reached.view);
  // Before the wait, as the front may cost as much as a start does (user32
  // under Wine), which no other forward should wait for.
  ReceiverRecord receiver = ReadReceiverRecord(view, reached.length);
  bool declared = Declared(receiver);
  if (declared && (receiver.asks & AsksFront) != 0)
    AllowToFront(receiver.processId);
  else if (!declared && front == Front::AnyWhenUndeclared)
    AllowToFront(AnyProcess);
  LockHandle lock = OpenSharedLock(reached.handle);
  QueueLook look = FirstLookAtQueue(view, reached.length);
  bool taken = lock != nullptr &&
               WaitForSharedLockInTurn(lock, &look) == LockWait::Taken;
  // Read again in turn: a receiver that took the object over meanwhile has
  // written its own.
  receiver = ReadReceiverRecord(view, reached.length);
  declared = Declared(receiver);
  // A receiver that closed while this forward waited for its turn would
  // take nothing more: nothing is stored for it.
  bool closed = receiver.whole && receiver.processId == 0;
  uint32_t takesBefore = declared ? ReadTakes(view) : 0;
  size_t area = context != nullptr && !closed
                    ? ContextAreaLength(receiver, reached.length)
                    : 0;
  if (area != 0)
    WriteForwardContext(view + ContextOffset, area,
                        NextSequence(ReadPublishedSequence(view)), *context);
  Stored stored = Stored::Untaken;
  if (!closed) {
    StoreCommand(view, text, length, work);
    stored = SharedViewLost(view) ? Stored::Lost : Stored::Landed;
  }
  if (declared && (receiver.asks & AsksWake) != 0)
    WakeReceiver(view);
  if (taken)
    EndLockWait(lock);
  // The lock is held until the receiver has taken the command, for its
  // pace at the most, in place of the spacing; not for one that is gone.
  bool runs = declared && stored == Stored::Landed &&
              ReceiverRuns(reached.handle, receiver);
  bool acknowledged =
      taken && runs && (receiver.asks & AsksAcknowledgement) != 0;
  TakeWait take = TakeWait::CannotWait;
  if (acknowledged)
    take = WaitForTake(view, receiver.asks, work->Sequence, takesBefore,
                       receiver.pace);
  acknowledged = take != TakeWait::CannotWait;
  // A receiver that closed or ended before it took the command, while
  // this forward waited for the take or before it could, leaves it to
  // none; one that took the object over meanwhile takes it.
  if (declared && stored == Stored::Landed &&
      (take == TakeWait::TimeUp || !runs) &&
      !TookCommand(view, receiver.asks, work->Sequence, takesBefore) &&
      ReceiverLeft(reached.handle, ReadReceiverRecord(view, reached.length)))
    stored = Stored::Untaken;
  UnmapSharedObject(reached.view, reached.length);
  if (taken)
    UnlockSharedObjectAfter(lock, acknowledged || closed ? 0 : StoreInterval);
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
