// TarvSendArgumentsW: Windows programs hold their arguments in UTF-16. The
// block gets them in the ANSI code page, as from tarvcmd.exe, and the
// context in UTF-8, every name whole.

#include <windows.h>

#include <string>
#include <vector>

#include "beyond_bmp.h"
#include "send_arguments.h"
#include "tarv.h"

namespace {

// `wide` in `codePage`; as tarvcmd.exe converts, without best fit, so that
// a character the code page lacks becomes one '?' and never a look-alike,
// where the code page takes the flag (UTF-8 does not).
std::string Converted(const wchar_t* wide, UINT codePage) {
  std::u16string marked;
  if (codePage != CP_UTF8) {
    marked.resize(wcslen(wide) + 1);
    MarkCharactersBeyondBmp(reinterpret_cast<const char16_t*>(wide),
                            &marked[0]);
    wide = reinterpret_cast<const wchar_t*>(marked.c_str());
  }
  DWORD flags = codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  int bytes = WideCharToMultiByte(codePage, flags, wide, -1, nullptr, 0,
                                  nullptr, nullptr);
  if (bytes == 0 && flags != 0) {
    flags = 0;
    bytes = WideCharToMultiByte(codePage, flags, wide, -1, nullptr, 0, nullptr,
                                nullptr);
  }
  std::string text(bytes > 0 ? static_cast<size_t>(bytes) : 1, '\0');
  if (bytes > 0)
    WideCharToMultiByte(codePage, flags, wide, -1, &text[0], bytes, nullptr,
                        nullptr);
  text.resize(text.size() - 1);
  return text;
}

}  // namespace

extern "C" TarvStatus TARV_CALL
TarvSendArgumentsW(int32_t count, const wchar_t* const* arguments) {
  if (count < 0 || (count > 0 && arguments == nullptr))
    return SendArgumentList(-1, nullptr, nullptr);
  std::vector<std::string> ansi, utf8;
  for (int32_t i = 0; i < count; ++i) {
    if (arguments[i] == nullptr)
      return SendArgumentList(-1, nullptr, nullptr);
    ansi.push_back(Converted(arguments[i], CP_ACP));
    utf8.push_back(Converted(arguments[i], CP_UTF8));
  }
  std::vector<const char*> text, context;
  for (int32_t i = 0; i < count; ++i) {
    text.push_back(ansi[i].c_str());
    context.push_back(utf8[i].c_str());
  }
  return SendArgumentList(count, text.data(), context.data());
}
