/*
 * Walks a command line one argument at a time, with a pointer that only moves forward.
 * NextArgument does all the parsing; skipping the program name, counting and reading by index are
 * calls to it, without an output buffer where just the position or length matters. Each result's
 * `next` feeds the following call.
 */
#include "command_line_split.h"

namespace {

bool IsSeparator(unsigned char byte) { return byte != 0 && byte <= ' '; }

// Bytes in the character at `p`: two for a lead byte with a trail byte
// behind it, else one. A lead byte right before the terminating zero
// stands alone.
size_t CharacterSize(const unsigned char* p, LeadByteTest isLeadByte) {
  return isLeadByte(p[0]) && p[1] != 0 ? 2 : 1;
}

}  // namespace

SplitArgument NextArgument(const char* cursor, LeadByteTest isLeadByte,
                           char* out, size_t capacity) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(cursor);
  for (;;) {
    while (IsSeparator(*p))
      ++p;
    // Separators are skipped again after each pair, so `a "" b` gives a and b. Of three quotes in
    // a row, the first two go and the third opens a stretch.
    if (p[0] == '"' && p[1] == '"')
      p += 2;
    else
      break;
  }

  size_t length = 0;
  auto take = [&](size_t size) {
    for (size_t i = 0; i < size; ++i, ++length) {
      if (length < capacity)
        out[length] = static_cast<char>(p[i]);
    }
    p += size;
  };
  while (*p > ' ') {
    if (*p != '"') {
      take(CharacterSize(p, isLeadByte));
      continue;
    }
    ++p;
    while (*p != 0 && *p != '"')
      take(CharacterSize(p, isLeadByte));
    // After an unclosed quote `p` stays on the zero, so the next call comes out empty.
    if (*p != 0)
      ++p;
  }
  return {reinterpret_cast<const char*>(p), length};
}

const char* SkipProgramName(const char* line, LeadByteTest isLeadByte) {
  return NextArgument(line, isLeadByte, nullptr, 0).next;
}

int CountArguments(const char* line, LeadByteTest isLeadByte) {
  int count = 0;
  SplitArgument argument{SkipProgramName(line, isLeadByte), 0};
  for (;;) {
    argument = NextArgument(argument.next, isLeadByte, nullptr, 0);
    if (argument.length == 0)
      return count;
    ++count;
  }
}

size_t CopyArgumentAt(ArgumentCursor* cursor, const char* line,
                      LeadByteTest isLeadByte, int index, char* out,
                      size_t capacity) {
  // The cursor cannot step back, so reading the same or an earlier index again starts over.
  if (cursor->next == nullptr || index <= cursor->index)
    *cursor = {0, SkipProgramName(line, isLeadByte)};
  SplitArgument argument{cursor->next, 0};
  while (cursor->index < index) {
    bool wanted = cursor->index + 1 == index;
    argument = NextArgument(argument.next, isLeadByte, wanted ? out : nullptr,
                            wanted ? capacity : 0);
    ++cursor->index;
  }
  cursor->next = argument.next;
  return argument.length;
}
