/*
 * Matches the small ticket numbers a receiver's caller sees with the 64-bit tickets that senders
 * draw, and carries answers between the two. Taking a command moves its sender's ticket out of the
 * shared object into the waiting map; answering it or closing the receiver takes it out again, so
 * an entry is used for one message at the most. On the sender's side, AwaitAnswer turns the
 * message that came, or the lack of one, into a status.
 */
#include "answers.h"

#include <string.h>

#include <vector>

#include "answer.h"
#include "receiver_record.h"

namespace {

unsigned char* Bytes(const HeldObject& held) {
  return static_cast<unsigned char*>(held.object.view);
}

std::vector<unsigned char> Message(uint64_t ticket, uint32_t state,
                                   int32_t status, const char* words,
                                   size_t length) {
  std::vector<unsigned char> message(AnswerWordsAt + length);
  WriteAnswer(message.data(), ticket, state, status,
              reinterpret_cast<const unsigned char*>(words), length);
  return message;
}

}  // namespace

void TakeAnswerTicket(const HeldObject& held, uint8_t sequence,
                      AnswerTickets* tickets) {
  // Reset before the early returns, so that a command without a ticket does not pass on the number
  // of the one before.
  tickets->last = 0;
  uint64_t ticket;
  if (held.answers == nullptr)
    return;
  if (!TakeTicket(Bytes(held), sequence, &ticket)) {
    if (TakeStoredOverTicket(Bytes(held), sequence, &ticket))
      tickets->storedOver.push_back(ticket);
    return;
  }
  tickets->last = tickets->next;
  // Goes from INT32_MAX back to 1, which avoids overflow and keeps 0 free to mean no ticket.
  tickets->next = tickets->next == INT32_MAX ? 1 : tickets->next + 1;
  tickets->waiting[tickets->last] = ticket;
}

void TakeInAnswerRequests(const HeldObject& held, AnswerTickets* tickets) {
  if (held.answers == nullptr)
    return;
  TakeInRequests(held.answers);
  for (uint64_t drawn : tickets->storedOver) {
    std::vector<unsigned char> message =
        Message(drawn, AnswerNone, 0, nullptr, 0);
    PutAnswer(held.answers, drawn, message.data(), message.size());
  }
  tickets->storedOver.clear();
}

int32_t GiveAnswerTicket(const HeldObject& held, const AnswerTickets& tickets) {
  // 0 is never a key, so nothing is held for a command without a ticket. An entry exists only
  // where held.answers was not null.
  auto last = tickets.waiting.find(tickets.last);
  if (last != tickets.waiting.end())
    HoldAnswerWay(held.answers, last->second);
  return tickets.last;
}

// A ticket given out before and no longer waiting was answered; one that
// was never given out is none of this receiver's.
TarvStatus GiveAnswer(const HeldObject& held, AnswerTickets* tickets,
                      int32_t ticket, int32_t status, const char* words,
                      size_t length) {
  auto waiting = tickets->waiting.find(ticket);
  // With next at 4, ticket 2 no longer waiting gives TarvAnswered, while 0 or 4 gives
  // TarvBadArgument.
  if (waiting == tickets->waiting.end())
    return ticket > 0 && ticket < tickets->next ? TarvAnswered
                                                : TarvBadArgument;
  // Checked before the erase, so the caller can still answer this ticket with fewer words.
  if (length > AnswerMaxWords)
    return TarvTooLong;
  uint64_t drawn = waiting->second;
  // Erased before the put: even an answer that does not reach its sender uses up the ticket. The
  // drawn value is copied first, as erasing ends the iterator.
  tickets->waiting.erase(waiting);
  // Its way was held as the command was taken.
  std::vector<unsigned char> message =
      Message(drawn, AnswerGiven, status, words, length);
  return PutAnswer(held.answers, drawn, message.data(), message.size())
             ? TarvOk
             : TarvSenderGone;
}

void LeaveUnanswered(const HeldObject& held, AnswerTickets* tickets) {
  if (held.answers == nullptr)
    return;
  TakeInRequests(held.answers);
  for (const auto& [ticket, drawn] : tickets->waiting) {
    std::vector<unsigned char> message =
        Message(drawn, AnswerNone, 0, nullptr, 0);
    PutAnswer(held.answers, drawn, message.data(), message.size());
  }
  tickets->waiting.clear();
}

TarvStatus AwaitAnswer(AnswerWait wait, uint64_t ticket, int milliseconds,
                       const AnswerTaken& taken) {
  // WaitForAnswer is told no capacity, so the buffer has the full AnswerSize.
  std::vector<unsigned char> buffer(AnswerSize);
  size_t length = 0;
  switch (WaitForAnswer(wait, milliseconds, buffer.data(), &length)) {
    case AnswerEnd::TimeUp:
      return TarvNothingNew;
    case AnswerEnd::ReceiverGone:
      return TarvUnanswered;
    case AnswerEnd::Came:
      break;
  }
  Answer answer;
  if (!ReadAnswer(buffer.data(), length, ticket, &answer) ||
      answer.state != AnswerGiven)
    return TarvUnanswered;
  if (taken.status != nullptr)
    *taken.status = answer.status;
  if (taken.words != nullptr) {
    // Capacity must be at least 1 here, or the subtraction wraps. With 16 and an answer of 100
    // bytes, 15 are copied, and the length given is still 100, which shows the caller the cut.
    size_t room = static_cast<size_t>(taken.capacity) - 1;
    size_t cut = answer.length < room ? answer.length : room;
    memcpy(taken.words, answer.words, cut);
    taken.words[cut] = '\0';
  }
  if (taken.length != nullptr)
    *taken.length = static_cast<int32_t>(answer.length);
  return TarvOk;
}
