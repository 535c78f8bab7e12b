#include "console_text-win32.h"

#include <gtest/gtest.h>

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
  };
  for (const auto& c : cases)
    EXPECT_EQ(AnsiToUtf16(c.bytes, c.codePage), c.text)
        << c.bytes << " in code page " << c.codePage;
}

}  // namespace
