#include "console_text-win32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

// Each code page is given outright, so the prefix's own does not matter.
TEST(AnsiToUtf16, ReadsTheBytesInTheCodePageGiven) {
  const struct {
    std::string bytes;
    unsigned codePage;
    std::wstring text;
  } cases[] = {
      {"Acc\xe8s refus\xe9", 1252, L"Acc\u00e8s refus\u00e9"},
      {"Acc\x8as refus\x82", 850, L"Acc\u00e8s refus\u00e9"},
      // Western ANSI bytes read as the OEM code page: what a console
      // showed when given them as they were.
      {"Acc\xe8s refus\xe9", 850, L"Acc\u00des refus\u00da"},
      // Double-byte characters stay whole; the line end stays as it is.
      {"\x83\x65\x83\x58\x83\x67\r\n", 932, L"\u30c6\u30b9\u30c8\r\n"},
      {"", 1252, L""},
      // What tarvlisten --utf8 shows: Cyrillic, and an emoji as a pair.
      {"\xd0\x9e\xd1\x82\xd1\x87\xd1\x91\xd1\x82 \xf0\x9f\x99\x82", CP_UTF8,
       L"\u041e\u0442\u0447\u0451\u0442 \U0001F642"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AnsiToUtf16(c.bytes, c.codePage), c.text)
        << c.bytes << " in code page " << c.codePage;
}

}  // namespace
