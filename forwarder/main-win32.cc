// tarvcmd.exe: the arguments split from the command line that
// command_line.h gives, and an entry point of its own. There is no C
// runtime to start it or to end it.

#include <windows.h>

#include "command_line.h"
#include "command_line_split.h"
#include "forward_command_line.h"
#include "platform.h"
#include "utf8_command_line.h"

namespace {

ArgumentCursor cursor, contextCursor;

}  // namespace

// The C runtime's argv follows other quoting rules, so the line is split
// here.
#if defined(TARV_COMMAND_UTF8)
int ArgumentCount() { return CountUtf8Arguments(CommandLineText()); }

size_t CopyArgument(int index, char* out, size_t capacity) {
  return CopyUtf8ArgumentAt(&cursor, CommandLineText(), index, out, capacity);
}
#else
int ArgumentCount() {
  return CountArguments(CommandLineText(), IsAnsiLeadByte);
}

size_t CopyArgument(int index, char* out, size_t capacity) {
  return CopyArgumentAt(&cursor, CommandLineText(), IsAnsiLeadByte, index, out,
                        capacity);
}
#endif

// The context's arguments, in UTF-8 from either build, split by the same
// rules: with no lead bytes, the code page's double-byte characters are
// 0x80 and up in UTF-8 too, so the arguments are the text's. Without a
// wide line they cannot be had, and do not fit.
size_t CopyContextArgument(int index, char* out, size_t capacity) {
  const char* line = ContextLineText();
  if (line == nullptr)
    return capacity + 1;
  return CopyUtf8ArgumentAt(&contextCursor, line, index, out, capacity);
}

// The 32-bit loader calls the entry point with a stack aligned to 4 bytes
// only, so it realigns; the 64-bit one keeps the ABI's 16.
#if defined(__i386__)
#define ENTRY_STACK __attribute__((force_align_arg_pointer))
#else
#define ENTRY_STACK
#endif

extern "C" __attribute__((noreturn)) ENTRY_STACK void TarvcmdStart() {
  ForwardCommandLine();
  ExitProcess(0);
}
