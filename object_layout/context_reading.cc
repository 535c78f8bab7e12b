/*
 * Turns an area that another process may rewrite at any moment into a private ForwardContext.
 * ReadForwardContext copies the header and used strings between two reads of the generation, then
 * hands the copy to ParseForwardContext, which checks every length against it. ContextOfCommand
 * then ties the result to the command taken, keeping its state in the caller's ContextMemory.
 */
#include "context_reading.h"

#include <string.h>

#include "block_publication.h"
#include "shared_command_block.h"

namespace {

uint32_t WordAt(const unsigned char* copy, size_t at) {
  uint32_t word;
  memcpy(&word, copy + at, 4);
  return word;
}

// Takes the string at `*at`, which must end by `end`.
bool TakeString(const unsigned char* copy, size_t end, size_t* at,
                std::string* out) {
  // `*at` never passes `end`, so this subtraction cannot wrap.
  if (end - *at < 4)
    return false;
  uint32_t length = WordAt(copy, *at);
  *at += 4;
  // Compared with the bytes left, not added to `*at`: a length near 0xFFFFFFFF could wrap a 32-bit
  // sum.
  if (length > end - *at)
    return false;
  out->assign(reinterpret_cast<const char*>(copy + *at), length);
  *at += length;
  return true;
}

constexpr uint32_t KnownFlags = ContextArgumentsLeftOut |
                                ContextDirectoryLeftOut |
                                ContextDirectoryUnnamed | ContextTokenLeftOut;

}  // namespace

bool ParseForwardContext(const unsigned char* copy, size_t length,
                         ForwardContext* context) {
  if (length < MinimumContextLength)
    return false;
  // Filled apart, so that a refusal leaves the caller's `*context` as it was.
  ForwardContext read;
  read.generation = WordAt(copy, ContextGenerationAt);
  uint32_t sequence = WordAt(copy, ContextSequenceAt);
  read.flags = WordAt(copy, ContextFlagsAt);
  read.tokenKind = WordAt(copy, ContextTokenKindAt);
  uint32_t count = WordAt(copy, ContextArgumentCountAt);
  uint32_t used = WordAt(copy, ContextUsedAt);
  if (sequence > 254 || (read.flags & ~KnownFlags) != 0 ||
      read.tokenKind > TokenStartup || used > length - ContextHeaderSize)
    return false;
  read.sequence = static_cast<uint8_t>(sequence);
  size_t end = ContextHeaderSize + used, at = ContextHeaderSize;
  if (!TakeString(copy, end, &at, &read.directory) ||
      !TakeString(copy, end, &at, &read.token))
    return false;
  // Each argument takes 4 bytes at the least, so a count that the used
  // bytes cannot hold is refused before any is read.
  if (count > (end - at) / 4)
    return false;
  read.arguments.resize(count);
  for (std::string& argument : read.arguments) {
    if (!TakeString(copy, end, &at, &argument))
      return false;
  }
  // The strings must fill Used exactly: of 22 bytes holding "/d", "t", "ab" and "c", a count of 1
  // leaves 5 over.
  if (at != end)
    return false;
  *context = std::move(read);
  return true;
}

bool ReadForwardContext(const unsigned char* area, size_t length,
                        ForwardContext* context) {
  if (length < MinimumContextLength)
    return false;
  uint32_t generation = ReadPublishedWord(area, ContextGenerationAt);
  if (generation == 0 || (generation & 1) != 0)
    return false;
  uint32_t used = ReadPublishedWord(area, ContextUsedAt);
  if (used > length - ContextHeaderSize)
    return false;
  // Sized from the one checked read of Used; the copied word may differ, so the parser bounds it
  // again.
  std::vector<unsigned char> copy(ContextHeaderSize + used);
  ReadPublishedBytes(area, 0, copy.data(), copy.size());
  if (ReadPublishedWordAfter(area, ContextGenerationAt) != generation)
    return false;
  // The copy's own generation may have been read before the first: it
  // must be the one that the copy was checked against.
  memcpy(copy.data() + ContextGenerationAt, &generation, 4);
  return ParseForwardContext(copy.data(), copy.size(), context);
}

bool ContextOfCommand(const ForwardContext& context, uint8_t sequence,
                      ContextMemory* memory) {
  // `passed` starts at 0, a generation that ReadForwardContext refuses, so a first context is
  // never mistaken for one already given.
  if (context.generation == memory->passed)
    return false;
  if (context.sequence == sequence) {
    memory->passed = context.generation;
    return true;
  }
  // After command 5, a context of sequence 6 stays unpassed for the next take; one of 4 is passed
  // for good.
  if (context.sequence != NextSequence(sequence))
    memory->passed = context.generation;
  return false;
}
