#include "beyond_bmp.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MarkCharactersBeyondBmp, MakesEachPairOneMarkAndLeavesTheRest) {
  const struct {
    std::u16string in, out;
  } cases[] = {
      {u"", u""},
      {u"plain \u00e9 \u5199", u"plain \u00e9 \u5199"},
      {u"a\U0001F642b", u"a?b"},
      {u"\U0001F642\U0001F642", u"??"},
      // The highest and lowest surrogates that make a pair.
      {u"\U00010000 \U0010FFFF", u"? ?"},
      // Lone surrogates stay, for the conversion to mark: a high one at
      // the end and before another character, a low one alone, and two
      // low ones, which are no pair.
      {u"a\xd83d", u"a\xd83d"},
      {u"\xd83d"
       u"b",
       u"\xd83d"
       u"b"},
      {u"\xde42", u"\xde42"},
      {u"\xde42\xde42", u"\xde42\xde42"},
      // A low one before a high one is no pair either, nor are the units
      // just outside the two ranges.
      {u"\xde42\xd83d", u"\xde42\xd83d"},
      {u"\xd7ff\xdc00", u"\xd7ff\xdc00"},
      {u"\xdbff\xe000", u"\xdbff\xe000"},
      {u"\xdbff\xdfff", u"?"},
  };
  for (const auto& c : cases) {
    // No more units than the input's, its zero included: those after are
    // left as they were.
    char16_t out[32];
    for (char16_t& unit : out)
      unit = u'#';
    size_t length = MarkCharactersBeyondBmp(c.in.c_str(), out);
    EXPECT_EQ(std::u16string(out), c.out);
    EXPECT_EQ(length, c.out.size());
    for (size_t i = c.out.size() + 1; i < 32; ++i)
      EXPECT_EQ(out[i], u'#') << i;
  }
}

}  // namespace
