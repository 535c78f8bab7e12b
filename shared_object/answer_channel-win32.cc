// The answer's way on Windows: a place of the sender's own, a section
// and an event under its ticket's name, which go with the sender's
// handles; the sender waits on the event and on the receiver's process.

#include <windows.h>

#include <mutex>
#include <vector>

#include "answer.h"
#include "answer_channel.h"

namespace {

struct Waiting {
  HANDLE section;
  unsigned char* place;
  HANDLE answered;  // the event
  HANDLE receiver;  // its process
};

// `prefix` and `ticket` in 16 hex digits.
struct Name {
  char text[40];
};

Name NameOf(const char* prefix, uint64_t ticket) {
  Name name;
  char* at = name.text;
  while (*prefix != '\0')
    *at++ = *prefix++;
  for (int shift = 60; shift >= 0; shift -= 4)
    *at++ = "0123456789abcdef"[(ticket >> shift) & 15];
  *at = '\0';
  return name;
}

constexpr char PlacePrefix[] = "TarvSharedValueAnswer-";
constexpr char EventPrefix[] = "TarvSharedValueAnswered-";

// Unique among the session's running processes, which is all a name
// needs: this process, and its count. A name that is taken already, by a
// place that a receiver still holds of an ended process of the same id, or
// by a peer, is passed over.
uint64_t NewTicket() {
  static LONG counter;
  uint32_t count = static_cast<uint32_t>(InterlockedIncrement(&counter));
  return static_cast<uint64_t>(GetCurrentProcessId()) << 32 | count;
}

// The receiver's process, of the record's id. The send makes sure in turn
// that the receiver runs, started at the record's time, before it writes
// its ticket: so this is that process, as no id is used again while its
// process runs.
HANDLE OpenReceiverProcess(const ReceiverRecord& record) {
  return OpenProcess(SYNCHRONIZE, FALSE, record.processId);
}

// Copies a final answer from the place.
AnswerEnd Copy(const Waiting* waiting, unsigned char* buffer, size_t* length) {
  CopyMemory(buffer, waiting->place, AnswerSize);
  *length = AnswerSize;
  return AnswerEnd::Came;
}

bool Final(uint32_t state) {
  return state == AnswerGiven || state == AnswerNone;
}

}  // namespace

namespace {

// A sender's place as the receiver holds it, from the take to the answer.
struct Held {
  uint64_t ticket;
  HANDLE section;
  unsigned char* place;
  HANDLE answered;
  HANDLE sender;  // its process
};

// Places are held from when the caller learns of their tickets, so that
// an answer costs little more than the event's set, and let go once the
// sender is on its way.
struct Channel {
  std::vector<Held> held;
};

void LetGo(const Held& held) {
  if (held.place != nullptr)
    UnmapViewOfFile(held.place);
  if (held.section != nullptr)
    CloseHandle(held.section);
  if (held.answered != nullptr)
    CloseHandle(held.answered);
  if (held.sender != nullptr)
    CloseHandle(held.sender);
}

// The place of `ticket`'s sender, where it still waits: its section, at
// least AnswerSize bytes, its event, and its process, of the id in the
// ticket's high word, which runs as long as the place is there.
bool Hold(uint64_t ticket, Held* held) {
  *held = {ticket, nullptr, nullptr, nullptr, nullptr};
  Name place = NameOf(PlacePrefix, ticket);
  Name event = NameOf(EventPrefix, ticket);
  held->section = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, place.text);
  if (held->section != nullptr)
    held->place = static_cast<unsigned char*>(
        MapViewOfFile(held->section, FILE_MAP_ALL_ACCESS, 0, 0, AnswerSize));
  // A section smaller than AnswerSize gives no view.
  if (held->place != nullptr) {
    held->answered = OpenEventA(EVENT_MODIFY_STATE, FALSE, event.text);
    held->sender =
        OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(ticket >> 32));
  }
  if (held->answered != nullptr && held->sender != nullptr)
    return true;
  LetGo(*held);
  return false;
}

}  // namespace

AnswerChannel OpenAnswerChannel(uint64_t* name) {
  *name = 0;
  return new Channel;
}

void TakeInRequests(AnswerChannel) {}

void HoldAnswerWay(AnswerChannel handle, uint64_t ticket) {
  Channel* channel = static_cast<Channel*>(handle);
  for (const Held& held : channel->held) {
    if (held.ticket == ticket)
      return;
  }
  Held held;
  if (Hold(ticket, &held))
    channel->held.push_back(held);
}

bool PutAnswer(AnswerChannel handle, uint64_t ticket,
               const unsigned char* answer, size_t length) {
  Channel* channel = static_cast<Channel*>(handle);
  HoldAnswerWay(handle, ticket);
  for (size_t i = 0; i < channel->held.size(); ++i) {
    Held held = channel->held[i];
    if (held.ticket != ticket)
      continue;
    channel->held[i] = channel->held.back();
    channel->held.pop_back();
    // A sender that ended left its place to this handle alone; asked
    // before the answer, as one that has its answer may end at once.
    bool put = length <= AnswerSize && length >= AnswerWordsAt &&
               memcmp(held.place, answer, AnswerStateAt) == 0 &&
               WaitForSingleObject(held.sender, 0) == WAIT_TIMEOUT &&
               MoveAnswerState(held.place, AnswerWaiting, AnswerWriting);
    if (put) {
      CopyMemory(held.place + AnswerStatusAt, answer + AnswerStatusAt,
                 length - AnswerStatusAt);
      MoveAnswerState(held.place, AnswerWriting, AnswerStateOf(answer));
      SetEvent(held.answered);
    }
    LetGo(held);
    return put;
  }
  return false;
}

void CloseAnswerChannel(AnswerChannel handle) {
  Channel* channel = static_cast<Channel*>(handle);
  for (const Held& held : channel->held)
    LetGo(held);
  delete channel;
}

namespace {

void Release(Waiting* waiting) {
  UnmapViewOfFile(waiting->place);
  CloseHandle(waiting->section);
  CloseHandle(waiting->answered);
  CloseHandle(waiting->receiver);
  delete waiting;
}

// The place of a wait that was answered, kept until the next wait begins:
// each of its releases asks the system as much as the answer's set did,
// and would come between the answer and the sender's return.
std::mutex answeredLock;
Waiting* answeredBefore = nullptr;

}  // namespace

AnswerWait BeginAnswerWait(const ReceiverRecord& record, uint64_t* ticket) {
  Waiting* before;
  {
    std::lock_guard<std::mutex> hold(answeredLock);
    before = answeredBefore;
    answeredBefore = nullptr;
  }
  if (before != nullptr)
    Release(before);
  HANDLE receiver = OpenReceiverProcess(record);
  if (receiver == nullptr)
    return nullptr;
  for (int tries = 0; tries < 8; ++tries) {
    *ticket = NewTicket();
    Name place = NameOf(PlacePrefix, *ticket);
    HANDLE section =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                           static_cast<DWORD>(AnswerSize), place.text);
    if (section == nullptr)
      break;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
      CloseHandle(section);
      continue;
    }
    Name event = NameOf(EventPrefix, *ticket);
    HANDLE answered = CreateEventA(nullptr, FALSE, FALSE, event.text);
    bool own = answered != nullptr && GetLastError() != ERROR_ALREADY_EXISTS;
    unsigned char* view = static_cast<unsigned char*>(
        MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, AnswerSize));
    if (own && view != nullptr) {
      WriteAnswerPlace(view, *ticket);
      return new Waiting{section, view, answered, receiver};
    }
    if (view != nullptr)
      UnmapViewOfFile(view);
    if (answered != nullptr)
      CloseHandle(answered);
    CloseHandle(section);
  }
  CloseHandle(receiver);
  return nullptr;
}

AnswerEnd WaitForAnswer(AnswerWait handle, int milliseconds,
                        unsigned char* buffer, size_t* length) {
  Waiting* waiting = static_cast<Waiting*>(handle);
  HANDLE both[2] = {waiting->answered, waiting->receiver};
  DWORD start = GetTickCount();
  for (;;) {
    if (Final(AnswerStateOf(waiting->place)))
      return Copy(waiting, buffer, length);
    DWORD left = INFINITE;
    if (milliseconds >= 0) {
      DWORD waited = GetTickCount() - start;
      left = waited >= static_cast<DWORD>(milliseconds)
                 ? 0
                 : static_cast<DWORD>(milliseconds) - waited;
    }
    DWORD woken =
        left == 0 ? WAIT_TIMEOUT : WaitForMultipleObjects(2, both, FALSE, left);
    if (woken == WAIT_OBJECT_0)
      continue;
    if (woken == WAIT_OBJECT_0 + 1)
      return Final(AnswerStateOf(waiting->place))
                 ? Copy(waiting, buffer, length)
                 : AnswerEnd::ReceiverGone;
    // The time is up, unless the receiver writes the answer already: that
    // is waited for, as long as its process lives.
    if (MoveAnswerState(waiting->place, AnswerWaiting, AnswerGivenUp))
      return AnswerEnd::TimeUp;
    while (!Final(AnswerStateOf(waiting->place))) {
      if (WaitForSingleObject(waiting->receiver, 1) == WAIT_OBJECT_0)
        return Final(AnswerStateOf(waiting->place))
                   ? Copy(waiting, buffer, length)
                   : AnswerEnd::ReceiverGone;
    }
    return Copy(waiting, buffer, length);
  }
}

void EndAnswerWait(AnswerWait handle) {
  Waiting* waiting = static_cast<Waiting*>(handle);
  if (Final(AnswerStateOf(waiting->place))) {
    std::lock_guard<std::mutex> hold(answeredLock);
    if (answeredBefore == nullptr) {
      answeredBefore = waiting;
      return;
    }
  }
  Release(waiting);
}
