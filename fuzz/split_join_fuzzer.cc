// Splits and joins any command line, with no lead bytes or Shift-JIS lead
// bytes as the first input byte chooses. The line sits in a buffer of its
// exact size, so the sanitizer sees any read past its terminating zero.

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "check.h"
#include "command_line_split.h"
#include "join_arguments.h"
#include "shared_command_block.h"

namespace {

bool NoLeadBytes(unsigned char) { return false; }

bool ShiftJisLeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

std::vector<std::string> arguments;

size_t ReadArgument(int index, char* out, size_t capacity) {
  const std::string& argument = arguments.at(static_cast<size_t>(index - 1));
  memcpy(out, argument.data(),
         argument.size() < capacity ? argument.size() : capacity);
  return argument.size();
}

// The rules for a line without quotes and without lead bytes: words
// between runs of bytes 0x01 to 0x20, the first one the program's name.
std::string SimpleJoin(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  for (unsigned char byte : line + ' ') {
    if (byte <= ' ') {
      if (!word.empty())
        words.push_back(word);
      word.clear();
    } else {
      word += static_cast<char>(byte);
    }
  }
  std::string text;
  for (size_t i = 1; i < words.size(); ++i)
    text += (i > 1 ? " " : "") + words[i];
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0)
    return 0;
  LeadByteTest isLeadByte = (data[0] & 1) ? ShiftJisLeadByte : NoLeadBytes;
  const char* input = reinterpret_cast<const char*>(data + 1);
  size_t length = strnlen(input, size - 1);
  char* line = static_cast<char*>(malloc(length + 1));
  memcpy(line, input, length);
  line[length] = '\0';

  int count = CountArguments(line, isLeadByte);
  arguments.clear();
  size_t total = 0;
  SplitArgument argument{SkipProgramName(line, isLeadByte), 0};
  for (;;) {
    SplitArgument probe = NextArgument(argument.next, isLeadByte, nullptr, 0);
    if (probe.length == 0)
      break;
    // An exact-size buffer: a write past the argument is seen.
    char* out = static_cast<char*>(malloc(probe.length));
    argument = NextArgument(argument.next, isLeadByte, out, probe.length);
    CHECK(argument.length == probe.length && argument.next == probe.next);
    CHECK(argument.next > line && argument.next <= line + length);
    arguments.emplace_back(out, argument.length);
    free(out);
    total += argument.length;
  }
  CHECK(static_cast<size_t>(count) == arguments.size());
  CHECK(total <= length);

  std::string full(total + arguments.size(), '\0');
  size_t joined = JoinArguments(count, ReadArgument, &full[0], full.size());
  full.resize(joined);
  char cut[MaxTextLength + 1];
  size_t cutLength = JoinArguments(count, ReadArgument, cut, sizeof cut);
  CHECK(cutLength == (joined < sizeof cut ? joined : sizeof cut));
  CHECK(memcmp(cut, full.data(), cutLength) == 0);

  bool simple = memchr(line, '"', length) == nullptr;
  for (size_t i = 0; simple && i < length; ++i)
    simple = !isLeadByte(static_cast<unsigned char>(line[i]));
  if (simple)
    CHECK(full == SimpleJoin(line));

  free(line);
  return 0;
}
