// Stores any texts into a block that starts as anything. The block sits in
// a buffer of exactly BlockSize bytes, so the sanitizer sees any access
// beyond it. The input's first BlockSize bytes are the starting block; the
// rest, cut at each 0x0A, are the texts.

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "check.h"
#include "shared_command_block.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  unsigned char* block = static_cast<unsigned char*>(malloc(BlockSize));
  unsigned char before[BlockSize];
  SharedCommandBlock work;
  size_t start = std::min(size, BlockSize);
  memset(block, 0, BlockSize);
  memcpy(block, data, start);

  const char* rest = reinterpret_cast<const char*>(data + start);
  const char* end = reinterpret_cast<const char*>(data + size);
  for (;;) {
    const char* cut = std::find(rest, end, '\n');
    size_t length = static_cast<size_t>(cut - rest);
    memcpy(before, block, BlockSize);
    StoreCommand(block, rest, length, &work);

    CHECK(block[0] != 255);
    CHECK(block[0] == NextSequence(before[0]));
    const unsigned char* zero = static_cast<const unsigned char*>(
        memchr(block + 1, 0, MaxTextLength + 1));
    CHECK(zero != nullptr);
    size_t stored = static_cast<size_t>(zero - (block + 1));
    size_t expected = std::min({length, MaxTextLength, strnlen(rest, length)});
    CHECK(stored == expected);
    CHECK(memcmp(block + 1, rest, stored) == 0);
    CHECK(block[BlockSize - 1] == before[BlockSize - 1]);
    size_t behind = 1 + stored + 1;
    CHECK(memcmp(block + behind, before + behind, BlockSize - behind) == 0);

    if (cut == end)
      break;
    rest = cut + 1;
  }
  free(block);
  return 0;
}
