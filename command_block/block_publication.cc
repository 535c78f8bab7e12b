/*
 * Moves bytes and 32-bit words between processes through shared memory, with the ordering that
 * lets a reader trust what it finds beside them. Writers put the data in place and then store a
 * sequence or word with release order; readers load that with acquire order first and the data
 * after it. The Before and After functions serve the opposite need, a marker written ahead of its
 * data or read again behind it, and use fences for that.
 */
#include "block_publication.h"

#include <string.h>

#include <atomic>

namespace {

// The block lives in memory that another process writes; none of its
// bytes is an object of ours. The writer copies the text plainly, then
// stores the sequence through atomic_ref with release order; the reader
// loads every byte through atomic_ref, the sequence with acquire order.
std::atomic_ref<unsigned char> Byte(const unsigned char* view, size_t offset) {
  // The cast is there because atomic_ref is made over a non-const object; through it the readers
  // here only load.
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
  // Relaxed loads are enough, since the acquire load above already keeps them after the sequence.
  for (size_t i = 0; i < sizeof block->Text; ++i)
    block->Text[i] =
        static_cast<char>(Byte(view, 1 + i).load(std::memory_order_relaxed));
}

uint8_t ReadPublishedSequence(const unsigned char* view) {
  return Byte(view, 0).load(std::memory_order_acquire);
}

uint8_t ReadPublishedSequenceAfter(const unsigned char* view) {
  // An acquire load would order only the reads after it. The fence keeps the caller's earlier
  // atomic reads before this one, so a copy begun at sequence 7 that now finds 8 is known to be
  // mixed or old.
  std::atomic_thread_fence(std::memory_order_acquire);
  return Byte(view, 0).load(std::memory_order_relaxed);
}

namespace {

std::atomic_ref<uint32_t> Word(const unsigned char* view, size_t offset) {
  // atomic_ref needs an aligned word, so `view` must be aligned as well as `offset`.
  return std::atomic_ref<uint32_t>(
      *reinterpret_cast<uint32_t*>(const_cast<unsigned char*>(view + offset)));
}

}  // namespace

void PublishWord(unsigned char* view, size_t offset, uint32_t value) {
  Word(view, offset).store(value, std::memory_order_release);
}

uint32_t ReadPublishedWord(const unsigned char* view, size_t offset) {
  return Word(view, offset).load(std::memory_order_acquire);
}

bool ExchangePublishedWord(unsigned char* view, size_t offset,
                           uint32_t expected, uint32_t value) {
  // The strong form does not fail while the word still matches. On a mismatch the value found goes
  // only into the local `expected`, so the caller must read the word again.
  return Word(view, offset)
      .compare_exchange_strong(expected, value, std::memory_order_acq_rel);
}

void PublishWordBefore(unsigned char* view, size_t offset, uint32_t value) {
  Word(view, offset).store(value, std::memory_order_relaxed);
  // A release store would hold back only the writes before it; the fence keeps later atomic writes
  // from becoming visible ahead of the word.
  std::atomic_thread_fence(std::memory_order_release);
}

uint32_t ReadPublishedWordAfter(const unsigned char* view, size_t offset) {
  std::atomic_thread_fence(std::memory_order_acquire);
  return Word(view, offset).load(std::memory_order_relaxed);
}

void ReadPublishedBytes(const unsigned char* view, size_t offset,
                        unsigned char* out, size_t length) {
  // These loads set no order of their own; a caller gets it by reading a word before them and
  // ReadPublishedWordAfter behind them.
  for (size_t i = 0; i < length; ++i)
    out[i] = Byte(view, offset + i).load(std::memory_order_relaxed);
}
