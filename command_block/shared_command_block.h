#ifndef TARVCMD_COMMAND_BLOCK_SHARED_COMMAND_BLOCK_H_
#define TARVCMD_COMMAND_BLOCK_SHARED_COMMAND_BLOCK_H_

#include <stddef.h>
#include <stdint.h>

// The block that the receiving application publishes at offset 0 of its
// shared object (named in object_names.h). Both programs rely on this
// exact layout.

// Bytes read and written on every store.
constexpr size_t BlockSize = 3002;
// Longest text stored, in bytes; its terminating zero lands at offset 3000
// at the latest, so offset 3001 is never changed.
constexpr size_t MaxTextLength = 2999;

struct SharedCommandBlock {
  // Sequence number of the command last stored: 0 to 254 as we write it.
  uint8_t Sequence;
  // The command last stored, ending at its first zero byte. Bytes after the
  // zero are left from older commands or from the receiver.
  char Text[BlockSize - 1];
};
static_assert(sizeof(SharedCommandBlock) == BlockSize,
              "the block is byte-packed");
static_assert(offsetof(SharedCommandBlock, Text) == 1,
              "the text follows the sequence byte");

// `value` plus one, modulo 256, with 255 turned into 0: stored sequences run
// 0, 1, ..., 254, 0, ... and 255 is never written.
uint8_t NextSequence(uint8_t value);

// Stores `text` (its first `length` bytes, up to a zero byte) as the new
// command in the block at `view`, with the sequence number advanced.
// `view` must be readable and writable for BlockSize bytes. The shared
// block is read once, in full, into `work`, changed there, and written
// back once, through PublishBlock, so that it never holds a change half
// made. `work` is the caller's, so that stores on several threads at once
// each have their own.
void StoreCommand(void* view, const char* text, size_t length,
                  SharedCommandBlock* work);

#endif  // TARVCMD_COMMAND_BLOCK_SHARED_COMMAND_BLOCK_H_
