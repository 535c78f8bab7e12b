#include "shared_command_block.h"

#include <string.h>

#include "block_publication.h"

namespace {

// The work area of a store, laid out as the block is: StoreCommand reads
// the shared block into it in one copy, makes the change here, and writes
// it back in one copy (PublishBlock), so that the shared block is read
// once and written once and never holds a change half made. It is static
// so as to take no stack beside the command text, which already fills most
// of a page there; so only one store at a time may use it.
SharedCommandBlock privateCopy;

}  // namespace

uint8_t NextSequence(uint8_t value) {
  uint8_t next = static_cast<uint8_t>(value + 1);
  return next == 255 ? 0 : next;
}

void StoreCommand(void* view, const char* text, size_t length) {
  memcpy(&privateCopy, view, BlockSize);
  privateCopy.Sequence = NextSequence(privateCopy.Sequence);
  if (length > MaxTextLength)
    length = MaxTextLength;
  size_t stored = 0;
  while (stored < length && text[stored] != '\0') {
    privateCopy.Text[stored] = text[stored];
    ++stored;
  }
  privateCopy.Text[stored] = '\0';
  PublishBlock(static_cast<unsigned char*>(view), privateCopy);
}
