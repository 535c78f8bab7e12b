// The order in which a store and a read pass the block's bytes, caught at
// the very access: the block's sequence byte is the last byte of one page
// and its text fills the next, each page behind a trap of its own.

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "block_publication.h"
#include "page_trap.h"
#include "shared_command_block.h"

namespace {

constexpr int SequencePage = 0, TextPage = 1;

// The shared block, astride the two pages.
unsigned char* view;
// The block that one store of `newText` leaves there.
const char newText[] = "new command";
SharedCommandBlock stored;

// What the traps saw of a store.
int sequenceStores;
bool textInPlace, textAfterSequence;

void SeeTheTextWrittenAfterTheSequence() { textAfterSequence = true; }

// The sequence byte is being stored: the whole text must be there already,
// and no byte of it may follow, not even in the same instruction.
void SeeWhetherTheTextIsInPlace() {
  ++sequenceStores;
  textInPlace = memcmp(view + 1, stored.Text, sizeof stored.Text) == 0;
  SetTrap(TextPage, Refused::Writes, SeeTheTextWrittenAfterTheSequence);
}

void StoreTheNewBlock() { memcpy(view, &stored, BlockSize); }

class PublishOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    unsigned char* second = MapTrapPages();
    ASSERT_NE(second, nullptr);
    view = second - 1;
    SharedCommandBlock old;
    memset(&old, 'o', BlockSize);
    old.Sequence = 7;
    memcpy(view, &old, BlockSize);
    stored = old;
    stored.Sequence = 8;
    memcpy(stored.Text, newText, sizeof newText);
    sequenceStores = 0;
    textInPlace = textAfterSequence = false;
  }
  void TearDown() override { UnmapTrapPages(); }
};

TEST_F(PublishOrder, TheTextIsInPlaceWhenTheSequenceIsStored) {
  SetTrap(SequencePage, Refused::Writes, SeeWhetherTheTextIsInPlace);
  SharedCommandBlock work;
  StoreCommand(view, newText, strlen(newText), &work);
  EXPECT_EQ(sequenceStores, 1);
  EXPECT_TRUE(textInPlace) << "the sequence came before the text";
  EXPECT_FALSE(textAfterSequence) << "the text came with the sequence";
  EXPECT_EQ(memcmp(view, &stored, BlockSize), 0);
}

// A store lands just as the reader takes the sequence: whatever it then
// reads of the text is the new one.
TEST_F(PublishOrder, AReaderThatSeesTheNewSequenceFindsTheNewText) {
  SetTrap(SequencePage, Refused::Everything, StoreTheNewBlock);
  SharedCommandBlock seen;
  ReadPublishedBlock(view, &seen);
  EXPECT_EQ(seen.Sequence, stored.Sequence);
  EXPECT_EQ(memcmp(seen.Text, stored.Text, sizeof stored.Text), 0)
      << "the text was read before the sequence: " << std::string(seen.Text, 20)
      << "...";
}

}  // namespace
