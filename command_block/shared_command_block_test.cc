/*
 * Checks the sequence arithmetic, the exact bytes that a store changes or leaves, and a store
 * beside a concurrent reader. The single-threaded store tests work on an Object and look at raw
 * offsets: the sequence at 0, the text from 1. The last test shares one block between two threads,
 * which take turns through an atomic counter.
 */
#include "shared_command_block.h"

#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "block_publication.h"

namespace {

// A shared object's bytes: the block, with a guard zone on both sides that
// no store may touch.
struct Object {
  static constexpr size_t Guard = 64;
  // The fill is neither zero nor a letter the tests store, so an untouched byte can be told from a
  // written one.
  std::vector<unsigned char> bytes =
      std::vector<unsigned char>(Guard + BlockSize + Guard, 0xA5);
  unsigned char* view() { return bytes.data() + Guard; }
  uint8_t sequence() { return view()[0]; }
  // Valid only once a store has written a zero: a fresh object holds none to end the string.
  std::string text() { return reinterpret_cast<const char*>(view() + 1); }
  void store(const std::string& command) {
    SharedCommandBlock work;
    StoreCommand(view(), command.data(), command.size(), &work);
  }
  bool guardsIntact() const {
    for (size_t i = 0; i < Guard; ++i)
      if (bytes[i] != 0xA5 || bytes[Guard + BlockSize + i] != 0xA5)
        return false;
    return true;
  }
};

TEST(NextSequence, RunsFromZeroTo254AndNeverGives255) {
  const struct {
    int in, out;
  } cases[] = {{0, 1}, {1, 2}, {127, 128}, {253, 254}, {254, 0}, {255, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(NextSequence(static_cast<uint8_t>(c.in)), c.out) << c.in;
  for (int v = 0; v < 256; ++v)
    EXPECT_NE(NextSequence(static_cast<uint8_t>(v)), 255) << v;
}

TEST(StoreCommand, AdvancesSequenceAndWritesTerminatedText) {
  // 255 is a start too: a store never writes it, but the block may hold it, and the next sequence
  // is then 0.
  const int starts[] = {0, 1, 253, 254, 255};
  for (int start : starts) {
    Object object;
    object.view()[0] = static_cast<uint8_t>(start);
    object.store("open C:\\notes.txt");
    EXPECT_EQ(object.sequence(), NextSequence(static_cast<uint8_t>(start)));
    EXPECT_EQ(object.text(), "open C:\\notes.txt");
    EXPECT_TRUE(object.guardsIntact());
  }
}

TEST(StoreCommand, StoresAtMost2999Bytes) {
  const struct {
    size_t length;
    size_t stored;
  } cases[] = {{0, 0},       {1, 1},       {2998, 2998}, {2999, 2999},
               {3000, 2999}, {3001, 2999}, {10000, 2999}};
  for (const auto& c : cases) {
    Object object;
    std::string command(c.length, 'x');
    object.store(command);
    EXPECT_EQ(object.text(), command.substr(0, c.stored)) << c.length;
    EXPECT_EQ(object.view()[1 + c.stored], 0) << c.length;
    // Even the longest text fills offsets 1 to 2999 with its zero at 3000, so 3001 keeps the fill.
    EXPECT_EQ(object.view()[BlockSize - 1], 0xA5) << c.length;
    EXPECT_TRUE(object.guardsIntact());
  }
}

TEST(StoreCommand, CutCountsBytesEvenInsideADoubleByteCharacter) {
  Object object;
  // 2998 single bytes, then a Shift-JIS pair that straddles the limit.
  std::string command(2998, 'a');
  // Makes 3000 bytes: the lead byte is the 2999th and is kept, the trail byte is dropped.
  command += "\x82\xA0";
  object.store(command);
  EXPECT_EQ(object.text(), command.substr(0, 2999));
  EXPECT_EQ(object.view()[1 + 2998], 0x82);
}

TEST(StoreCommand, ShortAfterLongLeavesTheLongTailBehindTheZero) {
  Object object;
  object.store(std::string(40, 'L'));
  object.store("short");
  EXPECT_EQ(object.text(), "short");
  // "short" takes offsets 1 to 5 and its zero 6, so the older text shows again from 7: 40 letters
  // less the 6 overwritten.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(object.view()) + 7),
            std::string(40 - 6, 'L'));
}

TEST(StoreCommand, StopsAtAZeroByteInsideTheText) {
  Object object;
  object.store(std::string("ab\0cd", 5));
  EXPECT_EQ(object.text(), "ab");
  // The text takes offsets 1 and 2 and the zero 3; offset 4 would hold 'c' had the copy gone on.
  EXPECT_EQ(object.view()[4], 0xA5);
}

TEST(StoreCommand, LastByteAndBytesBeyondAreNeverChanged) {
  Object object;
  object.view()[BlockSize - 1] = 0x5C;
  // Lengths run from 0 to 4193 and pass the limit from i = 429 (3003 bytes), so both whole and cut
  // texts are stored.
  for (int i = 0; i < 600; ++i)
    object.store(std::string(static_cast<size_t>(i * 7), 'a' + i % 26));
  EXPECT_EQ(object.view()[BlockSize - 1], 0x5C);
  EXPECT_TRUE(object.guardsIntact());
}

TEST(StoreCommand, IdenticalCommandsLeaveDifferentSequences) {
  Object object;
  // The fill makes the starting sequence 165, so the two stores leave 166 and 167.
  object.store("same");
  uint8_t first = object.sequence();
  object.store("same");
  EXPECT_NE(object.sequence(), first);
  EXPECT_EQ(object.text(), "same");
}

TEST(StoreCommand, SequenceCyclesThrough255Values) {
  Object object;
  object.view()[0] = 0;
  std::vector<int> seen(256, 0);
  // From 0 the first store gives 1, and 510 stores make two full rounds that end on 0 again.
  for (int i = 0; i < 255 * 2; ++i) {
    object.store("x");
    ++seen[object.sequence()];
  }
  for (int v = 0; v < 255; ++v)
    EXPECT_EQ(seen[v], 2) << v;
  EXPECT_EQ(seen[255], 0);
}

TEST(StoreCommand, KeepsTheReceiversBytesItDoesNotOwn) {
  Object object;
  // 31 is odd, so the pattern repeats only after 256 bytes, and a tail shifted by a few bytes
  // would show.
  for (size_t i = 0; i < BlockSize; ++i)
    object.view()[i] = static_cast<unsigned char>(i * 31 + 7);
  std::vector<unsigned char> before(object.view(), object.view() + BlockSize);
  object.store("hi");
  // The sequence, "hi" and its zero take offsets 0 to 3; the rest must be as before.
  for (size_t i = 4; i < BlockSize; ++i)
    ASSERT_EQ(object.view()[i], before[i]) << i;
}

}  // namespace

// A reader that sees a new sequence must find the whole new command behind
// it. The writer waits until the reader has taken each command, so no
// second store can overlap a read, and any tear comes from the order in
// which one store makes its bytes visible.
TEST(StoreCommand, ReaderThatSeesTheNewSequenceFindsTheNewText) {
  constexpr int Stores = 2000;
  std::vector<unsigned char> block(BlockSize, 0);
  unsigned char* view = block.data();
  std::atomic<int> taken{0};
  std::atomic<bool> done{false};
  // The longest possible command is 13 bytes of prefix and 2899 letters, under the 2999 limit, so
  // none is cut and the whole text can be compared.
  auto command = [](int i) {
    // Lengths and contents vary, so the old text never passes for the new.
    return "command " + std::to_string(i) + " " +
           std::string(static_cast<size_t>(100 + i * 13 % 2800), 'a' + i % 26);
  };
  // A plain int will do: only the reader changes it, and it is checked after the join.
  int torn = 0;
  std::thread reader([&] {
    uint8_t last = 0;
    for (int i = 1; i <= Stores && !done.load();) {
      SharedCommandBlock block;
      ReadPublishedBlock(view, &block);
      // The block starts zeroed, as `last` does, so nothing counts as a command until the first
      // store makes the sequence 1.
      if (block.Sequence == last)
        continue;
      last = block.Sequence;
      std::string text(block.Text, strnlen(block.Text, sizeof block.Text));
      if (text != command(i))
        ++torn;
      // Published only after the comparison, since it lets the writer begin the next store; `i`
      // then names the command expected next.
      taken.store(i++);
    }
  });
  for (int i = 1; i <= Stores; ++i) {
    std::string text = command(i);
    SharedCommandBlock work;
    StoreCommand(view, text.data(), text.size(), &work);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (taken.load() < i && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    ASSERT_EQ(taken.load(), i) << "the reader stopped seeing stores";
  }
  done = true;
  reader.join();
  EXPECT_EQ(torn, 0) << "of " << Stores << " stores";
}
