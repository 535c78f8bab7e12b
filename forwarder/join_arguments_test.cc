/*
 * Checks JoinArguments on the fake platform, both for the text it gives and for which arguments it
 * reads. Join resets the shared fake on each call, so Calls() afterwards tells only of the latest
 * join.
 */
#include "join_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_platform.h"
#include "platform.h"

namespace {

// The arguments as the fake platform's CopyArgument hands them out, which
// logs each one read.
std::string Join(const std::vector<std::string>& arguments, size_t capacity) {
  fake = FakeSystem();
  fake.arguments = arguments;
  // The extra byte holds a marker that a write one past the capacity would change.
  std::vector<char> out(capacity + 1, '#');
  size_t length = JoinArguments(static_cast<int>(arguments.size()),
                                CopyArgument, out.data(), capacity);
  EXPECT_LE(length, capacity);
  EXPECT_EQ(out[capacity], '#') << "wrote past the capacity";
  return std::string(out.data(), length);
}

TEST(JoinArguments, OneSpaceBetweenNeighboursAndNothingAdded) {
  const struct {
    std::vector<std::string> arguments;
    const char* text;
  } cases[] = {
      {{"a"}, "a"},
      {{"open", "file.txt", "now"}, "open file.txt now"},
      {{"hello world", "x"}, "hello world x"},
      {{" lead", "trail "}, " lead trail "},
      {{"a", "", "b"}, "a  b"},
      {{"\"quoted\"", "back\\slash"}, "\"quoted\" back\\slash"},
      {{"\x82\xA0", "\xff"}, "\x82\xA0 \xff"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Join(c.arguments, 100), c.text);
}

TEST(JoinArguments, CutsAtCapacityAndReadsNothingMore) {
  // Three letters, the space and the d fill the 5 bytes, so the third argument must stay unread.
  EXPECT_EQ(Join({"abc", "def", "ghi"}, 5), "abc d");
  EXPECT_EQ(Calls(), "argument:1 argument:2");
  // Here the cut falls right after the separator, which stays as the last byte.
  EXPECT_EQ(Join({"abc", "def", "ghi"}, 4), "abc ");
  EXPECT_EQ(Join({"abcdef"}, 3), "abc");
  EXPECT_EQ(Join({"abc", "def"}, 7), "abc def");
  EXPECT_EQ(Calls(), "argument:1 argument:2");
}

TEST(JoinArguments, NoArgumentsGiveNoText) {
  EXPECT_EQ(Join({}, 10), "");
  EXPECT_EQ(Calls(), "");
}

}  // namespace
