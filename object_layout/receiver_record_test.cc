#include "receiver_record.h"

#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "block_publication.h"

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
  WriteReceiverRecord(object.data(), record, 9);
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
  WriteReceiverRecord(object.data(), written, 200);
  ReceiverRecord read = ReadReceiverRecord(object.data(), object.size());
  EXPECT_TRUE(read.whole);
  EXPECT_EQ(read.asks, written.asks);
  EXPECT_EQ(read.processId, written.processId);
  EXPECT_EQ(read.processStart, written.processStart);
  EXPECT_EQ(read.pace, 1234);
  EXPECT_EQ(ReadTaken(object.data()), 200);
  EXPECT_EQ(memcmp(object.data() + MagicAt, "TarvRecv", 8), 0);
  for (size_t i = 0; i < RecordOffset; ++i)
    ASSERT_EQ(object[i], 0xA5) << i;
  for (size_t i = RecordEnd; i < object.size(); ++i)
    ASSERT_EQ(object[i], 0xA5) << i;
  PublishTaken(object.data(), 17);
  EXPECT_EQ(ReadTaken(object.data()), 17);
}

// A record is taken over only from the process that it still names, and
// a receiver that closes leaves it to anyone.
TEST(ReceiverRecord, IsClaimedFromTheProcessItNamesAlone) {
  std::vector<unsigned char> object = ObjectWith([](unsigned char*) {});
  EXPECT_FALSE(ClaimReceiverRecord(object.data(), 78, 100));
  EXPECT_TRUE(ClaimReceiverRecord(object.data(), 77, 100));
  EXPECT_FALSE(ClaimReceiverRecord(object.data(), 77, 101));
  EXPECT_EQ(ReadReceiverRecord(object.data(), object.size()).processId, 100u);
  LeaveReceiverRecord(object.data());
  ReceiverRecord left = ReadReceiverRecord(object.data(), object.size());
  EXPECT_TRUE(left.whole);
  EXPECT_FALSE(Declared(left));
  EXPECT_TRUE(ClaimReceiverRecord(object.data(), 0, 102));
}

}  // namespace
