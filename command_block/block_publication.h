#ifndef TARVCMD_COMMAND_BLOCK_BLOCK_PUBLICATION_H_
#define TARVCMD_COMMAND_BLOCK_BLOCK_PUBLICATION_H_

// How a new command passes from its writer to a reader that shares the
// block with it: the one publish/read pair. Every store of a block goes
// through PublishBlock, and every reader that may run beside a store
// (tarvlisten, --check, the tests) through ReadPublishedBlock. The
// forwarder's own read of the block, before it stores, is a plain copy.
//
// The guarantee: PublishBlock writes the text before the sequence, and
// ReadPublishedBlock reads the sequence before the text, so a reader that
// sees a new sequence finds the text that was stored with it (or a newer
// one, when another store has begun since).
//
// Nothing more is promised. A store that begins while a reader copies the
// text can still mix two texts under one sequence: a reader that reads the
// sequence again after its copy (ReadPublishedSequenceAfter) and finds it
// moved copies again; one whose store had not reached the sequence yet is
// not seen so.
//
// That the processor keeps this order rests on the release and acquire
// operations, and on review: no test on x86 can catch a relaxed order,
// since x86 keeps stores, and loads, in program order whatever the code
// asks. What a test can pin is the order of the writes the code makes.

#include "shared_command_block.h"

// Writes `block` to the shared block at `view`: bytes 1 to BlockSize - 1
// with a plain copy, then the sequence byte with release order.
void PublishBlock(unsigned char* view, const SharedCommandBlock& block);

// Reads the shared block at `view` into `block`: the sequence byte with
// acquire order, then the text bytes one by one.
void ReadPublishedBlock(const unsigned char* view, SharedCommandBlock* block);

// The sequence byte of the shared block at `view` alone, with acquire
// order: what a waiter watches to learn that a store has landed.
uint8_t ReadPublishedSequence(const unsigned char* view);
// The sequence byte once every read before it is done, as a reader that
// copied the text reads it again, to learn whether a store landed
// meanwhile.
uint8_t ReadPublishedSequenceAfter(const unsigned char* view);

// The 32-bit words of the shared object past the block, in which a
// receiver declares itself (receiver_record.h), and its first word, whose
// first byte is the sequence (its lowest on a little-endian machine): each
// at `offset`, a multiple of 4, in the machine's own byte order. A word
// is written with release order and read with acquire order, so that what
// was written before a word is in place for a reader that sees it.
void PublishWord(unsigned char* view, size_t offset, uint32_t value);
uint32_t ReadPublishedWord(const unsigned char* view, size_t offset);
// Writes `value` where the word is `expected` still, as one step. Whether
// it did.
bool ExchangePublishedWord(unsigned char* view, size_t offset,
                           uint32_t expected, uint32_t value);

// A generation word, which tells a reader whether what follows it was
// rewritten while it read (forward_context.h): PublishWordBefore writes
// the word and orders it before every write that comes after it, and
// ReadPublishedWordAfter orders every read that came before it, then
// reads the word.
void PublishWordBefore(unsigned char* view, size_t offset, uint32_t value);
uint32_t ReadPublishedWordAfter(const unsigned char* view, size_t offset);

// Copies `length` bytes at `offset` of the shared object to `out`, byte by
// byte, as a read beside a writer must.
void ReadPublishedBytes(const unsigned char* view, size_t offset,
                        unsigned char* out, size_t length);

#endif  // TARVCMD_COMMAND_BLOCK_BLOCK_PUBLICATION_H_
