#include "receiver.h"

#include "block_publication.h"
#include "forward_context.h"
#include "library_platform.h"
#include "receiver_record.h"
#include "shared_command_block.h"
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
  Closing,  // its receiver has closed, and lets its sign go soon
};

// The object under the name is another's; it is taken over only when it
// is ours to write, its record says that a receiver made it, and that one
// has closed or no longer runs.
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
  const ReceiverRecord& record = report.receiver;
  bool closed = record.whole && record.processId == 0;
  bool gone = ReceiverLeft(left.handle, record);
  TakeOver taken = TakeOver::Refused;
  if (!gone)
    taken = TakeOver::Refused;
  else if (!HoldReceiverSign(left.handle))
    taken = closed ? TakeOver::Closing : TakeOver::Refused;
  else if (!NameStandsFor(made->place, left.handle))
    taken = TakeOver::Again;
  else if (ClaimReceiverRecord(Bytes(left), record))
    taken = TakeOver::Taken;
  if (taken != TakeOver::Taken) {
    ReleaseSharedObject(left);
    return taken;
  }
  // What was stored after the last take, for the one before or while the
  // record was claimed, is this one's to take.
  Declare(options, left, record.taken, record.takes, made);
  made->lastTaken = record.taken;
  return TakeOver::Taken;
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
    ReachedObject object;
    Creation creation =
        CreateSharedObject(made->place, size, &object, systemError);
    if (creation == Creation::Created) {
      // A new object is zeros, so a command stored before the record is
      // there, into what forwarders take for an undeclared object, is
      // the first to take. A receiver that cannot hold its sign stays
      // undeclared: forwarders would take it for gone.
      if (options.declare && HoldReceiverSign(object.handle))
        Declare(options, object, 0, 0, made);
      else
        made->object = object;
      return Creation::Created;
    }
    if (creation == Creation::Failed || !options.declare)
      return creation;
    TakeOver taken = TakeOverLeftObject(options, made, systemError);
    if (taken == TakeOver::Taken)
      return Creation::Created;
    if (taken == TakeOver::Refused || Milliseconds() >= deadline)
      return Creation::Exists;
    Pause(CloseLookInterval);
  }
}

void CloseReceiver(const HeldObject& receiver) {
  if (receiver.declared)
    LeaveReceiverRecord(Bytes(receiver.object), ThisProcessId());
  RemoveSharedObject(receiver.place, receiver.object);
  if (receiver.declared)
    CloseReceiverSignals(receiver.signals);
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
