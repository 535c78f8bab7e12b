#include "receiver_record.h"

#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "block_publication.h"
#include "page_trap.h"

namespace {

// An object of `size` bytes with a good record of process 77, asking for
// everything at 300 ms, changed by `change`.
std::vector<unsigned char> ObjectWith(void (*change)(unsigned char* view),
                                      size_t size = DeclaredObjectSize) {
  std::vector<unsigned char> object(DeclaredObjectSize, 0xA5);
  ReceiverRecord record;
  record.asks = AsksWake | AsksAcknowledgement | AsksFront;
  record.processId = 77;
  record.processStart = 0x0102030405060708ull;
  record.pace = 300;
  record.taken = 9;
  WriteReceiverRecord(object.data(), record);
  change(object.data());
  object.resize(size);
  return object;
}

void Put(unsigned char* view, size_t at, uint32_t value) {
  PublishWord(view, at, value);
}

// Whatever the bytes after the block, what a forwarder makes of them does
// no harm: a record that is not whole is nothing, and a pace out of
// bounds is brought within them.
TEST(ReadReceiverRecord, TakesOnlyAWholeRecordAndBoundsItsPace) {
  const struct {
    const char* what;
    void (*change)(unsigned char* view);
    size_t size;
    bool whole, declared;
    int pace;
  } cases[] = {
      {"a good one", [](unsigned char*) {}, DeclaredObjectSize, true, true,
       300},
      {"ending at its last byte", [](unsigned char*) {}, RecordEnd, true, true,
       300},
      {"a byte short", [](unsigned char*) {}, RecordEnd - 1, false, false, 0},
      {"the block alone", [](unsigned char*) {}, BlockSize, false, false, 0},
      {"another magic", [](unsigned char* v) { v[MagicAt + 7] = 'w'; },
       DeclaredObjectSize, false, false, 0},
      {"zeros", [](unsigned char* v) { memset(v + RecordOffset, 0, 64); },
       DeclaredObjectSize, false, false, 0},
      {"a later version", [](unsigned char* v) { Put(v, VersionAt, 2); },
       DeclaredObjectSize, false, false, 0},
      {"version 0", [](unsigned char* v) { Put(v, VersionAt, 0); },
       DeclaredObjectSize, false, false, 0},
      {"closed: process 0", [](unsigned char* v) { Put(v, ProcessIdAt, 0); },
       DeclaredObjectSize, true, false, 300},
      {"no pace", [](unsigned char* v) { Put(v, PaceAt, 0); },
       DeclaredObjectSize, true, true, MinimumPace},
      {"a pace too short", [](unsigned char* v) { Put(v, PaceAt, 24); },
       DeclaredObjectSize, true, true, MinimumPace},
      {"the longest pace", [](unsigned char* v) { Put(v, PaceAt, 2000); },
       DeclaredObjectSize, true, true, MaximumPace},
      {"a pace too long", [](unsigned char* v) { Put(v, PaceAt, 2001); },
       DeclaredObjectSize, true, true, MaximumPace},
      {"a pace that reads negative",
       [](unsigned char* v) { Put(v, PaceAt, 0xFFFFFFFF); }, DeclaredObjectSize,
       true, true, MaximumPace},
  };
  for (const auto& c : cases) {
    std::vector<unsigned char> object = ObjectWith(c.change, c.size);
    ReceiverRecord record = ReadReceiverRecord(object.data(), object.size());
    EXPECT_EQ(record.whole, c.whole) << c.what;
    EXPECT_EQ(Declared(record), c.declared) << c.what;
    if (c.whole) {
      EXPECT_EQ(record.pace, c.pace) << c.what;
    }
  }
}

TEST(ReceiverRecord, ReadsAsItWasWrittenAndLeavesTheBlockAlone) {
  std::vector<unsigned char> object(DeclaredObjectSize, 0xA5);
  ReceiverRecord written;
  written.asks = AsksWake | AsksFront;
  written.processId = 0xFEDCBA98;
  written.processStart = 0x8877665544332211ull;
  written.pace = 1234;
  written.taken = 200;
  written.takes = 0xFFFFFFFF;
  WriteReceiverRecord(object.data(), written);
  ReceiverRecord read = ReadReceiverRecord(object.data(), object.size());
  EXPECT_TRUE(read.whole);
  EXPECT_EQ(read.asks, written.asks);
  EXPECT_EQ(read.processId, written.processId);
  EXPECT_EQ(read.processStart, written.processStart);
  EXPECT_EQ(read.pace, 1234);
  EXPECT_EQ(read.taken, 200);
  EXPECT_EQ(read.takes, 0xFFFFFFFFu);
  EXPECT_EQ(memcmp(object.data() + MagicAt, "TarvRecv", 8), 0);
  for (size_t i = 0; i < RecordOffset; ++i)
    ASSERT_EQ(object[i], 0xA5) << i;
  for (size_t i = RecordEnd; i < object.size(); ++i)
    ASSERT_EQ(object[i], 0xA5) << i;
  PublishTake(object.data(), 17);
  EXPECT_EQ(ReadTaken(object.data()), 17);
  EXPECT_EQ(ReadTakes(object.data()), 0u);  // across the wrap
}

// A record is claimed by one receiver alone: it clears the magic, so that
// until its own record is written nobody takes it for declared, and one
// that comes after another has claimed it, even once that one's record is
// whole again, gets nothing and leaves that record as it was. A receiver
// that closes leaves its record to anyone, and only its own.
TEST(ReceiverRecord, IsClaimedByOneAloneAndNeverFromTheNextOne) {
  std::vector<unsigned char> object = ObjectWith([](unsigned char*) {});
  ReceiverRecord left = ReadReceiverRecord(object.data(), object.size());
  ReceiverRecord other = left;
  other.processStart += 1;  // the id used again, by a later process
  EXPECT_FALSE(ClaimReceiverRecord(object.data(), other));
  EXPECT_TRUE(ReadReceiverRecord(object.data(), object.size()).whole);
  EXPECT_TRUE(ClaimReceiverRecord(object.data(), left));
  EXPECT_FALSE(ReadReceiverRecord(object.data(), object.size()).whole);
  EXPECT_FALSE(ClaimReceiverRecord(object.data(), left));
  ReceiverRecord mine = left;
  mine.processId = 100;
  mine.processStart = 5;
  WriteReceiverRecord(object.data(), mine);
  std::vector<unsigned char> written = object;
  // One that read the left record before, and claims only now.
  EXPECT_FALSE(ClaimReceiverRecord(object.data(), left));
  EXPECT_EQ(object, written);
  LeaveReceiverRecord(object.data(), 77);
  EXPECT_EQ(object, written);
  LeaveReceiverRecord(object.data(), 100);
  ReceiverRecord closed = ReadReceiverRecord(object.data(), object.size());
  EXPECT_TRUE(closed.whole);
  EXPECT_FALSE(Declared(closed));
  EXPECT_TRUE(ClaimReceiverRecord(object.data(), closed));
}

// A record written into zeros never reads as claimed, not even for an
// instant: Magic's second word, whose presence with the first word clear
// is the mark of a claim, comes after the first. The first word is the
// record's one write on the first of two pages, caught as it comes.
unsigned char* trapped;
ReceiverRecord seenAtFirstWord;

void LookAtTheRecordAsItsFirstWordComes() {
  seenAtFirstWord = ReadReceiverRecord(trapped, RecordEnd);
}

TEST(ReceiverRecord, WrittenIntoZerosNeverReadsAsClaimed) {
  unsigned char* second = MapTrapPages();
  ASSERT_NE(second, nullptr);
  trapped = second - (MagicAt + 4);
  memset(trapped + BlockSize, 0, RecordEnd - BlockSize);
  ReceiverRecord record;
  record.asks = AsksWake;
  record.processId = 77;
  record.pace = 300;
  seenAtFirstWord.claimed = true;
  SetTrap(0, Refused::Writes, LookAtTheRecordAsItsFirstWordComes);
  WriteReceiverRecord(trapped, record);
  EXPECT_FALSE(seenAtFirstWord.claimed);
  EXPECT_FALSE(seenAtFirstWord.whole);
  ReceiverRecord written = ReadReceiverRecord(trapped, RecordEnd);
  EXPECT_TRUE(written.whole);
  EXPECT_FALSE(written.claimed);
  UnmapTrapPages();
}

// A ticket goes with the one command whose sequence it was written for,
// and with no later one: the receiver clears it as it takes it. A record
// as it is written, or of an older version, holds none.
TEST(Ticket, GoesWithItsOwnCommandAlone) {
  std::vector<unsigned char> object = ObjectWith([](unsigned char*) {});
  uint64_t ticket = 0;
  EXPECT_FALSE(TakeTicket(object.data(), 0, &ticket)) << "as written";
  EXPECT_EQ(ReadReceiverRecord(object.data(), object.size()).answerChannel, 0u);
  WriteTicket(object.data(), 0xFEEDFACE12345678ull, 10);
  EXPECT_FALSE(TakeTicket(object.data(), 11, &ticket));
  EXPECT_TRUE(TakeTicket(object.data(), 10, &ticket));
  EXPECT_EQ(ticket, 0xFEEDFACE12345678ull);
  EXPECT_FALSE(TakeTicket(object.data(), 10, &ticket)) << "taken once";
  // An older record's zeros.
  memset(object.data() + AnswerChannelAt, 0, ContextLengthAt - AnswerChannelAt);
  EXPECT_FALSE(TakeTicket(object.data(), 0, &ticket));
  ReceiverRecord record;
  record.answerChannel = 0x1122334455667788ull;
  WriteReceiverRecord(object.data(), record);
  EXPECT_EQ(ReadReceiverRecord(object.data(), object.size()).answerChannel,
            0x1122334455667788ull);
  EXPECT_FALSE(TakeTicket(object.data(), 0, &ticket));
}

// The record's ticket as the command of sequence 10 is taken: only one
// that neither goes with it nor is being written for the next store (11)
// was stored over.
TEST(Ticket, StoredOverIsOnlyOneOfAnEarlierCommand) {
  const struct {
    uint32_t ticketSequence;
    uint64_t ticket;
    uint8_t sequence;
    TicketOf of;
  } cases[] = {
      {10, 7, 10, TicketOf::Taken},        {11, 7, 10, TicketOf::Next},
      {9, 7, 10, TicketOf::StoredOver},    {12, 7, 10, TicketOf::StoredOver},
      {NoTicket, 7, 10, TicketOf::None},   {10, 0, 10, TicketOf::None},
      {0, 7, 254, TicketOf::Next},         {254, 7, 0, TicketOf::StoredOver},
      {255, 7, 254, TicketOf::StoredOver},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.ticketSequence << " at " << +c.sequence);
    EXPECT_EQ(TicketGoesWith(c.ticketSequence, c.ticket, c.sequence), c.of);
  }
  std::vector<unsigned char> object = ObjectWith([](unsigned char*) {});
  uint64_t ticket = 0;
  WriteTicket(object.data(), 0xFEEDFACE12345678ull, 9);
  EXPECT_FALSE(TakeTicket(object.data(), 10, &ticket));
  EXPECT_FALSE(TakeStoredOverTicket(object.data(), 8, &ticket)) << "the next";
  EXPECT_TRUE(TakeStoredOverTicket(object.data(), 10, &ticket));
  EXPECT_EQ(ticket, 0xFEEDFACE12345678ull);
  EXPECT_FALSE(TakeStoredOverTicket(object.data(), 10, &ticket)) << "once";
  EXPECT_FALSE(TakeTicket(object.data(), 9, &ticket)) << "cleared";
}

// A take is told by Taken; for a receiver that counts its takes, only once
// Takes has moved past what it was before the store too, so that a Taken
// left from 255 stores before is not taken for the new command's.
TEST(TookCommand, WantsTakesMovedWhereTheReceiverCountsThem) {
  const struct {
    const char* what;
    uint32_t asks;
    uint8_t taken;
    uint32_t takes;
    bool took;
  } cases[] = {
      {"taken, counted", CountsTakes, 5, 11, true},
      {"a stale Taken", CountsTakes, 5, 10, false},
      {"another command's take", CountsTakes, 4, 11, false},
      {"taken, by one that does not count", 0, 5, 10, true},
      {"not taken, by one that does not count", 0, 4, 10, false},
  };
  for (const auto& c : cases) {
    std::vector<unsigned char> object = ObjectWith([](unsigned char*) {});
    PublishWord(object.data(), TakenAt, c.taken);
    PublishWord(object.data(), TakesAt, c.takes);
    EXPECT_EQ(TookCommand(object.data(), c.asks, 5, 10), c.took) << c.what;
  }
}

}  // namespace
