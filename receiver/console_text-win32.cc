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

std::string Utf16ToCodePage(const std::wstring& text, unsigned codePage) {
  int size = static_cast<int>(text.size());
  int bytes = WideCharToMultiByte(codePage, 0, text.data(), size, nullptr, 0,
                                  nullptr, nullptr);
  if (bytes <= 0)
    return std::string();
  std::string converted(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(codePage, 0, text.data(), size, &converted[0], bytes,
                      nullptr, nullptr);
  return converted;
}
