/*
 * Converts bytes to UTF-16 with two MultiByteToWideChar calls, one to measure and one to fill;
 * empty or failing input gives an empty string.
 */
#include "console_text-win32.h"

#include <windows.h>

std::wstring AnsiToUtf16(const std::string& text, unsigned codePage) {
  int size = static_cast<int>(text.size());
  int wide = MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
  if (wide <= 0)
    return std::wstring();
  std::wstring converted(static_cast<size_t>(wide), L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), size, &converted[0], wide);
  return converted;
}
