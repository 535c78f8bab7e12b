#ifndef TARVCMD_OBJECT_LAYOUT_RECEIVER_RECORD_H_
#define TARVCMD_OBJECT_LAYOUT_RECEIVER_RECORD_H_

// How a receiver declares itself: it makes its object longer than the
// block and writes this record after it, and forwarders that find it do
// more for it. They wake it after their store, hold the lock until it has
// taken their command (its pace at the most) in place of the fixed
// spacing, and let it come to the front. A forwarder only reads the
// record, but for the library's send, which withdraws a command that its
// receiver left untaken (WithdrawCommand). An object without a whole
// record of this version, the real
// application's, is undeclared, and forwarders store into it as they
// always did.
//
// Each field is a 32-bit word (ProcessStart two) in the machine's own
// byte order, at its offset from the object's start:
//   3072  Magic         8 bytes "TarvRecv": its first word written last
//                       but one, its second last
//   3080  Version       1
//   3084  Asks          AsksWake | AsksAcknowledgement | AsksFront
//   3088  ProcessId     the receiver's; 0 once it has closed
//   3092  Pace          milliseconds that a forward may wait for a take
//   3096  ProcessStart  Windows: the process's creation time (FILETIME)
//   3104  Taken         the sequence of the command taken last
//   3108  Takes         how many commands it took, counted on across a
//                       takeover, for a receiver that asks CountsTakes
//   3112  AnswerChannel 8 bytes: POSIX, where its answers come from
//                       (answer_channel.h), for one that asks AsksAnswer
//   3120  Ticket        8 bytes: the ticket of a command whose sender
//                       waits for an answer (answer.h), written by that
//                       sender in turn before its store
//   3128  TicketSequence the Sequence that the ticket goes with, written
//                       after it; NoTicket for none
//   3132  ContextLength bytes of the context's area (forward_context.h), for
//                       a receiver that asks AsksContext
// Words are written and read through the publish/read pair
// (block_publication.h). A record of an older version holds zeros from
// 3112, and asks for no answer.
//
// The sequence alone cannot tell a forward whether the queue moves, nor
// whether its own command was taken: it wraps after 255 stores, which a
// receiver that takes each command at once allows in far less than a
// slice of the wait, and a Taken left from 255 stores before reads as the
// new one's. Takes moves with every take.

#include <stddef.h>
#include <stdint.h>

#include "shared_command_block.h"

constexpr size_t RecordOffset = 3072;
constexpr size_t RecordSize = 64;
constexpr size_t RecordEnd = RecordOffset + RecordSize;
// What a receiver that declares itself makes its object: a page.
constexpr size_t DeclaredObjectSize = 4096;
static_assert(RecordOffset >= BlockSize && RecordOffset % 8 == 0,
              "the record lies past the block, its words aligned");

constexpr char RecordMagic[8] = {'T', 'a', 'r', 'v', 'R', 'e', 'c', 'v'};
constexpr uint32_t RecordVersion = 1;
constexpr size_t MagicAt = RecordOffset, VersionAt = RecordOffset + 8,
                 AsksAt = RecordOffset + 12, ProcessIdAt = RecordOffset + 16,
                 PaceAt = RecordOffset + 20, ProcessStartAt = RecordOffset + 24,
                 TakenAt = RecordOffset + 32, TakesAt = RecordOffset + 36,
                 AnswerChannelAt = RecordOffset + 40,
                 TicketAt = RecordOffset + 48,
                 TicketSequenceAt = RecordOffset + 56,
                 ContextLengthAt = RecordEnd - 4;
constexpr uint32_t NoTicket = 0xFFFFFFFF;

// What a receiver asks of forwarders.
enum : uint32_t {
  AsksWake = 1,             // a wake after each store
  AsksAcknowledgement = 2,  // the lock held until it has taken the command
  AsksFront = 4,            // leave to come to the front
  CountsTakes = 8,          // its take is told by Takes moving, too
  AsksContext = 16,         // each forward's context, in its area
  AsksAnswer = 32,          // a ticket from each sender that waits for an
                            // answer, which it answers
};

// Milliseconds that a forward waits for a declared receiver to take its
// command, at the most: what it asks, within these bounds. The longest
// stays well inside LockWaitLimit, so that forwarders waiting for the lock
// see the sequence move, however slow the receiver.
constexpr int MinimumPace = 25, MaximumPace = 2000, DefaultPace = 1000;

struct ReceiverRecord {
  bool whole = false;  // the magic and the version are right
  // Magic's first word alone is cleared, as a receiver claims a record to
  // take the object over, until its own is written; or as one that
  // crashed in its claim left it. The other fields are the left record's,
  // or already the claimant's.
  bool claimed = false;
  uint32_t asks = 0;
  uint32_t processId = 0;
  uint64_t processStart = 0;
  int pace = 0;                // within MinimumPace and MaximumPace
  uint8_t taken = 0;           // the sequence that it took last
  uint32_t takes = 0;          // how many it took
  uint32_t contextLength = 0;  // as the record claims it
  uint64_t answerChannel = 0;
};

// Whether the record says that a receiver runs: forwarders do more only
// for one whose record says so.
inline bool Declared(const ReceiverRecord& record) {
  return record.whole && record.processId != 0;
}

// The record in the `length` bytes of the object at `view`; not whole
// where they do not hold one. Any bytes give a record that does no harm:
// a pace out of bounds is brought within them.
ReceiverRecord ReadReceiverRecord(const unsigned char* view, size_t length);

// Writes `record` at `view`: the magic last, its second word after its
// first, so that a reader never finds a record half written, and a
// record written into zeros never reads as claimed.
void WriteReceiverRecord(unsigned char* view, const ReceiverRecord& record);

// Takes the record at `view`, which read as `left`, from the receiver
// that left it, to write one's own over it (WriteReceiverRecord): its
// magic is cleared, so that until then forwarders take the object for
// undeclared and other receivers for none of theirs to take. Whether it
// did; of any that try at once, one does, and none takes a record that
// another took meanwhile, even if that one's magic is back. A record left
// `claimed` by a claimant that ended is taken as it is, where it still
// names the same process: only the caller can know that no claimant is
// at work, by holding the lock and the sign that every claimant holds.
bool ClaimReceiverRecord(unsigned char* view, const ReceiverRecord& left);

// A receiver that closes leaves its record to the next one: process 0,
// where it is still `processId`'s.
void LeaveReceiverRecord(unsigned char* view, uint32_t processId);

// Tells that the receiver took the command of `sequence`: Taken, then
// Takes one on.
void PublishTake(unsigned char* view, uint8_t sequence);

// Marks the command of `sequence`, which its receiver left untaken, as
// one that nobody takes: a receiver that takes the object over begins
// after Taken. Takes stays, as no receiver took it. Written by the
// forward that stored it, under the lock, which every claim takes too.
void WithdrawCommand(unsigned char* view, uint8_t sequence);
uint8_t ReadTaken(const unsigned char* view);

// A sender that waits for an answer gives its command `ticket` (not 0):
// it writes it, then the sequence that its store gives, in turn before
// the store.
void WriteTicket(unsigned char* view, uint64_t ticket, uint8_t sequence);

// Which command the record's ticket, of `ticketSequence`, goes with, as
// the receiver takes the command of `sequence`: that one; the next, whose
// sender writes it as its own forward is stored; none (NoTicket, or a
// ticket of 0); or one that was stored over before anyone took it, which
// no take will now give, so that its sender is told there is no answer.
enum class TicketOf { Taken, Next, None, StoredOver };
TicketOf TicketGoesWith(uint32_t ticketSequence, uint64_t ticket,
                        uint8_t sequence);

// The receiver, as it takes the command of `sequence`: the ticket that
// came with it, if any, which it clears, so that none goes with a later
// command. False for none: no ticket, or another command's.
bool TakeTicket(unsigned char* view, uint8_t sequence, uint64_t* ticket);

// After TakeTicket found none: the ticket of a command stored over, which
// it clears, as above. False where there is none.
bool TakeStoredOverTicket(unsigned char* view, uint8_t sequence,
                          uint64_t* ticket);
uint32_t ReadTakes(const unsigned char* view);

// The word of the record that tells a forward of a take, for a receiver
// that asks for `asks`: Takes for one that CountsTakes, as a waiter on
// Taken could miss a take that wrote the same value again; else Taken.
inline size_t TakeWordAt(uint32_t asks) {
  return (asks & CountsTakes) != 0 ? TakesAt : TakenAt;
}

// Whether the receiver has taken the command of `sequence`, stored when
// it had taken `takesBefore`: for one that CountsTakes (in `asks`), Takes
// has moved since as well, so that a Taken left from before is not taken
// for it.
bool TookCommand(const unsigned char* view, uint32_t asks, uint8_t sequence,
                 uint32_t takesBefore);

#endif  // TARVCMD_OBJECT_LAYOUT_RECEIVER_RECORD_H_
