#include "block_publication.h"

#include <string.h>

#include <atomic>

namespace {

// The block lives in memory that another process writes, so its bytes are
// reached through atomic_ref; none of them is an object of ours.
std::atomic_ref<unsigned char> Byte(const unsigned char* view, size_t offset) {
  return std::atomic_ref<unsigned char>(
      const_cast<unsigned char&>(view[offset]));
}

}  // namespace

void PublishBlock(unsigned char* view, const SharedCommandBlock& block) {
  memcpy(view + 1, block.Text, sizeof block.Text);
  Byte(view, 0).store(block.Sequence, std::memory_order_release);
}

void ReadPublishedBlock(const unsigned char* view, SharedCommandBlock* block) {
  block->Sequence = Byte(view, 0).load(std::memory_order_acquire);
  for (size_t i = 0; i < sizeof block->Text; ++i)
    block->Text[i] =
        static_cast<char>(Byte(view, 1 + i).load(std::memory_order_relaxed));
}
