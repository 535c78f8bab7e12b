#ifndef TARVCMD_COMMAND_BLOCK_BLOCK_PUBLICATION_H_
#define TARVCMD_COMMAND_BLOCK_BLOCK_PUBLICATION_H_

// How a block passes between processes that share it without a lock.
//
// The guarantee: PublishBlock writes the text before the sequence, and
// ReadPublishedBlock reads the sequence before the text, so a reader that
// sees a new sequence finds the text that was stored with it (or a newer
// one, when another store has begun since).
//
// Nothing more is promised. A store that begins while a reader copies the
// text can still mix two texts under one sequence, and two forwarders
// storing at once can both advance from the same sequence.

#include "shared_command_block.h"

// Writes `block` to the shared block at `view`: bytes 1 to BlockSize - 1
// with plain stores, then the sequence byte with release order.
void PublishBlock(unsigned char* view, const SharedCommandBlock& block);

// Reads the shared block at `view` into `block`: the sequence byte with
// acquire order, then the text bytes one by one.
void ReadPublishedBlock(const unsigned char* view, SharedCommandBlock* block);

#endif  // TARVCMD_COMMAND_BLOCK_BLOCK_PUBLICATION_H_
