#ifndef TARVCMD_TESTS_BLOCK_MODEL_H_
#define TARVCMD_TESTS_BLOCK_MODEL_H_

// What the process tests hold a real block against, worked out on its own
// from the rules rather than with the code under test.

#include <string.h>

#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

// The block a store of `text` must leave behind `block`: the sequence
// advanced, 254 and 255 to 0; the text cut at 2999 bytes and ended by one
// zero; everything else as it was.
inline Bytes Expected(Bytes block, const std::string& text) {
  int next = (block[0] + 1) % 256;
  block[0] = static_cast<unsigned char>(next == 255 ? 0 : next);
  std::string stored = text.substr(0, 2999);
  memcpy(&block[1], stored.data(), stored.size());
  block[1 + stored.size()] = 0;
  return block;
}

// The sequence that `stores` stores, one after another, leave behind
// `sequence`: each one step on, 254 and 255 to 0.
inline unsigned char Advanced(unsigned char sequence, int stores) {
  for (int i = 0; i < stores; ++i) {
    int next = (sequence + 1) % 256;
    sequence = static_cast<unsigned char>(next == 255 ? 0 : next);
  }
  return sequence;
}

// Recognisable contents for an object, none of them zero at the start.
inline Bytes Pattern(size_t size) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<unsigned char>(i * 7 + 3);
  return bytes;
}

// A block any number of stores can leave: the text ends within the text
// field, the sequence is not 255, and the last byte is as it was.
inline bool WellFormed(const Bytes& block, unsigned char lastByte) {
  return block.size() >= 3002 && memchr(&block[1], 0, 3000) != nullptr &&
         block[0] != 255 && block[3001] == lastByte;
}

#endif  // TARVCMD_TESTS_BLOCK_MODEL_H_
