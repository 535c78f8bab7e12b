// A sender's reading of any bytes as an answer, and a receiver's of any
// bytes as a request, each in a buffer of exactly their size, so that the
// sanitizer sees any access beyond it; the answer's once more with the
// bytes followed by zeros to about the longest answer, so that a length
// over the most words comes within the bytes. What is read lies within
// the bytes, its words within AnswerMaxWords, and it reads back the same
// once written anew.

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "answer.h"
#include "check.h"

namespace {

uint32_t WordAt(const unsigned char* bytes, size_t at) {
  uint32_t word;
  memcpy(&word, bytes + at, sizeof word);
  return word;
}

// Reads the `size` bytes at `bytes` as an answer to `ticket`, and holds
// what it took to the layout: whether it took one.
bool ReadAndCheck(const unsigned char* bytes, size_t size, uint64_t ticket) {
  Answer answer;
  if (!ReadAnswer(bytes, size, ticket, &answer))
    return false;
  CHECK(size >= AnswerWordsAt);
  CHECK(memcmp(bytes + AnswerMagicAt, AnswerMagic, sizeof AnswerMagic) == 0);
  uint64_t own;
  memcpy(&own, bytes + AnswerTicketAt, sizeof own);
  CHECK(own == ticket);
  CHECK(answer.state == AnswerGiven || answer.state == AnswerNone);
  CHECK(answer.state == WordAt(bytes, AnswerStateAt));
  CHECK(static_cast<uint32_t>(answer.status) == WordAt(bytes, AnswerStatusAt));
  CHECK(answer.length == WordAt(bytes, AnswerLengthAt));
  CHECK(answer.length <= AnswerMaxWords);
  CHECK(answer.words == bytes + AnswerWordsAt);
  CHECK(answer.length <= size - AnswerWordsAt);

  std::vector<unsigned char> again(AnswerWordsAt + answer.length);
  CHECK(WriteAnswer(again.data(), ticket, answer.state, answer.status,
                    answer.words, answer.length) == again.size());
  Answer reread;
  CHECK(ReadAnswer(again.data(), again.size(), ticket, &reread));
  CHECK(reread.state == answer.state && reread.status == answer.status &&
        reread.length == answer.length &&
        memcmp(reread.words, answer.words, answer.length) == 0);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  unsigned char* exact = static_cast<unsigned char*>(malloc(size));
  if (size != 0)
    memcpy(exact, data, size);
  // The ticket the bytes name, so that the rest of them is read too.
  uint64_t ticket = 0;
  if (size >= AnswerTicketAt + sizeof ticket)
    memcpy(&ticket, data + AnswerTicketAt, sizeof ticket);
  if (ReadAndCheck(exact, size, ticket)) {
    Answer answer;
    CHECK(!ReadAnswer(exact, size, ticket ^ 1, &answer));
  }

  // One byte short of the longest answer, the longest, or one byte more.
  size_t padded = AnswerSize - 1 + (size != 0 ? data[size - 1] % 3 : 0);
  if (size < padded) {
    unsigned char* longer = static_cast<unsigned char*>(malloc(padded));
    memcpy(longer, exact, size);
    memset(longer + size, 0, padded - size);
    ReadAndCheck(longer, padded, ticket);
    free(longer);
  }

  uint64_t requested = 0;
  bool request = ReadRequest(exact, size, &requested);
  CHECK(request == (size == AnswerRequestSize &&
                    memcmp(data, RequestMagic, sizeof RequestMagic) == 0));
  if (request) {
    unsigned char again[AnswerRequestSize];
    WriteRequest(again, requested);
    CHECK(memcmp(again, data, sizeof again) == 0);
  }
  free(exact);
  return 0;
}
