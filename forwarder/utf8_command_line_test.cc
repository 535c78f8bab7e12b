#include "utf8_command_line.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "join_arguments.h"
#include "shared_command_block.h"

namespace {

std::string Utf8(const std::u16string& wide, size_t capacity = 64) {
  std::vector<char> out(capacity + 1, '#');
  size_t length = Utf16ToUtf8(wide.c_str(), out.data(), capacity);
  EXPECT_EQ(out[capacity], '#') << "wrote past its capacity";
  EXPECT_LT(length, capacity);
  EXPECT_EQ(out[length], '\0');
  return std::string(out.data(), length);
}

TEST(Utf16ToUtf8, EncodesEveryCharacterWholeAndMendsLoneSurrogates) {
  const struct {
    std::u16string wide;
    std::string utf8;
  } cases[] = {
      {u"open x.txt", "open x.txt"},
      {u"", ""},
      {u"\u00e9 \u00a5 \u00ad", "\xc3\xa9 \xc2\xa5 \xc2\xad"},
      {u"\u0414\u07ff\u0800", "\xd0\x94\xdf\xbf\xe0\xa0\x80"},
      {u"\uff02\uff46\uffff", "\xef\xbc\x82\xef\xbd\x86\xef\xbf\xbf"},
      {u"\U0001F642", "\xf0\x9f\x99\x82"},
      {u"\U00010000\U0010FFFF", "\xf0\x90\x80\x80\xf4\x8f\xbf\xbf"},
      // Surrogates without their partner: before another character, at
      // the end, in the wrong order, and a high one before a whole pair.
      {u"\xd83d"
       u"a",
       "\xef\xbf\xbd"
       "a"},
      {u"a\xde42", "a\xef\xbf\xbd"},
      {u"\xd83d", "\xef\xbf\xbd"},
      {u"\xde42\xd83d", "\xef\xbf\xbd\xef\xbf\xbd"},
      {u"\xd83d\xd83d\xde42", "\xef\xbf\xbd\xf0\x9f\x99\x82"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Utf8(c.wide), c.utf8) << c.utf8;
}

TEST(Utf16ToUtf8, WritesOnlyWholeCharactersThatFit) {
  const struct {
    size_t capacity;  // the terminating zero included
    std::string utf8;
  } cases[] = {
      {1, ""},
      {2, "a"},
      {3, "a"},
      {4, "a\xc3\xa9"},
      {6, "a\xc3\xa9"},
      {7, "a\xc3\xa9\xe2\x82\xac"},
      {10, "a\xc3\xa9\xe2\x82\xac"},
      {11, "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x99\x82"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Utf8(u"a\u00e9\u20ac\U0001F642", c.capacity), c.utf8)
        << c.capacity;
  char untouched = '#';
  EXPECT_EQ(Utf16ToUtf8(u"a", &untouched, 0), 0u);
  EXPECT_EQ(untouched, '#');
}

// An argument longer than the room for it keeps only its whole characters.
TEST(CopyUtf8ArgumentAt, KeepsTheWholeCharactersThatFit) {
  const struct {
    std::string fits;  // what there is room for
    size_t whole;
  } cases[] = {
      {"a", 1},
      {"abc", 3},
      {"a\xc3", 1},
      {"a\xc3\xa9", 3},
      {"\xe2\x82", 0},
      {"\xe2\x82\xac", 3},
      {"x\xf0\x9f\x99", 1},
      {"x\xf0\x9f\x99\x82", 5},
      {"\xf0", 0},
      // Not UTF-8 that a conversion makes; kept as they are.
      {"\x80\x80\x80\x80", 4},
      {"a\x80", 2},
  };
  for (const auto& c : cases) {
    std::string line = "p " + c.fits + "\x80\x80\x80z";
    ArgumentCursor cursor{};
    std::vector<char> out(c.fits.size());
    EXPECT_EQ(
        CopyUtf8ArgumentAt(&cursor, line.c_str(), 1, out.data(), out.size()),
        c.fits.size() + 4);
    std::string expected = c.fits.substr(0, c.whole);
    expected.resize(c.fits.size(), '\0');
    EXPECT_EQ(std::string(out.data(), out.size()), expected) << c.fits;
  }
}

// The splitter's rules with no lead bytes: bytes that a code page such as
// 932 takes for lead bytes (0x81 to 0x9F, 0xE0 to 0xFC) are plain ones.
TEST(CopyUtf8ArgumentAt, TakesNoByteForALeadByte) {
  const struct {
    const char* line;
    std::vector<std::string> arguments;
  } cases[] = {
      // U+5199, whose last byte 0x99 would swallow the quote after it.
      {"p \xe5\x86\x99\"a b\" c",
       {"\xe5\x86\x99"
        "a b",
        "c"}},
      {"p \"\xe5\x86\x99\" \xe3\x81\x82", {"\xe5\x86\x99", "\xe3\x81\x82"}},
      {"p \xe3\x81\x82 \xe3\x81\x84", {"\xe3\x81\x82", "\xe3\x81\x84"}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(CountUtf8Arguments(c.line), static_cast<int>(c.arguments.size()))
        << c.line;
    ArgumentCursor cursor{};
    for (size_t i = 0; i < c.arguments.size(); ++i) {
      char out[32];
      size_t length = CopyUtf8ArgumentAt(
          &cursor, c.line, static_cast<int>(i + 1), out, sizeof out);
      EXPECT_EQ(std::string(out, length), c.arguments[i]) << c.line;
    }
  }
}

const char* line;
ArgumentCursor cursor;

size_t ReadUtf8Argument(int index, char* out, size_t capacity) {
  return CopyUtf8ArgumentAt(&cursor, line, index, out, capacity);
}

// The text as a forwarder stores it: joined into MaxTextLength bytes, up
// to its first zero byte.
std::string StoredText(const std::string& commandLine) {
  line = commandLine.c_str();
  cursor = {};
  std::vector<char> text(MaxTextLength);
  size_t length = JoinArguments(CountUtf8Arguments(line), ReadUtf8Argument,
                                text.data(), text.size());
  return std::string(text.data(), strnlen(text.data(), length));
}

TEST(CopyUtf8ArgumentAt, CutsALongTextAfterItsLastWholeCharacter) {
  const std::string a(2998, 'a');
  const std::string e = "\xc3\xa9", euro = "\xe2\x82\xac",
                    smile = "\xf0\x9f\x99\x82";
  const struct {
    std::string rest;  // after "p "
    std::string stored;
  } cases[] = {
      // The last character would end 1, 2 or 3 bytes past the limit.
      {a + e, a},
      {a.substr(1) + euro, a.substr(1)},
      {a + euro, a},
      {a.substr(2) + smile, a.substr(2)},
      {a.substr(1) + smile, a.substr(1)},
      {a + smile, a},
      // Characters that fit whole stay.
      {a.substr(1) + e, a.substr(1) + e},
      {a.substr(2) + euro, a.substr(2) + euro},
      {a.substr(3) + smile + "b", a.substr(3) + smile},
      // A cut inside the first character of an argument keeps the space.
      {a.substr(1) + " " + e, a.substr(1) + " "},
      {a + " b", a + " "},
  };
  for (const auto& c : cases) {
    std::string stored = StoredText("p " + c.rest);
    // Only the ends differ.
    EXPECT_EQ(stored.size(), c.stored.size()) << c.rest.substr(2990);
    EXPECT_TRUE(stored == c.stored) << c.rest.substr(2990);
  }
}

}  // namespace
