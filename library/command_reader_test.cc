#include "command_reader.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "page_trap.h"
#include "shared_command_block.h"

namespace {

TEST(ReadNewCommand, ReportsOnlyAChangedSequence) {
  std::vector<unsigned char> block(BlockSize, 0);
  uint8_t last = 0;
  ReceivedCommand command;
  SharedCommandBlock work;
  // A zeroed block has sequence 0, which equals `last`, so nothing counts as new.
  EXPECT_FALSE(ReadNewCommand(block.data(), &last, &command));

  StoreCommand(block.data(), "first", 5, &work);
  ASSERT_TRUE(ReadNewCommand(block.data(), &last, &command));
  EXPECT_EQ(command.sequence, 1);
  EXPECT_EQ(command.text, "first");
  EXPECT_EQ(last, 1);
  EXPECT_FALSE(ReadNewCommand(block.data(), &last, &command));

  // The same text again is still a new command, as only the sequence is compared.
  StoreCommand(block.data(), "first", 5, &work);
  ASSERT_TRUE(ReadNewCommand(block.data(), &last, &command));
  EXPECT_EQ(command.text, "first");
}

// The block astride two pages, its text's second half on the second,
// behind a trap: a store lands while a take copies the text.
unsigned char* view;
SharedCommandBlock next;
int stores;

void StoreTheNext() {
  memcpy(view, &next, BlockSize);
  ++stores;
}

// A peer that stores again at every look: as the text is copied, and as
// the sequence is read again after it.
void StoreAgainAtTheText();
void StoreAgainAtTheSequence() {
  next.Sequence = NextSequence(next.Sequence);
  StoreTheNext();
  SetTrap(1, Refused::Everything, StoreAgainAtTheText);
}
void StoreAgainAtTheText() {
  next.Sequence = NextSequence(next.Sequence);
  StoreTheNext();
  SetTrap(0, Refused::Everything, StoreAgainAtTheSequence);
}

// A store that lands while the text is copied would give the start of one
// command and the end of the next: the take copies again, and takes the
// later one whole. A peer that never stops storing gets a copy in the
// end, not a hang.
TEST(ReadNewCommand, CopiesAgainWhenAStoreLandsDuringTheCopy) {
  for (void (*store)() : {StoreTheNext, StoreAgainAtTheText}) {
    unsigned char* second = MapTrapPages();
    ASSERT_NE(second, nullptr);
    view = second - 1500;
    SharedCommandBlock old;
    memset(&old, 'o', BlockSize);
    old.Sequence = 7;
    old.Text[2500] = 0;
    memcpy(view, &old, BlockSize);
    next = old;
    next.Sequence = 8;
    memset(next.Text, 'n', 2500);
    stores = 0;
    SetTrap(1, Refused::Everything, store);
    uint8_t last = 6;
    ReceivedCommand command;
    ASSERT_TRUE(ReadNewCommand(view, &last, &command));
    if (store == StoreTheNext) {
      EXPECT_EQ(command.sequence, 8);
      EXPECT_EQ(last, 8);
      EXPECT_EQ(command.text, std::string(2500, 'n'));
      EXPECT_EQ(stores, 1);
    } else {
      EXPECT_GT(stores, 1);
      EXPECT_LT(stores, 100);
    }
    UnmapTrapPages();
  }
}

TEST(BoundedText, StopsAtTheZeroOrAtTheBlocksEnd) {
  std::vector<char> field(BlockSize - 1, 'z');
  EXPECT_EQ(BoundedText(field.data()), std::string(BlockSize - 1, 'z'));
  field[3] = 0;
  EXPECT_EQ(BoundedText(field.data()), "zzz");
  field[0] = 0;
  EXPECT_EQ(BoundedText(field.data()), "");
}

TEST(CommandsMissed, CountsStepsOverTheWrap) {
  // From 5 to 4 is almost a full round: (4 - 5 + 254) % 255 = 253. A 255 on either side is no
  // sequence and gives 0.
  const struct {
    int from, to, missed;
  } cases[] = {{0, 1, 0},   {0, 3, 2},   {253, 254, 0}, {254, 0, 0},
               {254, 2, 2}, {5, 4, 253}, {255, 0, 0},   {0, 255, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(CommandsMissed(static_cast<uint8_t>(c.from),
                             static_cast<uint8_t>(c.to)),
              c.missed)
        << c.from << " -> " << c.to;
}

TEST(PrintableLine, EscapesControlBytesOnly) {
  EXPECT_EQ(PrintableLine("open C:\\a b.txt"), "open C:\\a b.txt");
  EXPECT_EQ(PrintableLine("a\nb\tc\x7f"), "a\\x0Ab\\x09c\\x7F");
  EXPECT_EQ(PrintableLine("caf\xe9 \x82\xa0"), "caf\xe9 \x82\xa0");
}

}  // namespace
