// The C API: each call checks its arguments, goes to the portable code
// (the open path in shared_object/, the reading and the check in this
// folder) and gives its status.

#include "tarv.h"

#include <string.h>

#include <mutex>
#include <string>
#include <vector>

#include "answers.h"
#include "block_publication.h"
#include "check_report.h"
#include "command_reader.h"
#include "context_reading.h"
#include "forward_context.h"
#include "handle_table.h"
#include "join_arguments.h"
#include "library_platform.h"
#include "object_platform.h"
#include "receiver.h"
#include "receiver_record.h"
#include "send_arguments.h"
#include "shared_command_block.h"
#include "shared_object.h"
#include "statuses.h"

static_assert(TARV_MAX_TEXT == MaxTextLength, "the header tells the block's");

namespace {

// The handles, and what they hold. Taken only for the table and the
// views it holds, never across a wait: sends and checks, which hold
// objects of their own, take nothing.
HandleTable handles;
std::mutex table;

thread_local int32_t systemError = 0;

TarvStatus Fail(TarvStatus status, int error = 0) {
  systemError = error;
  return status;
}

// Copies `text` to the caller's buffer, cut to fit and ended with a zero.
void CopyCut(const std::string& text, char* out, int32_t capacity,
             int32_t* length) {
  size_t cut = text.size() < static_cast<size_t>(capacity - 1)
                   ? text.size()
                   : static_cast<size_t>(capacity - 1);
  memcpy(out, text.data(), cut);
  out[cut] = '\0';
  if (length != nullptr)
    *length = static_cast<int32_t>(text.size());
}

// A view that was lost reads as zeros, and an object whose name is gone
// will never be written again: a receiver's as much as a watched one.
bool Lost(const HeldObject& held) {
  return SharedViewLost(held.object.view) ||
         SharedObjectGone(held.object.handle);
}

// The context's area of a held object: the one that a receiver asked
// for, or the one that a watched receiver's record claims, within the
// view.
size_t ContextArea(const HeldObject& held) {
  if (held.declared)
    return held.contextLength;
  const unsigned char* view =
      static_cast<const unsigned char*>(held.object.view);
  return ContextAreaLength(ReadReceiverRecord(view, held.object.length),
                           held.object.length);
}

// Reads the context of the command of `sequence`, just taken, into
// `slot`; before the take is acknowledged, so that a forward that waits
// for the take writes no other meanwhile.
void TakeContext(HandleSlot* slot, uint8_t sequence) {
  slot->hasContext = false;
  size_t area = ContextArea(slot->held);
  if (area == 0)
    return;
  const unsigned char* view =
      static_cast<const unsigned char*>(slot->held.object.view);
  ForwardContext context;
  if (ReadForwardContext(view + ContextOffset, area, &context) &&
      ContextOfCommand(context, sequence, &slot->contextMemory)) {
    slot->context = std::move(context);
    slot->hasContext = true;
  }
}

// What a wait needs of its handle between two looks, taken while the
// table is held.
struct Waiting {
  HeldObject held;
  uint32_t seen = 0;  // the block's first word before the look
};

TarvStatus Take(TarvHandle handle, char* text, int32_t capacity,
                int32_t* length, int32_t* sequence, int32_t* missed,
                Waiting* waiting = nullptr) {
  std::lock_guard<std::mutex> hold(table);
  HandleSlot* slot = FindSlot(&handles, handle);
  if (slot == nullptr)
    return Fail(TarvBadHandle);
  const HeldObject& held = slot->held;
  const unsigned char* view =
      static_cast<const unsigned char*>(held.object.view);
  if (Lost(held))
    return Fail(TarvObjectLost);
  if (waiting != nullptr)
    *waiting = {held, ReadPublishedWord(view, 0)};
  uint8_t previous = slot->last;
  ReceivedCommand command;
  bool found = ReadNewCommand(view, &slot->last, &command);
  // The read itself may have found the object shrunk.
  if (Lost(held))
    return Fail(TarvObjectLost);
  if (!found)
    return Fail(TarvNothingNew);
  TakeContext(slot, command.sequence);
  TakeAnswerTicket(held, command.sequence, &slot->answers);
  AcknowledgeTake(held, command.sequence);
  TakeInAnswerRequests(held, &slot->answers);
  CopyCut(command.text, text, capacity, length);
  if (sequence != nullptr)
    *sequence = command.sequence;
  if (missed != nullptr)
    *missed = CommandsMissed(previous, command.sequence);
  return Fail(TarvOk);
}

// A watch follows from now on; a receiver from the object as it had it.
// A context there already belongs to a command before the handle's.
TarvHandle Fill(Slot slot, const HeldObject& held) {
  const unsigned char* view =
      static_cast<const unsigned char*>(held.object.view);
  TarvHandle handle = FillSlot(
      &handles, slot, held,
      slot == Slot::Receiver ? held.lastTaken : ReadPublishedSequence(view));
  if (ContextArea(held) != 0)
    handles.slots[static_cast<int>(slot)].contextMemory.passed =
        ReadPublishedWord(view + ContextOffset, ContextGenerationAt);
  return handle;
}

// Runs `give` on the context of the command that `handle` took last,
// with the table held, and gives its status, or why there is none.
template <typename Give>
TarvStatus GiveContext(TarvHandle handle, Give give) {
  std::lock_guard<std::mutex> hold(table);
  HandleSlot* slot = FindSlot(&handles, handle);
  if (slot == nullptr)
    return Fail(TarvBadHandle);
  if (!slot->hasContext)
    return Fail(TarvNoContext);
  return Fail(give(static_cast<const ForwardContext&>(slot->context)));
}

// What a send of an argument list gives JoinArguments and the context: the
// caller's arguments, on this thread, for each.
thread_local const char* const* sentText;
thread_local const char* const* sentContext;

size_t CopyString(const char* text, char* out, size_t capacity) {
  size_t length = strlen(text);
  memcpy(out, text, length < capacity ? length : capacity);
  return length;
}

size_t SentArgument(int index, char* out, size_t capacity) {
  return CopyString(sentText[index - 1], out, capacity);
}

const ContextSource SentContext = {
    nullptr, 0,
    [](const void*, int index, char* out, size_t capacity) {
      return CopyString(sentContext[index - 1], out, capacity);
    },
    [](const void*, char* out, size_t capacity) {
      return CopyWorkingDirectory(out, capacity);
    },
    [](const void*, char* out, size_t capacity, uint32_t* kind) {
      return CopyActivationToken(out, capacity, kind);
    }};

// What a send that waits asks for.
struct AnswerAsked {
  int milliseconds;  // -1: for ever
  AnswerTaken taken;
};

// Stores the `length` bytes of `text` as tarvcmd does, with the context
// from `context` (none where null), and where `asked`, waits for the
// answer.
TarvStatus Send(const char* text, size_t length, const ContextSource* context,
                const AnswerAsked* asked = nullptr) {
  ReachedObject object;
  ObjectReport report;
  if (!ReachToStore(&object, &report))
    return Fail(StatusOf(report.problem), report.systemError);
  // The wait begins before the store, so that the request is there by the
  // take.
  const ReceiverRecord& receiver = report.receiver;
  ForwardTicket ticket;
  AnswerWait wait = nullptr;
  if (asked != nullptr && Declared(receiver) &&
      (receiver.asks & AsksAnswer) != 0)
    wait = BeginAnswerWait(receiver, &ticket.value);
  ticket.processId = receiver.processId;
  ticket.processStart = receiver.processStart;
  ticket.channel = receiver.answerChannel;
  ticket.milliseconds = asked != nullptr ? asked->milliseconds : -1;
  // A receiver of this version makes its object in the runtime folder; an
  // undeclared one found under the shared name instead is an older
  // application's, or one that its receiver left behind.
  const ObjectPlace& place = report.place;
  bool sharedName =
      place.folder && !place.inFolder && !Declared(report.receiver);
  SharedCommandBlock work;
  Stored stored =
      StoreInTurn(object, text, length, &work, Front::AnyWhenUndeclared,
                  context, LeftUntaken::Withdrawn, wait ? &ticket : nullptr);
  TarvStatus status = stored == Stored::Lost      ? TarvObjectLost
                      : stored == Stored::Untaken ? TarvReceiverGone
                      : sharedName                ? TarvUnderSharedName
                                                  : TarvOk;
  if (asked != nullptr && status != TarvObjectLost &&
      status != TarvReceiverGone) {
    // A command not yet taken when the lock went may be taken later, with
    // its ticket: the answer is waited for all the same. A wait out of
    // time gives up at once, so that the receiver learns of it.
    if (!ticket.written)
      status = TarvNoAnswer;
    else
      status = AwaitAnswer(
          wait, ticket.value,
          asked->milliseconds < 0 ? -1
          : ticket.waited >= static_cast<uint32_t>(asked->milliseconds)
              ? 0
              : asked->milliseconds - static_cast<int>(ticket.waited),
          asked->taken);
  }
  if (wait != nullptr)
    EndAnswerWait(wait);
  return Fail(status);
}

// The options of TarvCreateReceiverWith, or false for ones it does not
// take.
bool ReadOptions(int32_t pace, int32_t options, ReceiverOptions* read) {
  constexpr int32_t Known = TarvNoFront | TarvWakesAlone | TarvUndeclared |
                            TarvWithoutContext | TarvWithoutAnswers;
  if (pace < 0 || (options & ~Known) != 0 ||
      ((options & TarvUndeclared) != 0 && options != TarvUndeclared))
    return false;
  read->declare = (options & TarvUndeclared) == 0;
  read->front = (options & TarvNoFront) == 0;
  read->context = (options & TarvWithoutContext) == 0;
  read->wakesAlone = (options & TarvWakesAlone) != 0;
  read->answers = (options & TarvWithoutAnswers) == 0;
  read->pace = pace == 0            ? DefaultPace
               : pace < MinimumPace ? MinimumPace
               : pace > MaximumPace ? MaximumPace
                                    : pace;
  return true;
}

}  // namespace

extern "C" {

TarvStatus TARV_CALL TarvCreateReceiver(TarvHandle* receiver) {
  return TarvCreateReceiverWith(receiver, 0, 0);
}

TarvStatus TARV_CALL TarvCreateReceiverWith(TarvHandle* receiver, int32_t pace,
                                            int32_t options) {
  ReceiverOptions read;
  if (receiver == nullptr || !ReadOptions(pace, options, &read))
    return Fail(TarvBadArgument);
  std::lock_guard<std::mutex> hold(table);
  if (handles.slots[static_cast<int>(Slot::Receiver)].open)
    return Fail(TarvBusy);
  HeldObject made;
  int error = 0;
  switch (MakeReceiver(read, &made, &error)) {
    case Creation::Exists:
      return Fail(TarvExists, error);
    case Creation::Failed:
      return Fail(TarvCreateFailed, error);
    case Creation::Created:
      break;
  }
  *receiver = Fill(Slot::Receiver, made);
  return Fail(TarvOk);
}

TarvStatus TARV_CALL TarvWatchReceiver(TarvHandle* watch) {
  if (watch == nullptr)
    return Fail(TarvBadArgument);
  std::lock_guard<std::mutex> hold(table);
  if (handles.slots[static_cast<int>(Slot::Watch)].open)
    return Fail(TarvBusy);
  HeldObject watched;
  ObjectReport report;
  if (!ReachSharedObject(ObjectAccess::ReadOnly, &watched.object, &report))
    return Fail(StatusOf(report.problem), report.systemError);
  *watch = Fill(Slot::Watch, watched);
  return Fail(TarvOk);
}

TarvStatus TARV_CALL TarvClose(TarvHandle handle) {
  std::lock_guard<std::mutex> hold(table);
  HandleSlot* slot = FindSlot(&handles, handle);
  if (slot == nullptr)
    return Fail(TarvBadHandle);
  if (SlotOf(handles, slot) == Slot::Receiver) {
    LeaveUnanswered(slot->held, &slot->answers);
    CloseReceiver(slot->held);
  } else
    ReleaseSharedObject(slot->held.object);
  EmptySlot(slot);
  return Fail(TarvOk);
}

TarvStatus TARV_CALL TarvTakeCommand(TarvHandle handle, char* text,
                                     int32_t capacity, int32_t* length,
                                     int32_t* sequence, int32_t* missed) {
  if (text == nullptr || capacity <= 0)
    return Fail(TarvBadArgument);
  return Take(handle, text, capacity, length, sequence, missed);
}

TarvStatus TARV_CALL TarvWaitForCommand(TarvHandle handle, int32_t milliseconds,
                                        char* text, int32_t capacity,
                                        int32_t* length, int32_t* sequence,
                                        int32_t* missed) {
  if (text == nullptr || capacity <= 0 || milliseconds < 0)
    return Fail(TarvBadArgument);
  int64_t deadline = Milliseconds() + milliseconds;
  for (;;) {
    Waiting waiting;
    TarvStatus status =
        Take(handle, text, capacity, length, sequence, missed, &waiting);
    int64_t left = deadline - Milliseconds();
    if (status != TarvNothingNew || left <= 0)
      return status;
    WaitForStore(waiting.held.signals,
                 static_cast<const unsigned char*>(waiting.held.object.view),
                 waiting.seen,
                 static_cast<int>(left < waiting.held.lookInterval
                                      ? left
                                      : waiting.held.lookInterval));
  }
}

TarvStatus TARV_CALL TarvSendCommand(const char* text) {
  if (text == nullptr)
    return Fail(TarvBadArgument);
  return Send(text, strnlen(text, MaxTextLength), nullptr);
}

TarvStatus TARV_CALL TarvSendArguments(int32_t count,
                                       const char* const* arguments) {
  if (count < 0 || (count > 0 && arguments == nullptr))
    return Fail(TarvBadArgument);
  for (int32_t i = 0; i < count; ++i) {
    if (arguments[i] == nullptr)
      return Fail(TarvBadArgument);
  }
  return SendArgumentList(count, arguments, arguments);
}

TarvStatus TARV_CALL TarvContextArgumentCount(TarvHandle handle,
                                              int32_t* count) {
  if (count == nullptr)
    return Fail(TarvBadArgument);
  return GiveContext(handle, [&](const ForwardContext& context) {
    *count = static_cast<int32_t>(context.arguments.size());
    return (context.flags & ContextArgumentsLeftOut) != 0 ? TarvLeftOut
                                                          : TarvOk;
  });
}

TarvStatus TARV_CALL TarvContextArgument(TarvHandle handle, int32_t index,
                                         char* text, int32_t capacity,
                                         int32_t* length) {
  if (text == nullptr || capacity <= 0 || index < 0)
    return Fail(TarvBadArgument);
  return GiveContext(handle, [&](const ForwardContext& context) {
    if ((context.flags & ContextArgumentsLeftOut) != 0)
      return TarvLeftOut;
    if (static_cast<size_t>(index) >= context.arguments.size())
      return TarvBadArgument;
    CopyCut(context.arguments[static_cast<size_t>(index)], text, capacity,
            length);
    return TarvOk;
  });
}

TarvStatus TARV_CALL TarvContextDirectory(TarvHandle handle, char* text,
                                          int32_t capacity, int32_t* length) {
  if (text == nullptr || capacity <= 0)
    return Fail(TarvBadArgument);
  return GiveContext(handle, [&](const ForwardContext& context) {
    if ((context.flags & ContextDirectoryUnnamed) != 0)
      return TarvUnnamedDirectory;
    if ((context.flags & ContextDirectoryLeftOut) != 0)
      return TarvLeftOut;
    CopyCut(context.directory, text, capacity, length);
    return TarvOk;
  });
}

TarvStatus TARV_CALL TarvContextToken(TarvHandle handle, char* text,
                                      int32_t capacity, int32_t* length,
                                      int32_t* kind) {
  if (text == nullptr || capacity <= 0)
    return Fail(TarvBadArgument);
  return GiveContext(handle, [&](const ForwardContext& context) {
    if (kind != nullptr)
      *kind = static_cast<int32_t>(context.tokenKind);
    if ((context.flags & ContextTokenLeftOut) != 0)
      return TarvLeftOut;
    CopyCut(context.token, text, capacity, length);
    return TarvOk;
  });
}

TarvStatus TARV_CALL TarvAnswerTicket(TarvHandle receiver, int32_t* ticket) {
  if (ticket == nullptr)
    return Fail(TarvBadArgument);
  std::lock_guard<std::mutex> hold(table);
  HandleSlot* slot = FindSlot(&handles, receiver);
  if (slot == nullptr || SlotOf(handles, slot) != Slot::Receiver)
    return Fail(TarvBadHandle);
  *ticket = GiveAnswerTicket(slot->held, slot->answers);
  return Fail(*ticket != 0 ? TarvOk : TarvNoAnswer);
}

TarvStatus TARV_CALL TarvAnswer(TarvHandle receiver, int32_t ticket,
                                int32_t status, const char* words,
                                int32_t length) {
  if (length < 0 || (words == nullptr && length != 0))
    return Fail(TarvBadArgument);
  std::lock_guard<std::mutex> hold(table);
  HandleSlot* slot = FindSlot(&handles, receiver);
  if (slot == nullptr || SlotOf(handles, slot) != Slot::Receiver)
    return Fail(TarvBadHandle);
  return Fail(GiveAnswer(slot->held, &slot->answers, ticket, status, words,
                         static_cast<size_t>(length)));
}

TarvStatus TARV_CALL TarvSendAndWait(int32_t count,
                                     const char* const* arguments,
                                     int32_t milliseconds, int32_t* status,
                                     char* words, int32_t capacity,
                                     int32_t* length) {
  if (count < 0 || (count > 0 && arguments == nullptr) || milliseconds < -1 ||
      capacity < 0 || (words != nullptr) != (capacity > 0))
    return Fail(TarvBadArgument);
  for (int32_t i = 0; i < count; ++i) {
    if (arguments[i] == nullptr)
      return Fail(TarvBadArgument);
  }
  AnswerTaken taken = {status, words, capacity, length};
  return SendAndWaitList(count, arguments, arguments, milliseconds, taken);
}

TarvStatus TARV_CALL TarvCheckReceiver(char* words, int32_t capacity,
                                       int32_t* length) {
  if (words == nullptr || capacity <= 0)
    return Fail(TarvBadArgument);
  std::vector<std::string> lines;
  TarvStatus status = StatusOf(CheckSharedObject(&lines));
  std::string all;
  for (const std::string& line : lines)
    all += line + "\n";
  CopyCut(all, words, capacity, length);
  return Fail(status);
}

const char* TARV_CALL TarvStatusText(TarvStatus status) {
  return StatusWords(status);
}

int32_t TARV_CALL TarvSystemError(void) { return systemError; }

}  // extern "C"

namespace {

TarvStatus SendList(int32_t count, const char* const* text,
                    const char* const* context, const AnswerAsked* asked) {
  if (count < 0)
    return Fail(TarvBadArgument);
  sentText = text;
  sentContext = context;
  char joined[MaxTextLength];
  size_t length = JoinArguments(count, SentArgument, joined, sizeof joined);
  ContextSource source = SentContext;
  source.argumentCount = count;
  return Send(joined, length, &source, asked);
}

}  // namespace

TarvStatus SendArgumentList(int32_t count, const char* const* text,
                            const char* const* context) {
  return SendList(count, text, context, nullptr);
}

TarvStatus SendAndWaitList(int32_t count, const char* const* text,
                           const char* const* context, int32_t milliseconds,
                           const AnswerTaken& taken) {
  if (count < 0)
    return Fail(TarvBadArgument);
  AnswerAsked asked = {milliseconds, taken};
  return SendList(count, text, context, &asked);
}
