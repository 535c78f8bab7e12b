/*
 * Keeps a receiver's 64-byte record past the command block in a shared object, and settles who
 * owns it. One side writes the record, and readers judge it by magic and version before using its
 * fields. A takeover clears the magic's first word, checks whose record that was, then writes a
 * new record over it. While commands flow, a sender leaves a ticket before its store, and the
 * receiver collects it and publishes its take, which the sender detects from Taken and Takes. The
 * order of the word writes carries the protocol, so it must not be rearranged.
 */
#include "receiver_record.h"

#include <bit>

#include "block_publication.h"

namespace {

// The magic's `index`th word, as its bytes read in the machine's order.
constexpr uint32_t MagicWord(int index) {
  uint32_t word = 0;
  for (int i = 0; i < 4; ++i) {
    // The bytes are gathered so that storing the word natively lays them out in array order: for
    // index 0 on a little-endian machine, 'v' is shifted in first and 'T' last, giving 0x76726154.
    int byte = std::endian::native == std::endian::little ? 3 - i : i;
    word =
        word << 8 | static_cast<unsigned char>(RecordMagic[index * 4 + byte]);
  }
  return word;
}

}  // namespace

ReceiverRecord ReadReceiverRecord(const unsigned char* view, size_t length) {
  ReceiverRecord record;
  if (length < RecordEnd)
    return record;
  // The second word is tested before the first, so an area of zeros is rejected here and a cleared
  // first word below can only mean a claim.
  if (ReadPublishedWord(view, MagicAt + 4) != MagicWord(1) ||
      ReadPublishedWord(view, VersionAt) != RecordVersion)
    return record;
  uint32_t first = ReadPublishedWord(view, MagicAt);
  if (first != MagicWord(0) && first != 0)
    return record;
  record.whole = first != 0;
  record.claimed = first == 0;
  record.asks = ReadPublishedWord(view, AsksAt);
  record.processId = ReadPublishedWord(view, ProcessIdAt);
  // The low half is at the lower offset on either byte order; the high half is widened before the
  // shift, as shifting 32 bits by 32 is undefined.
  record.processStart =
      ReadPublishedWord(view, ProcessStartAt) |
      static_cast<uint64_t>(ReadPublishedWord(view, ProcessStartAt + 4)) << 32;
  record.taken = ReadTaken(view);
  record.takes = ReadTakes(view);
  record.contextLength = ReadPublishedWord(view, ContextLengthAt);
  record.answerChannel =
      ReadPublishedWord(view, AnswerChannelAt) |
      static_cast<uint64_t>(ReadPublishedWord(view, AnswerChannelAt + 4)) << 32;
  uint32_t pace = ReadPublishedWord(view, PaceAt);
  // Bounded while still unsigned: 0xFFFFFFFF becomes 2000, where casting first would give -1 and
  // then 25.
  record.pace = pace < MinimumPace   ? MinimumPace
                : pace > MaximumPace ? MaximumPace
                                     : static_cast<int>(pace);
  return record;
}

void WriteReceiverRecord(unsigned char* view, const ReceiverRecord& record) {
  PublishWord(view, VersionAt, RecordVersion);
  PublishWord(view, AsksAt, record.asks);
  PublishWord(view, PaceAt, static_cast<uint32_t>(record.pace));
  PublishWord(view, ProcessStartAt, static_cast<uint32_t>(record.processStart));
  PublishWord(view, ProcessStartAt + 4,
              static_cast<uint32_t>(record.processStart >> 32));
  PublishWord(view, TakenAt, record.taken);
  PublishWord(view, TakesAt, record.takes);
  PublishWord(view, AnswerChannelAt,
              static_cast<uint32_t>(record.answerChannel));
  PublishWord(view, AnswerChannelAt + 4,
              static_cast<uint32_t>(record.answerChannel >> 32));
  // Drops a ticket left for the previous receiver, whose sequence could otherwise match a command
  // of this one.
  PublishWord(view, TicketSequenceAt, NoTicket);
  PublishWord(view, TicketAt, 0);
  PublishWord(view, TicketAt + 4, 0);
  PublishWord(view, ContextLengthAt, record.contextLength);
  PublishWord(view, ProcessIdAt, record.processId);
  // Over a claimed record the second word still stands, so this write is the one that makes it
  // whole; the fields must all be in place by now.
  PublishWord(view, MagicAt, MagicWord(0));
  PublishWord(view, MagicAt + 4, MagicWord(1));
}

// Only one can clear the magic. One that clears it after another has
// written its own record over the left one finds that record's process
// and puts the magic back.
bool ClaimReceiverRecord(unsigned char* view, const ReceiverRecord& left) {
  // The first word is already 0 here, so the exchange below could not succeed; the process is
  // compared instead and nothing is written.
  if (left.claimed) {
    ReceiverRecord now = ReadReceiverRecord(view, RecordEnd);
    return now.claimed && now.processId == left.processId &&
           now.processStart == left.processStart;
  }
  if (!ExchangePublishedWord(view, MagicAt, MagicWord(0), 0))
    return false;
  ReceiverRecord now;
  now.processId = ReadPublishedWord(view, ProcessIdAt);
  now.processStart =
      ReadPublishedWord(view, ProcessStartAt) |
      static_cast<uint64_t>(ReadPublishedWord(view, ProcessStartAt + 4)) << 32;
  // The id alone is not enough, as a later process can be given the same one with another start.
  if (now.processId == left.processId && now.processStart == left.processStart)
    return true;
  PublishWord(view, MagicAt, MagicWord(0));
  return false;
}

void LeaveReceiverRecord(unsigned char* view, uint32_t processId) {
  // Magic and the other fields stay, so the record still reads as whole and can be claimed, though
  // Declared turns false.
  ExchangePublishedWord(view, ProcessIdAt, processId, 0);
}

void PublishTake(unsigned char* view, uint8_t sequence) {
  PublishWord(view, TakenAt, sequence);
  // A read and a separate write, so takes must not run concurrently. Wrapping from 0xFFFFFFFF to 0
  // is harmless, as TookCommand tests only for a difference.
  PublishWord(view, TakesAt, ReadPublishedWord(view, TakesAt) + 1);
}

void WithdrawCommand(unsigned char* view, uint8_t sequence) {
  PublishWord(view, TakenAt, sequence);
}

void WriteTicket(unsigned char* view, uint64_t ticket, uint8_t sequence) {
  PublishWord(view, TicketAt, static_cast<uint32_t>(ticket));
  PublishWord(view, TicketAt + 4, static_cast<uint32_t>(ticket >> 32));
  PublishWord(view, TicketSequenceAt, sequence);
}

TicketOf TicketGoesWith(uint32_t ticketSequence, uint64_t ticket,
                        uint8_t sequence) {
  // Comes first so that a zeroed record, with ticketSequence 0 and ticket 0, does not match a
  // command of sequence 0.
  if (ticketSequence == NoTicket || ticket == 0)
    return TicketOf::None;
  if (ticketSequence == sequence)
    return TicketOf::Taken;
  // The successor wraps past 255: after 254 comes 0, so a ticket for 0 is Next there and one for
  // 255 is StoredOver.
  if (ticketSequence == NextSequence(sequence))
    return TicketOf::Next;
  return TicketOf::StoredOver;
}

namespace {

// The record's ticket, where it goes with `wanted` as the command of
// `sequence` is taken: then cleared.
bool TakeTicketOf(unsigned char* view, uint8_t sequence, TicketOf wanted,
                  uint64_t* ticket) {
  // `*ticket` is overwritten even when the result is false, so callers must go by the result.
  uint32_t ticketSequence = ReadPublishedWord(view, TicketSequenceAt);
  *ticket = ReadPublishedWord(view, TicketAt) |
            static_cast<uint64_t>(ReadPublishedWord(view, TicketAt + 4)) << 32;
  if (TicketGoesWith(ticketSequence, *ticket, sequence) != wanted)
    return false;
  // Resetting the sequence is enough, since NoTicket lies outside the 8-bit sequences; the
  // ticket's own words stay.
  PublishWord(view, TicketSequenceAt, NoTicket);
  return true;
}

}  // namespace

bool TakeTicket(unsigned char* view, uint8_t sequence, uint64_t* ticket) {
  return TakeTicketOf(view, sequence, TicketOf::Taken, ticket);
}

bool TakeStoredOverTicket(unsigned char* view, uint8_t sequence,
                          uint64_t* ticket) {
  return TakeTicketOf(view, sequence, TicketOf::StoredOver, ticket);
}

uint8_t ReadTaken(const unsigned char* view) {
  return static_cast<uint8_t>(ReadPublishedWord(view, TakenAt));
}

uint32_t ReadTakes(const unsigned char* view) {
  return ReadPublishedWord(view, TakesAt);
}

bool TookCommand(const unsigned char* view, uint32_t asks, uint8_t sequence,
                 uint32_t takesBefore) {
  // Takes first: a take writes it after Taken.
  bool moved = (asks & CountsTakes) == 0 || ReadTakes(view) != takesBefore;
  // With CountsTakes, sequence 5 and takesBefore 10, a Taken of 5 counts only once Takes differs
  // from 10.
  return moved && ReadTaken(view) == sequence;
}
