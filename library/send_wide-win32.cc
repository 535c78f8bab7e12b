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

namespace {

// `count` wide arguments, in the code page for the block and in UTF-8
// for the context: false where one is null.
bool ConvertAll(int32_t count, const wchar_t* const* arguments,
                std::vector<std::string>* ansi,
                std::vector<std::string>* utf8) {
  if (count < 0 || (count > 0 && arguments == nullptr))
    return false;
  for (int32_t i = 0; i < count; ++i) {
    if (arguments[i] == nullptr)
      return false;
    ansi->push_back(Converted(arguments[i], CP_ACP));
    utf8->push_back(Converted(arguments[i], CP_UTF8));
  }
  return true;
}

std::vector<const char*> Texts(const std::vector<std::string>& strings) {
  std::vector<const char*> texts;
  for (const std::string& text : strings)
    texts.push_back(text.c_str());
  return texts;
}

}  // namespace

extern "C" TarvStatus TARV_CALL
TarvSendArgumentsW(int32_t count, const wchar_t* const* arguments) {
  std::vector<std::string> ansi, utf8;
  if (!ConvertAll(count, arguments, &ansi, &utf8))
    return SendArgumentList(-1, nullptr, nullptr);
  return SendArgumentList(count, Texts(ansi).data(), Texts(utf8).data());
}

extern "C" TarvStatus TARV_CALL TarvSendAndWaitW(
    int32_t count, const wchar_t* const* arguments, int32_t milliseconds,
    int32_t* status, char* words, int32_t capacity, int32_t* length) {
  std::vector<std::string> ansi, utf8;
  AnswerTaken taken = {status, words, capacity, length};
  if (!ConvertAll(count, arguments, &ansi, &utf8) || milliseconds < -1 ||
      capacity < 0 || (words != nullptr) != (capacity > 0))
    return SendAndWaitList(-1, nullptr, nullptr, 0, taken);
  return SendAndWaitList(count, Texts(ansi).data(), Texts(utf8).data(),
                         milliseconds, taken);
}
