#include "command_reader.h"

#include <stdio.h>
#include <string.h>

#include "block_publication.h"
#include "shared_command_block.h"

namespace {

constexpr int MaxCommandCopies = 16;

}  // namespace

uint8_t CurrentSequence(const unsigned char* view) {
  return ReadPublishedSequence(view);
}

bool ReadNewCommand(const unsigned char* view, uint8_t* last,
                    ReceivedCommand* command) {
  SharedCommandBlock block;
  // A store that landed while the text was copied would give the start of
  // one command and the end of the next: copied again. Stores come apart,
  // so a copy of a few microseconds is seldom overtaken twice; a peer that
  // keeps storing gives the last copy.
  for (int copies = 1;; ++copies) {
    ReadPublishedBlock(view, &block);
    if (block.Sequence == *last)
      return false;
    if (ReadPublishedSequenceAfter(view) == block.Sequence ||
        copies == MaxCommandCopies)
      break;
  }
  command->sequence = block.Sequence;
  command->text = BoundedText(block.Text);
  *last = block.Sequence;
  return true;
}

std::string BoundedText(const char* textField) {
  const size_t field = BlockSize - 1;
  const void* zero = memchr(textField, 0, field);
  // With no zero found, the whole field is the text, so the read stops at its end.
  size_t length = zero ? static_cast<const char*>(zero) - textField : field;
  return std::string(textField, length);
}

int CommandsMissed(uint8_t from, uint8_t to) {
  if (from > 254 || to > 254)
    return 0;
  // Sequences run from 0 to 254. Adding 254 keeps the dividend from going negative: 254 to 2 gives
  // 2, and equal sequences give 254.
  return (to - from + 255 - 1) % 255;
}

std::string EscapedBytes(const std::string& text,
                         bool (*escaped)(unsigned char byte)) {
  std::string line;
  // Unsigned, so bytes from 0x80 up do not test as below 0x20.
  for (unsigned char byte : text) {
    if (escaped(byte)) {
      char escape[5];
      snprintf(escape, sizeof escape, "\\x%02X", byte);
      line += escape;
    } else {
      line += static_cast<char>(byte);
    }
  }
  return line;
}

std::string PrintableLine(const std::string& text) {
  return EscapedBytes(
      text, [](unsigned char byte) { return byte < 0x20 || byte == 0x7F; });
}
