/*
 * Checks the reader against blocks held in ordinary memory, with StoreCommand playing the
 * forwarder. The first test carries one block and one last sequence through its steps, so their
 * order matters. The others feed fixed inputs to the text and counting functions.
 */
#include "command_reader.h"

#include <gtest/gtest.h>

#include <vector>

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
