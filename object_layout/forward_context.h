#ifndef TARVCMD_OBJECT_LAYOUT_FORWARD_CONTEXT_H_
#define TARVCMD_OBJECT_LAYOUT_FORWARD_CONTEXT_H_

// The context of a forward, for a declared receiver that asks for it
// (AsksContext): what the block's text cannot tell. The arguments each
// whole, the forwarder's working directory, and on Linux the activation
// token that its launcher gave it. A forwarder writes it under the lock,
// just before its store, into the area that the receiver keeps for it at
// ContextOffset, whose length the record gives (ContextLengthAt).
//
// The area, from its start; words are 32 bits in the machine's own byte
// order, lengths too:
//   0   Generation    odd while a forwarder writes, even once it has; 0
//                     before any has
//   4   Sequence      the sequence that the forward's command is stored
//                     under
//   8   Flags         ContextArgumentsLeftOut | ContextDirectoryLeftOut |
//                     ContextDirectoryUnnamed | ContextTokenLeftOut
//   12  TokenKind     TokenNone, TokenActivation or TokenStartup
//   16  ArgumentCount
//   20  Used          bytes of strings after the header
//   24  the strings, one after another with no gaps: the working
//       directory, the token, then each argument: its length (4 bytes)
//       and its bytes, with no terminating zero.
// A part left out is a string of length 0 (arguments: none), and its flag
// says why. Strings are bytes as the system gives them; on Windows UTF-8.
//
// A reader copies the area, then reads Generation again: where it is odd,
// 0, or not what it was before the copy, the copy is not a context.

#include <stddef.h>
#include <stdint.h>

#include "receiver_record.h"

// Where the area begins: past the record's page, so that it takes pages
// of its own.
constexpr size_t ContextOffset = DeclaredObjectSize;
constexpr size_t ContextGenerationAt = 0, ContextSequenceAt = 4,
                 ContextFlagsAt = 8, ContextTokenKindAt = 12,
                 ContextArgumentCountAt = 16, ContextUsedAt = 20,
                 ContextHeaderSize = 24;
// The smallest area: the header and the two lengths of an empty working
// directory and token.
constexpr size_t MinimumContextLength = ContextHeaderSize + 8;
// The largest area that a forwarder maps: a 32-bit process has the room.
constexpr size_t MaximumContextLength = 16u << 20;

enum : uint32_t {
  ContextArgumentsLeftOut = 1,  // they did not fit the area whole
  ContextDirectoryLeftOut = 2,  // it did not fit
  ContextDirectoryUnnamed = 4,  // the forwarder's has no name it can give
  ContextTokenLeftOut = 8,      // it did not fit
};

// Which variable the token came from: XDG_ACTIVATION_TOKEN, the Wayland
// one, or else DESKTOP_STARTUP_ID, the X11 one.
enum : uint32_t { TokenNone = 0, TokenActivation = 1, TokenStartup = 2 };

// The bytes of an area that asks for DefaultContextLength: the longest
// command line Windows allows (MaxCommandLineUnits, 32,767 UTF-16 units) in
// UTF-8, split into as many arguments as it can hold, each with its length
// (an argument of u units takes 3u + 4 bytes at the most and u + 1 units
// of the line, its separator or end included: 3.5 bytes a unit at the
// most), the longest working directory (as many units) in UTF-8, and a
// token of 4 KiB; in whole pages.
constexpr size_t LongestLineUnits = 32767;
constexpr size_t DefaultContextLength =
    (ContextHeaderSize + (4 + 3 * LongestLineUnits) + (4 + 4096) +
     (7 * LongestLineUnits + 1) / 2 + 4095) /
    4096 * 4096;

// The length of the area that a forwarder may write for `record`, in a
// view of `viewLength` bytes that all lie within the object: 0 where the
// receiver does not run, does not ask for a context, or claims an area too
// short, too long or past the view.
size_t ContextAreaLength(const ReceiverRecord& record, size_t viewLength);

// Where a forwarder takes its context from. Each call copies what it gives
// into the first `capacity` bytes of `out` at the most, and returns its
// full length; a length over `capacity` means that it did not fit.
struct ContextSource {
  const void* data;  // handed to each call
  int argumentCount;
  // Argument `index`, 1 to argumentCount.
  size_t (*argument)(const void* data, int index, char* out, size_t capacity);
  // The working directory, absolute: UnnamedDirectory where there is none
  // to give, as when it was removed or lies outside this namespace.
  size_t (*directory)(const void* data, char* out, size_t capacity);
  // The activation token, and in `*kind` which; TokenNone and 0 for none.
  size_t (*token)(const void* data, char* out, size_t capacity, uint32_t* kind);
};
constexpr size_t UnnamedDirectory = SIZE_MAX;

// Writes the context that `source` gives into the `length` bytes of the
// area at `area` (4-byte aligned), for the command of `sequence`. Writes
// nothing outside the area. The generation goes odd first and even last,
// so that a reader can tell a context that changed under it.
void WriteForwardContext(unsigned char* area, size_t length, uint8_t sequence,
                         const ContextSource& source);

// The token that a forwarder hands on, from the values of the two
// variables (null where unset): XDG_ACTIVATION_TOKEN where it is set and
// not empty, else DESKTOP_STARTUP_ID so, else none (null, TokenNone).
const char* ChooseActivationToken(const char* activation, const char* startup,
                                  uint32_t* kind);

#endif  // TARVCMD_OBJECT_LAYOUT_FORWARD_CONTEXT_H_
