#include "answer.h"

#include <string.h>

#include "block_publication.h"

namespace {

uint64_t TicketAt(const unsigned char* in) {
  uint64_t ticket;
  memcpy(&ticket, in + AnswerTicketAt, sizeof ticket);
  return ticket;
}

uint32_t WordAt(const unsigned char* in, size_t at) {
  uint32_t word;
  memcpy(&word, in + at, sizeof word);
  return word;
}

}  // namespace

size_t WriteAnswer(unsigned char* out, uint64_t ticket, uint32_t state,
                   int32_t status, const unsigned char* words, size_t length) {
  memcpy(out + AnswerMagicAt, AnswerMagic, sizeof AnswerMagic);
  memcpy(out + AnswerTicketAt, &ticket, sizeof ticket);
  uint32_t fields[3] = {static_cast<uint32_t>(status),
                        static_cast<uint32_t>(length), 0};
  memcpy(out + AnswerStatusAt, fields, sizeof fields);
  if (length != 0)
    memcpy(out + AnswerWordsAt, words, length);
  PublishWord(out, AnswerStateAt, state);
  return AnswerWordsAt + length;
}

void WriteAnswerPlace(unsigned char* out, uint64_t ticket) {
  WriteAnswer(out, ticket, AnswerWaiting, 0, nullptr, 0);
}

// The state first: written last, it tells that the rest is in place.
bool ReadAnswer(const unsigned char* in, size_t length, uint64_t ticket,
                Answer* answer) {
  if (length < AnswerWordsAt)
    return false;
  uint32_t state = ReadPublishedWord(in, AnswerStateAt);
  if ((state != AnswerGiven && state != AnswerNone) ||
      memcmp(in + AnswerMagicAt, AnswerMagic, sizeof AnswerMagic) != 0 ||
      TicketAt(in) != ticket)
    return false;
  uint32_t words = WordAt(in, AnswerLengthAt);
  if (words > AnswerMaxWords || words > length - AnswerWordsAt)
    return false;
  answer->state = state;
  answer->status = static_cast<int32_t>(WordAt(in, AnswerStatusAt));
  answer->words = in + AnswerWordsAt;
  answer->length = words;
  return true;
}

bool MoveAnswerState(unsigned char* place, uint32_t from, uint32_t to) {
  return ExchangePublishedWord(place, AnswerStateAt, from, to);
}

uint32_t AnswerStateOf(const unsigned char* place) {
  return ReadPublishedWord(place, AnswerStateAt);
}

void WriteRequest(unsigned char* out, uint64_t ticket) {
  memcpy(out, RequestMagic, sizeof RequestMagic);
  memcpy(out + 8, &ticket, sizeof ticket);
}

bool ReadRequest(const unsigned char* in, size_t length, uint64_t* ticket) {
  if (length != AnswerRequestSize ||
      memcmp(in, RequestMagic, sizeof RequestMagic) != 0)
    return false;
  memcpy(ticket, in + 8, sizeof *ticket);
  return true;
}
