#include "command_line_split.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

bool NoLeadBytes(unsigned char) { return false; }

// Lead bytes of Shift-JIS (code page 932).
bool ShiftJisLeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

std::vector<std::string> Split(const char* line, LeadByteTest lead) {
  std::vector<std::string> arguments;
  SplitArgument argument{SkipProgramName(line, lead), 0};
  for (;;) {
    char out[256];
    argument = NextArgument(argument.next, lead, out, sizeof out);
    if (argument.length == 0)
      break;
    arguments.emplace_back(out, argument.length);
  }
  EXPECT_EQ(CountArguments(line, lead), static_cast<int>(arguments.size()));
  return arguments;
}

using Args = std::vector<std::string>;

// Lines split the same with and without double-byte characters.
const struct {
  const char* line;
  Args arguments;
} cases[] = {
    {"prog a b c", {"a", "b", "c"}},
    {"prog", {}},
    {"prog   ", {}},
    {"", {}},
    {"  prog  a  ", {"a"}},
    {"\"C:\\Program Files\\Tarv\\tarvcmd.exe\" go", {"go"}},
    {"prog \"hello world\"", {"hello world"}},
    {"prog a\"b c\"d", {"ab cd"}},
    {"prog \"a\"\"b\"", {"ab"}},
    {"prog x\"\"y", {"xy"}},
    {"prog \"unterminated  stretch", {"unterminated  stretch"}},
    {"prog \" \" a", {" ", "a"}},
    // A backslash escapes nothing.
    {"prog a\\\"b c\\\"", {"a\\b c\\"}},
    {"prog C:\\dir\\ \"C:\\my dir\\\\\"", {"C:\\dir\\", "C:\\my dir\\\\"}},
    // Pairs of quotes at the start of an argument are skipped.
    {"prog a \"\" b", {"a", "b"}},
    {"prog \"\"\"\" a", {"a"}},
    {"prog a \"\"", {"a"}},
    {"prog a \"\" \"\"", {"a"}},
    {"prog \"\"x", {"x"}},
    {"prog \"\"\"a b\" c", {"a b", "c"}},
    {"prog \"", {}},
    {"prog a \"", {"a"}},
    {"\"\" a b", {"b"}},
    // Every byte from 0x01 to 0x20 separates; everything above belongs.
    {"prog\ta\x01"
     "b\x1f"
     "c\r\nd",
     {"a", "b", "c", "d"}},
    {"prog \x7f \x80\xff", {"\x7f", "\x80\xff"}},
    {"prog \"a\tb\nc\"", {"a\tb\nc"}},
    // Double-byte characters that split the same either way.
    {"prog \"\x95\x5c\" x", {"\x95\x5c", "x"}},
    {"prog \x82\xA0\x82\xA2 \xE0\x40", {"\x82\xA0\x82\xA2", "\xE0\x40"}},
    {"\"C:\\\x95\x5c\\x.exe\" a", {"a"}},
    // A lead byte right before the end stands alone.
    {"prog a\x81", {"a\x81"}},
    {"prog \"\x81", {"\x81"}},
};

// Lines where a trail byte would be a quote or a separator on its own.
const struct {
  const char* line;
  Args singleByte;
  Args shiftJis;
} doubleByteCases[] = {
    {"prog \x81\" x", {"\x81 x"}, {"\x81\"", "x"}},
    {"prog \x81 a", {"\x81", "a"}, {"\x81 a"}},
    {"prog \"\x95\" x", {"\x95", "x"}, {"\x95\" x"}},
    {"\"C:\\\x81\" a", {"a"}, {}},
};

TEST(CommandLineSplit, FollowsEveryRule) {
  for (const auto& c : cases) {
    EXPECT_EQ(Split(c.line, NoLeadBytes), c.arguments) << c.line;
    EXPECT_EQ(Split(c.line, ShiftJisLeadByte), c.arguments) << c.line;
  }
}

TEST(CommandLineSplit, StepsOverDoubleByteCharactersWhole) {
  for (const auto& c : doubleByteCases) {
    EXPECT_EQ(Split(c.line, NoLeadBytes), c.singleByte) << c.line;
    EXPECT_EQ(Split(c.line, ShiftJisLeadByte), c.shiftJis) << c.line;
  }
}

TEST(CommandLineSplit, CopiesAtMostCapacityButReportsFullLength) {
  const char line[] = "prog abcdefgh ij";
  char out[8];
  memset(out, '#', sizeof out);
  SplitArgument first =
      NextArgument(SkipProgramName(line, NoLeadBytes), NoLeadBytes, out, 3);
  EXPECT_EQ(first.length, 8u);
  EXPECT_EQ(std::string(out, sizeof out), "abc#####");
  SplitArgument second = NextArgument(first.next, NoLeadBytes, nullptr, 0);
  EXPECT_EQ(second.length, 2u);
}

TEST(CommandLineSplit, NeverReadsPastTheTerminatingZero) {
  // Lines that end in the middle of something, each at the very end of its
  // own allocation, so a sanitizer sees any read beyond.
  const char* lines[] = {"p \"", "p \x81", "p \"\x81", "p \"\"", "p a\"", "p "};
  for (const char* text : lines) {
    size_t size = strlen(text) + 1;
    std::vector<char> line(text, text + size);
    Split(line.data(), ShiftJisLeadByte);
  }
}

// The order a forwarder reads in, and the orders it never uses but that
// must still give the right argument: again, backwards, skipping ahead,
// and past the last one.
TEST(CopyArgumentAt, GivesTheSameArgumentsInAnyOrder) {
  const char line[] = "prog one \"two 2\" three";
  const struct {
    int index;
    const char* argument;
  } reads[] = {{1, "one"},   {2, "two 2"}, {3, "three"}, {3, "three"},
               {1, "one"},   {3, "three"}, {2, "two 2"}, {4, ""},
               {2, "two 2"}, {9, ""}};
  ArgumentCursor cursor{};
  for (const auto& read : reads) {
    char out[16];
    size_t length =
        CopyArgumentAt(&cursor, line, NoLeadBytes, read.index, out, sizeof out);
    EXPECT_EQ(std::string(out, length), read.argument) << read.index;
  }
}

TEST(CopyArgumentAt, ReadingInOrderSplitsTheLineOnce) {
  const char line[] = "prog a b c";
  ArgumentCursor cursor{};
  char out[4];
  CopyArgumentAt(&cursor, line, NoLeadBytes, 1, out, sizeof out);
  EXPECT_EQ(cursor.next, line + 6);
  CopyArgumentAt(&cursor, line, NoLeadBytes, 2, out, sizeof out);
  EXPECT_EQ(cursor.next, line + 8);
  EXPECT_EQ(cursor.index, 2);
}

}  // namespace
