#ifndef TARVCMD_OBJECT_LAYOUT_ANSWER_H_
#define TARVCMD_OBJECT_LAYOUT_ANSWER_H_

// A receiver's answer to a command whose sender waits for it: a status
// and words. A sender that waits gives its command a ticket, which it
// writes into the record beside its store (receiver_record.h); the
// receiver that takes the command answers that ticket. What passes is an
// answer, laid out as below, and before it, on POSIX, the sender's
// request; on POSIX each goes as one message over a socket of the
// receiver's, on Windows the answer goes into a section of the sender's
// own, its place (answer_channel.h). Words and lengths are 32 bits, the
// ticket 64, in the machine's own byte order.
//
// An answer, from its start:
//   0   Magic   8 bytes "TarvAnsw"
//   8   Ticket  the ticket it answers
//   16  State   AnswerWaiting, AnswerWriting, AnswerGiven, AnswerNone or
//               AnswerGivenUp (the last three final)
//   20  Status  the receiver's status for the command
//   24  Length  bytes of the words that follow
//   28  zeros
//   32  Words   Length bytes, AnswerMaxWords at the most
//
// A request, a sender's on POSIX, which it sends as it connects:
//   0   Magic   8 bytes "TarvAsks"
//   8   Ticket  the ticket its command goes with
//
// Whatever bytes a peer writes, a reader takes nothing past the bound it
// is given and no words longer than AnswerMaxWords.

#include <stddef.h>
#include <stdint.h>

constexpr size_t AnswerMaxWords = 65536;
constexpr size_t AnswerMagicAt = 0, AnswerTicketAt = 8, AnswerStateAt = 16,
                 AnswerStatusAt = 20, AnswerLengthAt = 24, AnswerWordsAt = 32;
constexpr size_t AnswerSize = AnswerWordsAt + AnswerMaxWords;
constexpr size_t AnswerRequestSize = 16;

constexpr char AnswerMagic[8] = {'T', 'a', 'r', 'v', 'A', 'n', 's', 'w'};
constexpr char RequestMagic[8] = {'T', 'a', 'r', 'v', 'A', 's', 'k', 's'};

// Where an answer stands.
enum : uint32_t {
  AnswerWaiting = 1,  // the sender waits; nothing written yet
  AnswerWriting = 2,  // the receiver writes it
  AnswerGiven = 3,    // written whole
  AnswerNone = 4,     // the receiver closed without answering
  AnswerGivenUp = 5,  // the sender waits no longer
};

struct Answer {
  uint32_t state = 0;
  int32_t status = 0;
  const unsigned char* words = nullptr;  // within the bytes read
  size_t length = 0;
};

// Writes an answer to `ticket` in `state`, with `status` and the `length`
// bytes of `words`, at `out`, which holds AnswerWordsAt + `length` bytes;
// returns the bytes written. The state goes last, with release order, so
// that a reader that sees it final finds the rest in place.
size_t WriteAnswer(unsigned char* out, uint64_t ticket, uint32_t state,
                   int32_t status, const unsigned char* words, size_t length);

// Writes the header of a place that waits for an answer to `ticket`.
void WriteAnswerPlace(unsigned char* out, uint64_t ticket);

// Reads the answer to `ticket` in the `length` bytes at `in`: false where
// they are not one, or not a final one, or its words run past them or
// past AnswerMaxWords. The words point into `in`.
bool ReadAnswer(const unsigned char* in, size_t length, uint64_t ticket,
                Answer* answer);

// Moves the place at `place` from state `from` to `to`, as one step:
// whether it was `from`. Of a receiver that answers and a sender that
// gives up at once, one does.
bool MoveAnswerState(unsigned char* place, uint32_t from, uint32_t to);

// The state of the place at `place`, with acquire order.
uint32_t AnswerStateOf(const unsigned char* place);

// A request for an answer to `ticket`, at `out`, AnswerRequestSize bytes.
void WriteRequest(unsigned char* out, uint64_t ticket);

// The ticket of the request in the `length` bytes at `in`; false where
// they are not one.
bool ReadRequest(const unsigned char* in, size_t length, uint64_t* ticket);

#endif  // TARVCMD_OBJECT_LAYOUT_ANSWER_H_
