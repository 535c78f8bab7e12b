#ifndef TARVCMD_TESTS_BLOCK_MODEL_H_
#define TARVCMD_TESTS_BLOCK_MODEL_H_

// What the process tests hold a real block against, worked out on its own
// from the rules rather than with the code under test.

#include <stdio.h>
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

// Recognisable contents for an object, none of them zero at the start.
inline Bytes Pattern(size_t size) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<unsigned char>(i * 7 + 3);
  return bytes;
}

// Commands for many forwarders at once: each tells who sent it, and its
// length and filling follow from that, so a mix of two is recognised.
inline std::string StressCommand(int worker, int index) {
  int id = worker * 1000 + index;
  return "w" + std::to_string(worker) + " c" + std::to_string(index) + " " +
         std::string(static_cast<size_t>(id * 37 % 400),
                     static_cast<char>('a' + id % 26));
}

// The id of the stress command `text` is, whole; -1 when it is none.
inline int WholeStressCommand(const std::string& text) {
  int worker, index;
  if (sscanf(text.c_str(), "w%d c%d ", &worker, &index) != 2 || worker < 0 ||
      index < 0 || index > 999)
    return -1;
  return StressCommand(worker, index) == text ? worker * 1000 + index : -1;
}

// A block any number of stores can leave: the text ends within the text
// field, the sequence is not 255, and the last byte is as it was.
inline bool WellFormed(const Bytes& block, unsigned char lastByte) {
  return block.size() >= 3002 && memchr(&block[1], 0, 3000) != nullptr &&
         block[0] != 255 && block[3001] == lastByte;
}

// What a reader saw of a burst of stress commands.
struct StressTally {
  int whole = 0;  // distinct commands read whole
  int torn = 0;   // reads that were no whole command
  int missed = 0;
};

#endif  // TARVCMD_TESTS_BLOCK_MODEL_H_
