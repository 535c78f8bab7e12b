#ifndef TARVCMD_SHARED_OBJECT_ANSWER_CHANNEL_H_
#define TARVCMD_SHARED_OBJECT_ANSWER_CHANNEL_H_

// How an answer (answer.h) passes from the receiver that took a command to
// the sender that waits for it, which the library alone does, tarvcmd
// never. Each system supplies these in answer_channel-<system>.cc; the
// tests supply a fake. They only call the system, and keep what it gives
// them; every decision is the library's (answers.h).
//
// POSIX: the receiver listens on a socket of its own, SOCK_SEQPACKET at
// the abstract address "\0TarvSharedValueAnswers-" and its channel's name
// in 16 hex digits, a name drawn at random, which its record holds
// (AnswerChannelAt); a sender connects to it before its store and sends
// its request, and the answer comes back as one message. The system tells
// each side of the other's end: a connection that ends.
// Windows: each sender makes a place of its own, the section
// "TarvSharedValueAnswer-" and its ticket in 16 hex digits, AnswerSize
// bytes, with the event "TarvSharedValueAnswered-" and the same digits,
// in the session's namespace; the receiver writes the answer there and
// sets the event, and the sender waits on it and on the receiver's
// process.
// Either way only the object's user reaches the other side.

#include <stddef.h>
#include <stdint.h>

#include "receiver_record.h"

typedef void* AnswerChannel;  // a receiver's; null means none
typedef void* AnswerWait;     // a waiting sender's; null means none

// The receiver's.

// Opens the channel through which a receiver answers, and gives the name
// that its record holds in `*name`: POSIX the listening socket, under a
// name drawn at random; Windows nothing to open, a channel of name 0.
// Null where it cannot be had; the receiver then does not ask for answers.
AnswerChannel OpenAnswerChannel(uint64_t* name);

// Takes in what senders sent meanwhile: POSIX accepts each connection
// that waits, from a process of this user alone, and keeps it under the
// ticket of its request, and lets go of those whose senders have ended or
// given up; Windows: nothing, as each sender makes its place itself.
// Never waits.
void TakeInRequests(AnswerChannel channel);

// Holds the way to the sender of `ticket`, as the caller learns of it,
// so that its answer costs little more than its put: Windows opens that
// sender's place, its event and its process; POSIX keeps the connection
// already. Never waits.
void HoldAnswerWay(AnswerChannel channel, uint64_t ticket);

// Puts the `length` bytes of an answer (WriteAnswer: AnswerGiven, or
// AnswerNone where the receiver closes) to the sender of `ticket`, and
// lets that sender go: whether it reached a sender that still waits.
// POSIX: one message on the connection kept under the ticket, which it
// then closes; Windows: into the place held (HoldAnswerWay, had here
// where it was not), moved from AnswerWaiting to AnswerWriting, and sets
// its event, then asks whether the sender's process still runs, and lets
// the place go.
// Never waits for the sender.
bool PutAnswer(AnswerChannel channel, uint64_t ticket,
               const unsigned char* answer, size_t length);

// Closes the channel, and every connection it keeps, whose senders the
// system then tells that it ended.
void CloseAnswerChannel(AnswerChannel channel);

// The sender's.

// Begins a wait for the answer to a command, under a ticket drawn for it
// in `*ticket` (not 0), from the receiver that `record` names: POSIX
// connects to its channel, makes sure that the peer is the process the
// record names and runs as this user, and sends the request; Windows
// makes the place and its event, and opens the receiver's process, which
// must have started at the record's time, to wait on. Null where that
// cannot be had.
AnswerWait BeginAnswerWait(const ReceiverRecord& record, uint64_t* ticket);

enum class AnswerEnd : uint8_t {
  Came,          // in the buffer
  ReceiverGone,  // it closed or ended first
  TimeUp,        // and the place is given up
};

// Waits `milliseconds` at the most (-1: for ever) for the answer, and
// copies what came, AnswerSize bytes at the most, into `buffer`, its
// length in `*length`. POSIX: the message, or the connection's end;
// Windows: the event, or the end of the receiver's process. As the time
// runs out, Windows moves the place from AnswerWaiting to AnswerGivenUp,
// and where the receiver is writing it already waits for that.
AnswerEnd WaitForAnswer(AnswerWait wait, int milliseconds,
                        unsigned char* buffer, size_t* length);

// Lets go of all that BeginAnswerWait took: a later answer reaches nobody,
// and its receiver is told so. Windows lets an answered place go only at
// the next BeginAnswerWait, or the process's end, so that the answer's
// way back costs no more than the answer.
void EndAnswerWait(AnswerWait wait);

#endif  // TARVCMD_SHARED_OBJECT_ANSWER_CHANNEL_H_
