#include "shared_command_block.h"

#include <string.h>

namespace {

// The forwarder's own copy of the block, kept for the life of the process.
SharedCommandBlock privateCopy;

// Writes `block` to `view` in one pass, the sequence byte last. A plain
// block copy leaves the order open, and a reader that sees the new
// sequence before the new text reads the old text or a mix of both.
void Publish(unsigned char* view, const SharedCommandBlock& block) {
  memcpy(view + 1, block.Text, sizeof block.Text);
  __atomic_thread_fence(__ATOMIC_RELEASE);
  __atomic_store_n(view, block.Sequence, __ATOMIC_RELAXED);
}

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
  Publish(static_cast<unsigned char*>(view), privateCopy);
}
