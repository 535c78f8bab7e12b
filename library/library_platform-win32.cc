/*
 * Answers the library's needs with Windows calls. Most are direct; ErrorText fetches the system's
 * message through SystemWords, in the encoding last chosen with SetErrorTextUtf8, then trims it
 * and adds the code.
 */
#include <windows.h>

#include "library_platform.h"
#include "object_names.h"

const char* ShownObjectName() { return SharedObjectName; }

int64_t Milliseconds() { return static_cast<int64_t>(GetTickCount64()); }

void Pause(int milliseconds) { Sleep(static_cast<DWORD>(milliseconds)); }

std::string UserName(uint32_t id) { return std::to_string(id); }

namespace {

// Shared by the whole process, so a change affects every later ErrorText call.
bool errorTextUtf8 = false;

// The system's words in the ANSI code page, or in UTF-8 by way of UTF-16.
std::string SystemWords(DWORD code) {
  // Inserts such as %1 are left as they are, because no arguments are passed for them.
  const DWORD flags =
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  char text[1024];
  if (!errorTextUtf8)
    return std::string(text, FormatMessageA(flags, nullptr, code, 0, text,
                                            sizeof text, nullptr));
  wchar_t wide[512];
  DWORD units = FormatMessageW(flags, nullptr, code, 0, wide, 512, nullptr);
  // The length is given, so no terminator is written and the string is built from the returned
  // count.
  int length = units == 0 ? 0
                          : WideCharToMultiByte(CP_UTF8, 0, wide, units, text,
                                                sizeof text, nullptr, nullptr);
  return std::string(text, length > 0 ? length : 0);
}

}  // namespace

std::string ErrorText(int code) {
  std::string words = SystemWords(static_cast<DWORD>(code));
  // System messages usually end in a full stop and a line break, which would split the line before
  // the code.
  while (!words.empty() &&
         (words.back() == '\n' || words.back() == '\r' || words.back() == '.'))
    words.pop_back();
  return words + " (error " + std::to_string(code) + ")";
}

void SetErrorTextUtf8(bool utf8) { errorTextUtf8 = utf8; }
