#include "receiver.h"

#include "block_publication.h"
#include "forward_context.h"
#include "library_platform.h"
#include "receiver_record.h"
#include "shared_command_block.h"
#include "shared_lock.h"
#include "shared_object.h"

namespace {

unsigned char* Bytes(const ReachedObject& object) {
  return static_cast<unsigned char*>(object.view);
}

// Writes the record of this process into `object`, which it holds the
// sign of, asking for what its signals allow. `taken` and `takes` go on
// from the object as it was had: what the receiver before took, or none
// in a new object.
void Declare(const ReceiverOptions& options, const ReachedObject& object,
             uint8_t taken, uint32_t takes, HeldObject* made) {
  made->object = object;
  made->declared = true;
  made->signals = OpenReceiverSignals();
  ReceiverRecord record;
  record.asks = CountsTakes;
  if (made->signals.wake != nullptr)
    record.asks |= AsksWake;
  if (made->signals.taken != nullptr)
    record.asks |= AsksAcknowledgement;
  if (options.front)
    record.asks |= AsksFront;
  // An object taken over may be an older receiver's, with no room for
  // the area, or less than a new one makes.
  if (options.context &&
      object.length >= ContextOffset + MinimumContextLength) {
    record.asks |= AsksContext;
    size_t room = object.length - ContextOffset;
    record.contextLength = static_cast<uint32_t>(
        room < DefaultContextLength ? room : DefaultContextLength);
  }
  made->contextLength = record.contextLength;
  // A ticket is taken only while its forward holds the lock, until the
  // take: from a receiver that acknowledges alone.
  if (options.answers && made->signals.taken != nullptr)
    made->answers = OpenAnswerChannel(&record.answerChannel);
  if (made->answers != nullptr)
    record.asks |= AsksAnswer;
  record.processId = ThisProcessId();
  record.processStart = ThisProcessStart();
  record.pace = options.pace;
  record.taken = taken;
  record.takes = takes;
  WriteReceiverRecord(Bytes(object), record);
  made->acknowledges = (record.asks & AsksAcknowledgement) != 0;
  made->lookInterval = options.wakesAlone && made->signals.wake != nullptr
                           ? WakesAloneLookInterval
                           : LookInterval;
}

enum class TakeOver {
  Taken,
  Refused,
  Again,    // the name was removed meanwhile: room for a new object
  Closing,  // its receiver has closed, and lets its sign go soon; or a
            // claim may be at work on it
};

// Whether a receiver may take over the object with `record`: one whose
// receiver has closed or no longer runs, or one claimed that may have
// been left so by a claimant that ended. Never an undeclared one, which
// may be a real receiver's.
bool MayTakeOver(ObjectHandle handle, const ReceiverRecord& record) {
  return record.claimed || ReceiverLeft(handle, record);
}

// Claims the record of the `left` object, read as `record` once the lock
// was waited for, which `inTurn` says was had. Every claimant holds the
// lock and the sign while it claims, so a claim found with both had was
// left by one that ended.
TakeOver ClaimLeftRecord(const ObjectPlace& place, const ReachedObject& left,
                         const ReceiverRecord& record, bool inTurn) {
  if (!MayTakeOver(left.handle, record))
    return TakeOver::Refused;
  bool closed = record.whole && record.processId == 0;
  if (!HoldReceiverSign(left.handle))
    return closed || record.claimed ? TakeOver::Closing : TakeOver::Refused;
  if (record.claimed && !inTurn)
    return TakeOver::Closing;
  if (!NameStandsFor(place, left.handle))
    return TakeOver::Again;
  return ClaimReceiverRecord(Bytes(left), record) ? TakeOver::Taken
                                                  : TakeOver::Refused;
}

// The object under the name is another's; it is taken over only when it
// is ours to write, its record says that a receiver made it, and that one
// has closed or no longer runs. The claim is made in turn with the
// forwards, so that none stores or withdraws a command for the receiver
// before meanwhile.
TakeOver TakeOverLeftObject(const ReceiverOptions& options, HeldObject* made,
                            int* systemError) {
  ReachedObject left;
  ObjectReport report;
  if (!ReachSharedObjectAt(made->place, ObjectAccess::ReadWrite, &left,
                           &report)) {
    *systemError = report.systemError;
    return report.problem == ObjectProblem::Missing ? TakeOver::Again
                                                    : TakeOver::Refused;
  }
  // What may not be taken over is refused at once, without a wait.
  if (!MayTakeOver(left.handle, report.receiver)) {
    ReleaseSharedObject(left);
    return TakeOver::Refused;
  }
  LockHandle lock = OpenSharedLock(left.handle);
  bool inTurn = lock != nullptr &&
                WaitForSharedLock(lock, LockWaitLimit) == LockWait::Taken;
  TakeOver taken = ClaimLeftRecord(
      made->place, left, ReadReceiverRecord(Bytes(left), left.length), inTurn);
  if (taken == TakeOver::Taken) {
    // What was stored after the last take, for the one before, is this
    // one's to take; what a forward withdrew is not. Read once the claim
    // is made, as nothing is withdrawn after it.
    uint8_t last = ReadTaken(Bytes(left));
    Declare(options, left, last, ReadTakes(Bytes(left)), made);
    made->lastTaken = last;
  }
  if (inTurn)
    UnlockSharedObjectAfter(lock, 0);
  else if (lock != nullptr)
    CloseSharedLock(lock);
  if (taken != TakeOver::Taken)
    ReleaseSharedObject(left);
  return taken;
}

// A new object, whole before any forward stores into it: its record is
// written before it is given its name, or, where its name comes with it,
// while the receiver holds the lock that a forward takes before it reads
// the record in turn. A new object is zeros, so it starts from Taken 0. A
// receiver that cannot hold its sign stays undeclared: forwarders would
// take it for gone.
Creation MakeNewObject(const ReceiverOptions& options, size_t size,
                       HeldObject* made, int* systemError) {
  LockHandle lock = OpenSharedLock(nullptr);
  bool held = lock != nullptr &&
              WaitForSharedLock(lock, LockWaitLimit) == LockWait::Taken;
  ReachedObject object;
  Creation creation =
      CreateSharedObject(made->place, size, &object, systemError);
  if (creation == Creation::Created) {
    bool declared = options.declare && HoldReceiverSign(object.handle);
    if (declared)
      Declare(options, object, 0, 0, made);
    creation = NameSharedObject(made->place, object, systemError);
    if (creation == Creation::Created) {
      made->object = object;
    } else if (declared) {
      CloseReceiverSignals(made->signals);
      if (made->answers != nullptr)
        CloseAnswerChannel(made->answers);
      ObjectPlace place = made->place;
      *made = HeldObject();
      made->place = place;
    }
  }
  if (held)
    UnlockSharedObjectAfter(lock, 0);
  else if (lock != nullptr)
    CloseSharedLock(lock);
  return creation;
}

}  // namespace

Creation MakeReceiver(const ReceiverOptions& options, HeldObject* made,
                      int* systemError) {
  *made = HeldObject();
  // Where the user has a runtime folder, the shared name is not looked at:
  // another user's object there stops no one.
  FindObjectPlace(&made->place);
  size_t size = !options.declare  ? BlockSize
                : options.context ? ContextOffset + DefaultContextLength
                                  : DeclaredObjectSize;
  int64_t deadline = Milliseconds() + CloseWaitLimit;
  for (;;) {
    Creation creation = MakeNewObject(options, size, made, systemError);
    if (creation != Creation::Exists || !options.declare)
      return creation;
    TakeOver taken = TakeOverLeftObject(options, made, systemError);
    if (taken == TakeOver::Taken)
      return Creation::Created;
    if (taken == TakeOver::Refused || Milliseconds() >= deadline)
      return Creation::Exists;
    Pause(CloseLookInterval);
  }
}

// A forward that waits for a take is woken, so that it is told at once
// that nobody will take its command.
void CloseReceiver(const HeldObject& receiver) {
  if (receiver.declared) {
    LeaveReceiverRecord(Bytes(receiver.object), ThisProcessId());
    if (receiver.acknowledges)
      SignalTaken(receiver.signals, Bytes(receiver.object));
  }
  RemoveSharedObject(receiver.place, receiver.object);
  if (receiver.declared)
    CloseReceiverSignals(receiver.signals);
  if (receiver.answers != nullptr)
    CloseAnswerChannel(receiver.answers);
}

// Every take is published, so that a receiver that takes the object over
// begins after it; it is signalled to a forward only where one waits.
void AcknowledgeTake(const HeldObject& receiver, uint8_t sequence) {
  if (!receiver.declared)
    return;
  PublishTake(Bytes(receiver.object), sequence);
  if (receiver.acknowledges)
    SignalTaken(receiver.signals, Bytes(receiver.object));
}
