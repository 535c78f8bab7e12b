// tarvcmd.exe's command line from the system, in the build's encoding.

#include <windows.h>

#include "beyond_bmp.h"
#include "command_line.h"
#include "utf8_command_line.h"

namespace {

#if defined(TARV_COMMAND_UTF8)
constexpr size_t BytesPerUnit = Utf8BytesPerUnit;
#else
constexpr size_t BytesPerUnit = 2;  // a double-byte code page's widest
#endif

// Static, since the exe has no stack probes: a frame over a page does not
// link.
char converted[BytesPerUnit * MaxCommandLineUnits];
const char* text;

const char* ConvertCommandLine() {
  const wchar_t* wide = GetCommandLineW();
#if defined(TARV_COMMAND_UTF8)
  if (wide == nullptr)
    return "";
  Utf16ToUtf8(reinterpret_cast<const char16_t*>(wide), converted,
              sizeof converted);
  return converted;
#else
  // Windows refuses the flag where it does not know it, and where the ANSI
  // code page is UTF-8; there GetCommandLineA() holds every character.
  if (wide != nullptr && WideToAnsi(wide, converted, sizeof converted) > 0)
    return converted;
  return GetCommandLineA();
#endif
}

}  // namespace

const char* CommandLineText() {
  if (text == nullptr)
    text = ConvertCommandLine();
  return text;
}

#if defined(TARV_COMMAND_UTF8)
const char* ContextLineText() {
  return GetCommandLineW() != nullptr ? CommandLineText() : nullptr;
}
#else
namespace {

// Static, as `converted` is; a forward to a receiver that asks for no
// context never touches it.
char utf8Line[Utf8BytesPerUnit * MaxCommandLineUnits];
const char* utf8Text;

}  // namespace

const char* ContextLineText() {
  if (utf8Text == nullptr) {
    const wchar_t* wide = GetCommandLineW();
    if (wide == nullptr)
      return nullptr;
    Utf16ToUtf8(reinterpret_cast<const char16_t*>(wide), utf8Line,
                sizeof utf8Line);
    utf8Text = utf8Line;
  }
  return utf8Text;
}
#endif

#if !defined(TARV_COMMAND_UTF8)
namespace {

// Static, as `converted` is. A process's command line is a UNICODE_STRING:
// 32,767 units at the most, and its zero after them.
char16_t marked[MaxCommandLineUnits + 1];

}  // namespace

int WideToAnsi(const wchar_t* wide, char* out, int capacity) {
  MarkCharactersBeyondBmp(reinterpret_cast<const char16_t*>(wide), marked);
  return WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS,
                             reinterpret_cast<const wchar_t*>(marked), -1, out,
                             capacity, nullptr, nullptr);
}

bool IsAnsiLeadByte(unsigned char byte) { return IsDBCSLeadByte(byte) != 0; }
#endif
