#include "receiver.h"

#include "block_publication.h"
#include "forward_context.h"
#include "receiver_record.h"
#include "shared_command_block.h"
#include "shared_object.h"

namespace {

unsigned char* Bytes(const ReachedObject& object) {
  return static_cast<unsigned char*>(object.view);
}

// Writes the record of this process into `object`, which it holds the
// sign of, asking for what its signals allow.
void Declare(const ReceiverOptions& options, const ReachedObject& object,
             HeldObject* made) {
  made->object = object;
  made->declared = true;
  made->signals = OpenReceiverSignals();
  ReceiverRecord record;
  record.asks = 0;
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
  WriteReceiverRecord(Bytes(object), record,
                      ReadPublishedSequence(Bytes(object)));
  made->acknowledges = (record.asks & AsksAcknowledgement) != 0;
  made->lookInterval = options.wakesAlone && made->signals.wake != nullptr
                           ? WakesAloneLookInterval
                           : LookInterval;
}

enum class TakeOver { Taken, Refused, NameMoved };

// The object under the name is another's; it is taken over only when it
// is ours to write, its record says that a receiver made it, and that one
// has closed or no longer runs.
TakeOver TakeOverLeftObject(const ReceiverOptions& options, HeldObject* made,
                            int* systemError) {
  ReachedObject left;
  ObjectReport report;
  if (!ReachSharedObject(ObjectAccess::ReadWrite, &left, &report)) {
    *systemError = report.systemError;
    return TakeOver::Refused;
  }
  const ReceiverRecord& record = report.receiver;
  bool gone = record.whole &&
              (record.processId == 0 || !ReceiverRuns(left.handle, record));
  TakeOver taken = TakeOver::Refused;
  if (!gone || !HoldReceiverSign(left.handle))
    taken = TakeOver::Refused;
  else if (!NameStandsFor(left.handle))
    taken = TakeOver::NameMoved;
  else if (ClaimReceiverRecord(Bytes(left), record.processId, ThisProcessId()))
    taken = TakeOver::Taken;
  if (taken != TakeOver::Taken) {
    ReleaseSharedObject(left);
    return taken;
  }
  Declare(options, left, made);
  return TakeOver::Taken;
}

}  // namespace

Creation MakeReceiver(const ReceiverOptions& options, HeldObject* made,
                      int* systemError) {
  *made = HeldObject();
  size_t size = !options.declare  ? BlockSize
                : options.context ? ContextOffset + DefaultContextLength
                                  : DeclaredObjectSize;
  // An object removed between the look and the take-over makes room for
  // a new one: a few tries.
  for (int tries = 0; tries < 3; ++tries) {
    ReachedObject object;
    Creation creation = CreateSharedObject(size, &object, systemError);
    if (creation == Creation::Created) {
      // A system without the sign leaves forwarders no way to tell the
      // receiver gone, so they take it for running.
      if (options.declare) {
        HoldReceiverSign(object.handle);
        Declare(options, object, made);
      } else {
        made->object = object;
      }
      return Creation::Created;
    }
    if (creation == Creation::Failed || !options.declare)
      return creation;
    switch (TakeOverLeftObject(options, made, systemError)) {
      case TakeOver::Taken:
        return Creation::Created;
      case TakeOver::Refused:
        return Creation::Exists;
      case TakeOver::NameMoved:
        break;
    }
  }
  return Creation::Exists;
}

void CloseReceiver(const HeldObject& receiver) {
  if (receiver.declared)
    LeaveReceiverRecord(Bytes(receiver.object));
  RemoveSharedObject(receiver.object);
  if (receiver.declared)
    CloseReceiverSignals(receiver.signals);
}

void AcknowledgeTake(const HeldObject& receiver, uint8_t sequence) {
  if (!receiver.acknowledges)
    return;
  PublishTaken(Bytes(receiver.object), sequence);
  SignalTaken(receiver.signals, Bytes(receiver.object));
}
