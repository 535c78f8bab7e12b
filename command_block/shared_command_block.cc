/*
 * Builds the next block in private memory from the shared one, so that bytes past the new zero go
 * back with the values they had.
 */
#include "shared_command_block.h"

#include <string.h>

#include "block_publication.h"

uint8_t NextSequence(uint8_t value) {
  uint8_t next = static_cast<uint8_t>(value + 1);
  // 254 gives 255 and so 0; 255 has already overflowed to 0.
  return next == 255 ? 0 : next;
}

void StoreCommand(void* view, const char* text, size_t length,
                  SharedCommandBlock* work) {
  SharedCommandBlock& privateCopy = *work;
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
