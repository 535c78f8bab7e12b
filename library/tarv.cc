// The C API over the block's own code (command_block/), the one open path
// (shared_object/) and the receiver's reading and check (this folder).

#include "tarv.h"

#include <string.h>

#include <mutex>
#include <string>
#include <vector>

#include "check_report.h"
#include "command_reader.h"
#include "library_platform.h"
#include "object_platform.h"
#include "shared_command_block.h"
#include "shared_object.h"

static_assert(TARV_MAX_TEXT == MaxTextLength, "the header tells the block's");

namespace {

// The name is one, so a process holds one receiver and one watch: a slot
// each. A handle is its slot and the slot's generation, which every open
// advances, so that a closed handle is never taken for a later one.
enum Slot { ReceiverSlot, WatchSlot, SlotCount };

struct Held {
  bool open = false;
  uint32_t generation = 0;
  ReachedObject object;
  uint8_t last = 0;  // the sequence of the command last taken
};

Held held[SlotCount];

// Calls that reach the object, or open and close a slot, go one at a
// time: the system's part keeps one object open, and guards one view, at a
// time. Takes need only the slots. Always `reaching` first.
std::mutex reaching;
std::mutex slots;

thread_local int32_t systemError = 0;

TarvStatus Fail(TarvStatus status, int error = 0) {
  systemError = error;
  return status;
}

TarvStatus StatusOf(ObjectProblem problem) {
  switch (problem) {
    case ObjectProblem::None:
      return TarvOk;
    case ObjectProblem::Missing:
      return TarvNoReceiver;
    case ObjectProblem::OtherSession:
      return TarvOtherSession;
    case ObjectProblem::AccessDenied:
      return TarvAccessDenied;
    case ObjectProblem::Symlink:
      return TarvSymlink;
    case ObjectProblem::NotRegular:
      return TarvNotRegular;
    case ObjectProblem::OtherOwner:
      return TarvOtherOwner;
    case ObjectProblem::WritableByOthers:
      return TarvWritableByOthers;
    case ObjectProblem::TooSmall:
      return TarvTooSmall;
    case ObjectProblem::OpenFailed:
      return TarvOpenFailed;
    case ObjectProblem::MapFailed:
      return TarvMapFailed;
  }
  return TarvOpenFailed;
}

TarvHandle HandleOf(Slot slot) {
  return static_cast<TarvHandle>(held[slot].generation * SlotCount + slot);
}

// The slot that `handle` names while it is open, or null.
Held* Find(TarvHandle handle) {
  if (handle <= 0)
    return nullptr;
  Held& h = held[handle % SlotCount];
  if (!h.open || h.generation != static_cast<uint32_t>(handle / SlotCount))
    return nullptr;
  return &h;
}

void Open(Slot slot, const ReachedObject& object, TarvHandle* handle) {
  Held& h = held[slot];
  h.open = true;
  // Generations stay below 2^30, so handles stay positive.
  h.generation = h.generation % (1u << 30) + 1;
  h.object = object;
  h.last = CurrentSequence(static_cast<const unsigned char*>(object.view));
  *handle = HandleOf(slot);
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

// A watched view that was lost reads as zeros, and its object under a
// name that is gone will never be written again.
bool Lost(const Held& h) {
  return &h == &held[WatchSlot] &&
         (SharedViewLost() || SharedObjectGone(h.object.handle));
}

TarvStatus Take(TarvHandle handle, char* text, int32_t capacity,
                int32_t* length, int32_t* sequence, int32_t* missed) {
  std::lock_guard<std::mutex> hold(slots);
  Held* h = Find(handle);
  if (h == nullptr)
    return Fail(TarvBadHandle);
  if (Lost(*h))
    return Fail(TarvObjectLost);
  uint8_t previous = h->last;
  ReceivedCommand command;
  if (!ReadNewCommand(static_cast<const unsigned char*>(h->object.view),
                      &h->last, &command))
    return Fail(TarvNothingNew);
  if (Lost(*h))
    return Fail(TarvObjectLost);
  CopyCut(command.text, text, capacity, length);
  if (sequence != nullptr)
    *sequence = command.sequence;
  if (missed != nullptr)
    *missed = CommandsMissed(previous, command.sequence);
  return Fail(TarvOk);
}

}  // namespace

extern "C" {

TarvStatus TARV_CALL TarvCreateReceiver(TarvHandle* receiver) {
  if (receiver == nullptr)
    return Fail(TarvBadArgument);
  std::lock_guard<std::mutex> reach(reaching);
  std::lock_guard<std::mutex> hold(slots);
  if (held[ReceiverSlot].open)
    return Fail(TarvBusy);
  ReachedObject created;
  int error = 0;
  switch (CreateSharedObject(&created, &error)) {
    case Creation::Exists:
      return Fail(TarvExists, error);
    case Creation::Failed:
      return Fail(TarvCreateFailed, error);
    case Creation::Created:
      break;
  }
  Open(ReceiverSlot, created, receiver);
  return Fail(TarvOk);
}

TarvStatus TARV_CALL TarvWatchReceiver(TarvHandle* watch) {
  if (watch == nullptr)
    return Fail(TarvBadArgument);
  std::lock_guard<std::mutex> reach(reaching);
  std::lock_guard<std::mutex> hold(slots);
  if (held[WatchSlot].open)
    return Fail(TarvBusy);
  ReachedObject watched;
  ObjectReport report;
  if (!ReachSharedObject(ObjectAccess::ReadOnly, &watched, &report))
    return Fail(StatusOf(report.problem), report.systemError);
  Open(WatchSlot, watched, watch);
  return Fail(TarvOk);
}

TarvStatus TARV_CALL TarvClose(TarvHandle handle) {
  std::lock_guard<std::mutex> reach(reaching);
  std::lock_guard<std::mutex> hold(slots);
  Held* h = Find(handle);
  if (h == nullptr)
    return Fail(TarvBadHandle);
  if (h == &held[ReceiverSlot])
    RemoveSharedObject(h->object);
  else
    ReleaseSharedObject(h->object);
  h->open = false;
  h->object = ReachedObject();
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
  TarvStatus status = Take(handle, text, capacity, length, sequence, missed);
  if (status != TarvNothingNew || milliseconds == 0)
    return status;
  BeginFineTicks();
  while (status == TarvNothingNew && Milliseconds() < deadline) {
    Pause();
    status = Take(handle, text, capacity, length, sequence, missed);
  }
  EndFineTicks();
  return status;
}

TarvStatus TARV_CALL TarvSendCommand(const char* text) {
  if (text == nullptr)
    return Fail(TarvBadArgument);
  std::lock_guard<std::mutex> reach(reaching);
  if (held[WatchSlot].open)
    return Fail(TarvBusy);
  ReachedObject object;
  ObjectReport report;
  if (!ReachToStore(&object, &report))
    return Fail(StatusOf(report.problem), report.systemError);
  AllowAnyForeground();
  StoreInTurn(object, text, strnlen(text, MaxTextLength));
  return Fail(TarvOk);
}

TarvStatus TARV_CALL TarvCheckReceiver(char* words, int32_t capacity,
                                       int32_t* length) {
  if (words == nullptr || capacity <= 0)
    return Fail(TarvBadArgument);
  std::lock_guard<std::mutex> reach(reaching);
  if (held[WatchSlot].open)
    return Fail(TarvBusy);
  std::vector<std::string> lines;
  TarvStatus status = StatusOf(CheckSharedObject(&lines));
  std::string all;
  for (const std::string& line : lines)
    all += line + "\n";
  CopyCut(all, words, capacity, length);
  return Fail(status);
}

const char* TARV_CALL TarvStatusText(TarvStatus status) {
  static const char* const texts[] = {
      "done",
      "no new command",
      "no receiver is running: there is no shared object",
      "the receiver runs in another session",
      "the system refuses access to the shared object",
      "a symbolic link stands under the shared object's name",
      "the shared object is not a regular one",
      "the shared object belongs to another user",
      "the shared object is writable by group or others",
      "the shared object is shorter than the block",
      "the shared object cannot be opened",
      "the shared object cannot be mapped",
      "a shared object exists already, another receiver's or one left",
      "the shared object cannot be created",
      "the watched object shrank or went away",
      "a null pointer, an empty buffer or a negative timeout",
      "no such handle, or one already closed",
      "this process holds a receiver or a watch already",
  };
  if (status < 0 ||
      status >= static_cast<TarvStatus>(sizeof texts / sizeof texts[0]))
    return "unknown status";
  return texts[status];
}

int32_t TARV_CALL TarvSystemError(void) { return systemError; }

}  // extern "C"
