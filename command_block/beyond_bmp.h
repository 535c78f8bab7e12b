#ifndef TARVCMD_COMMAND_BLOCK_BEYOND_BMP_H_
#define TARVCMD_COMMAND_BLOCK_BEYOND_BMP_H_

#include <stddef.h>

// Copies the zero-terminated UTF-16 `wide` to `out`, each character beyond
// the Basic Multilingual Plane, a surrogate pair, as one '?', and ends it
// with a zero: no ANSI code page holds such a character, and converted as
// it is its two halves would come out as two. The rest is copied as it
// is, lone surrogates too. `out` takes as many units as `wide` at the
// most, its zero included. Returns the units written before the zero. For
// tarvcmd.exe and TarvSendArgumentsW alike, before their conversion to
// the code page. Inline, so that in tarvcmd.exe, whose size is one of its
// figures, it takes no call.
inline size_t MarkCharactersBeyondBmp(const char16_t* wide, char16_t* out) {
  char16_t* at = out;
  while (*wide != 0) {
    char16_t unit = *wide++;
    // A high surrogate, and a low one after it.
    if (unit >> 10 == 0xD800 >> 10 && *wide >> 10 == 0xDC00 >> 10) {
      unit = u'?';
      ++wide;
    }
    *at++ = unit;
  }
  *at = 0;
  return static_cast<size_t>(at - out);
}

#endif  // TARVCMD_COMMAND_BLOCK_BEYOND_BMP_H_
