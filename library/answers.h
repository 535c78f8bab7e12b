#ifndef TARVCMD_LIBRARY_ANSWERS_H_
#define TARVCMD_LIBRARY_ANSWERS_H_

// Answers (answer.h): the receiver's tickets, which it gives its caller
// for the commands whose senders wait, and answers once each; and the
// sender's wait for its answer.

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <vector>

#include "answer_channel.h"
#include "receiver.h"
#include "tarv.h"

// A receiver's tickets: the caller's, small numbers from 1 on, each for
// the ticket its sender drew.
struct AnswerTickets {
  int32_t last = 0;  // the ticket of the command taken last, or 0
  int32_t next = 1;
  std::map<int32_t, uint64_t> waiting;  // given out, and not yet answered
  // Of commands stored over before their take, to be told that no answer
  // comes once the senders' requests are taken in.
  std::vector<uint64_t> storedOver;
};

// As the receiver `held` takes the command of `sequence`: the ticket that
// its sender wrote, if any, becomes the caller's; one of a command stored
// over is kept to be told. Before the take is acknowledged, so that no
// other forward writes a ticket meanwhile.
void TakeAnswerTicket(const HeldObject& held, uint8_t sequence,
                      AnswerTickets* tickets);

// Once the take is acknowledged, so that no forward waits for it: what
// senders sent meanwhile is taken in, and the senders of commands stored
// over are told that no answer comes.
void TakeInAnswerRequests(const HeldObject& held, AnswerTickets* tickets);

// The caller's ticket of the command taken last, 0 for none, as
// TarvAnswerTicket gives it: the way to its sender is held from then on,
// so that the answer costs little.
int32_t GiveAnswerTicket(const HeldObject& held, const AnswerTickets& tickets);

// Answers `ticket` with `status` and the `length` bytes of `words`, as
// TarvAnswer tells.
TarvStatus GiveAnswer(const HeldObject& held, AnswerTickets* tickets,
                      int32_t ticket, int32_t status, const char* words,
                      size_t length);

// As the receiver closes: every sender that it did not answer is told so.
void LeaveUnanswered(const HeldObject& held, AnswerTickets* tickets);

// Where a send that waits puts what came.
struct AnswerTaken {
  int32_t* status;
  char* words;
  int32_t capacity;
  int32_t* length;
};

// Waits `milliseconds` at the most (-1: for ever) for the answer to
// `ticket` through `wait`, and gives it to `taken`: TarvOk, TarvUnanswered
// where the receiver closed or ended first, or sent what is no answer to
// it, TarvNothingNew where the time ran out.
TarvStatus AwaitAnswer(AnswerWait wait, uint64_t ticket, int milliseconds,
                       const AnswerTaken& taken);

#endif  // TARVCMD_LIBRARY_ANSWERS_H_
