#ifndef TARVCMD_FORWARDER_UTF8_COMMAND_LINE_H_
#define TARVCMD_FORWARDER_UTF8_COMMAND_LINE_H_

#include <stddef.h>

#include "command_line_split.h"

// The command line of the UTF-8 build: the wide line in UTF-8, split by the
// narrow rules with no lead bytes. Every byte of a multi-byte UTF-8
// character is 0x80 or above, so none is ever taken for a quote or a
// separator.

// Bytes that a line of `units` UTF-16 units takes in UTF-8 at the most,
// its terminating zero left out: 3 for each unit, since a surrogate pair
// takes 4 for its two.
constexpr size_t Utf8BytesPerUnit = 3;

// Converts the zero-terminated UTF-16 `wide` to UTF-8 in `out`, and puts a
// zero after it. A surrogate without its partner becomes U+FFFD. Writes
// `capacity` bytes at most, the zero included, and only whole characters.
// Returns the bytes written before the zero.
size_t Utf16ToUtf8(const char16_t* wide, char* out, size_t capacity);

// CountArguments with no lead bytes, for a UTF-8 line.
int CountUtf8Arguments(const char* line);

// CopyArgumentAt with no lead bytes, for a UTF-8 line. An argument cut by
// `capacity` is cut after its last whole character, and the bytes of a
// broken one are overwritten with zeros: a command ends at its first zero
// byte (a command line cannot hold one), so the text stored ends there.
size_t CopyUtf8ArgumentAt(ArgumentCursor* cursor, const char* line, int index,
                          char* out, size_t capacity);

#endif  // TARVCMD_FORWARDER_UTF8_COMMAND_LINE_H_
