// The order in which a store and a read pass the block's bytes, caught at
// the very access: the block's sequence byte is the last byte of a page
// that a trap closes, and its text starts the next page.

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "block_publication.h"
#include "page_trap.h"
#include "shared_command_block.h"

namespace {

// The shared block, astride the two pages, and what it held before.
unsigned char* view;
SharedCommandBlock old;
// The block that one store of `newText` leaves.
const char newText[] = "new command";
SharedCommandBlock stored;

bool textInPlace;
void SeeWhetherTheTextIsInPlace() {
  textInPlace = memcmp(view + 1, stored.Text, sizeof stored.Text) == 0;
}

void StoreTheNewBlock() { memcpy(view, &stored, BlockSize); }

class PublishOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    unsigned char* second = MapTrapPages();
    ASSERT_NE(second, nullptr);
    view = second - 1;
    memset(&old, 'o', BlockSize);
    old.Sequence = 7;
    memcpy(view, &old, BlockSize);
    stored = old;
    stored.Sequence = 8;
    memcpy(stored.Text, newText, sizeof newText);
  }
  void TearDown() override { UnmapTrapPages(); }
};

TEST_F(PublishOrder, TheTextIsInPlaceWhenTheSequenceIsStored) {
  SetTrap(Refused::Writes, SeeWhetherTheTextIsInPlace);
  StoreCommand(view, newText, strlen(newText));
  EXPECT_EQ(TrapsSprung(), 1);
  EXPECT_TRUE(textInPlace) << "the sequence came before the text";
  EXPECT_EQ(memcmp(view, &stored, BlockSize), 0);
}

// A store lands just as the reader takes the sequence: whatever it then
// reads of the text is the new one.
TEST_F(PublishOrder, AReaderThatSeesTheNewSequenceFindsTheNewText) {
  SetTrap(Refused::Everything, StoreTheNewBlock);
  SharedCommandBlock seen;
  ReadPublishedBlock(view, &seen);
  EXPECT_EQ(TrapsSprung(), 1);
  EXPECT_EQ(seen.Sequence, stored.Sequence);
  EXPECT_EQ(std::string(seen.Text, 20), std::string(stored.Text, 20))
      << "the text was read before the sequence";
}

}  // namespace
