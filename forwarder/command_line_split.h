#ifndef TARVCMD_FORWARDER_COMMAND_LINE_SPLIT_H_
#define TARVCMD_FORWARDER_COMMAND_LINE_SPLIT_H_

#include <stddef.h>

// Splits a Windows narrow command line into arguments by the rules the
// receiving side's scripts are written for, not the C runtime's:
//  - arguments are separated by runs of bytes 0x01 to 0x20;
//  - a double quote opens a stretch that runs to the next double quote or
//    to the end of the line, spaces included; the quotes are dropped;
//  - a backslash is an ordinary byte;
//  - pairs of double quotes at the start of an argument are skipped;
//  - a double-byte character is stepped over whole, so its trail byte is
//    never taken for a quote or a separator;
//  - the arguments end with the first one that comes out empty.
// Nothing past the line's terminating zero is ever read.

// Tells whether `byte` starts a double-byte character in the code page in
// force.
typedef bool (*LeadByteTest)(unsigned char byte);

struct SplitArgument {
  const char* next;  // where to look for the following argument
  size_t length;     // bytes in the argument; 0 when the line has no more
};

// Reads the argument at or after `cursor`. Copies its first `capacity`
// bytes at most to `out`, which may be null when `capacity` is 0.
SplitArgument NextArgument(const char* cursor, LeadByteTest isLeadByte,
                           char* out, size_t capacity);

// Where the arguments after the program's own name begin in `line`.
const char* SkipProgramName(const char* line, LeadByteTest isLeadByte);

// Number of arguments after the program's own name in `line`.
int CountArguments(const char* line, LeadByteTest isLeadByte);

// Where reading the arguments of one line by index left off, so that
// reading them in order splits the line once. Zero-initialised, it is at
// the start.
struct ArgumentCursor {
  int index;         // the argument read last; 0 before any
  const char* next;  // where the argument after it begins
};

// Copies the first `capacity` bytes at most of argument `index` (1 up,
// after the program's name) of `line` to `out` and returns its full
// length, 0 when there is no such argument. Starts from `*cursor` when
// `index` lies ahead of it, else from the start of the line.
size_t CopyArgumentAt(ArgumentCursor* cursor, const char* line,
                      LeadByteTest isLeadByte, int index, char* out,
                      size_t capacity);

#endif  // TARVCMD_FORWARDER_COMMAND_LINE_SPLIT_H_
