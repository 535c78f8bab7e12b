#include "forward_context.h"

#include "block_publication.h"

size_t ContextAreaLength(const ReceiverRecord& record, size_t viewLength) {
  size_t length = record.contextLength;
  if (!Declared(record) || (record.asks & AsksContext) == 0 ||
      length < MinimumContextLength || length > MaximumContextLength ||
      viewLength < ContextOffset || length > viewLength - ContextOffset)
    return 0;
  return length;
}

namespace {

// Lengths lie at any offset: written a byte at a time, in the machine's
// order, as a word would be.
void PutLength(unsigned char* at, size_t length) {
  uint32_t value = static_cast<uint32_t>(length);
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&value);
  for (int i = 0; i < 4; ++i)
    at[i] = bytes[i];
}

// Where the strings are written: `at` bytes into an area of `end`.
struct Strings {
  unsigned char* area;
  size_t at, end;
};

// Writes the string that `copy` gives after its length, leaving
// `reserved` bytes after it, and gives whether it fitted; where it did
// not, leaves an empty one, or nothing where even its length cannot be.
template <typename Copy>
bool PutString(Strings* strings, size_t reserved, Copy copy,
               bool* unnamed = nullptr) {
  size_t room = strings->end - strings->at;
  if (room < 4 + reserved)
    return false;
  room -= 4 + reserved;
  size_t length =
      copy(reinterpret_cast<char*>(strings->area + strings->at + 4), room);
  bool fits = length <= room;
  if (unnamed != nullptr && length == UnnamedDirectory) {
    *unnamed = true;
    fits = true;
    length = 0;
  }
  if (!fits)
    length = 0;
  PutLength(strings->area + strings->at, length);
  strings->at += 4 + length;
  return fits;
}

}  // namespace

void WriteForwardContext(unsigned char* area, size_t length, uint8_t sequence,
                         const ContextSource& source) {
  // Odd, then even, and never 0 again once written.
  uint32_t writing = (ReadPublishedWord(area, ContextGenerationAt) + 1) | 1;
  if (writing + 1 == 0)
    writing = 1;
  PublishWordBefore(area, ContextGenerationAt, writing);
  uint32_t flags = 0, kind = TokenNone;
  Strings strings = {area, ContextHeaderSize, length};
  bool unnamed = false;
  // The area holds the two lengths at the least (MinimumContextLength):
  // the directory leaves the token's.
  if (!PutString(
          &strings, 4,
          [&](char* out, size_t room) {
            return source.directory(source.data, out, room);
          },
          &unnamed))
    flags |= ContextDirectoryLeftOut;
  if (unnamed)
    flags |= ContextDirectoryUnnamed;
  if (!PutString(&strings, 0, [&](char* out, size_t room) {
        return source.token(source.data, out, room, &kind);
      })) {
    flags |= ContextTokenLeftOut;
  }
  // The arguments go whole, or none of them does.
  size_t firstArgument = strings.at;
  int count = 0;
  for (int index = 1; index <= source.argumentCount; ++index) {
    if (!PutString(&strings, 0, [&](char* out, size_t room) {
          return source.argument(source.data, index, out, room);
        })) {
      flags |= ContextArgumentsLeftOut;
      strings.at = firstArgument;
      count = 0;
      break;
    }
    ++count;
  }
  PublishWord(area, ContextSequenceAt, sequence);
  PublishWord(area, ContextFlagsAt, flags);
  PublishWord(area, ContextTokenKindAt, kind);
  PublishWord(area, ContextArgumentCountAt, static_cast<uint32_t>(count));
  PublishWord(area, ContextUsedAt,
              static_cast<uint32_t>(strings.at - ContextHeaderSize));
  PublishWord(area, ContextGenerationAt, writing + 1);
}

const char* ChooseActivationToken(const char* activation, const char* startup,
                                  uint32_t* kind) {
  if (activation != nullptr && activation[0] != '\0') {
    *kind = TokenActivation;
    return activation;
  }
  if (startup != nullptr && startup[0] != '\0') {
    *kind = TokenStartup;
    return startup;
  }
  *kind = TokenNone;
  return nullptr;
}
