// The UTF-8 build's command line: any UTF-16 line (the input's bytes in
// pairs, little-endian, up to the first zero unit) converted to UTF-8,
// split and joined into the block's text. Every buffer has its exact size,
// so the sanitizer sees any access past it.

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "check.h"
#include "join_arguments.h"
#include "shared_command_block.h"
#include "utf8_command_line.h"

namespace {

// Decodes well-formed UTF-8 to code points; false for anything else,
// surrogates among it.
bool DecodeUtf8(const std::string& text, std::vector<char32_t>* codes) {
  for (size_t i = 0; i < text.size();) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t size = lead < 0x80   ? 1
                  : lead < 0xC2 ? 0
                  : lead < 0xE0 ? 2
                  : lead < 0xF0 ? 3
                  : lead < 0xF5 ? 4
                                : 0;
    if (size == 0 || i + size > text.size())
      return false;
    char32_t code = size == 1 ? lead : lead & (0x7F >> size);
    for (size_t k = 1; k < size; ++k) {
      unsigned char byte = static_cast<unsigned char>(text[i + k]);
      if ((byte & 0xC0) != 0x80)
        return false;
      code = (code << 6) | (byte & 0x3F);
    }
    static const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[size] || code > 0x10FFFF ||
        (code >= 0xD800 && code <= 0xDFFF))
      return false;
    codes->push_back(code);
    i += size;
  }
  return true;
}

// What the line should come to: each pair a code point, and each
// surrogate without its partner U+FFFD.
std::vector<char32_t> Reference(const std::vector<char16_t>& wide) {
  std::vector<char32_t> codes;
  for (size_t i = 0; wide[i] != 0; ++i) {
    char32_t unit = wide[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && wide[i + 1] >= 0xDC00 &&
        wide[i + 1] <= 0xDFFF) {
      codes.push_back(0x10000 + ((unit - 0xD800) << 10) +
                      (wide[i + 1] - 0xDC00));
      ++i;
    } else {
      codes.push_back(unit >= 0xD800 && unit <= 0xDFFF ? 0xFFFD : unit);
    }
  }
  return codes;
}

const char* line;
ArgumentCursor cursor;

size_t ReadArgument(int index, char* out, size_t capacity) {
  return CopyUtf8ArgumentAt(&cursor, line, index, out, capacity);
}

// Joins the line's arguments into exactly `capacity` bytes, and gives the
// text up to its first zero, as StoreCommand takes it.
std::string Join(size_t capacity) {
  cursor = {};
  char* out = static_cast<char*>(malloc(capacity > 0 ? capacity : 1));
  size_t length =
      JoinArguments(CountUtf8Arguments(line), ReadArgument, out, capacity);
  CHECK(length <= capacity);
  std::string text(out, strnlen(out, length));
  free(out);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char16_t> wide;
  for (size_t i = 0; i + 1 < size; i += 2) {
    char16_t unit = static_cast<char16_t>(data[i] | data[i + 1] << 8);
    if (unit == 0)
      break;
    wide.push_back(unit);
  }
  wide.push_back(0);
  size_t units = wide.size() - 1;
  char16_t* exact = static_cast<char16_t*>(malloc(wide.size() * 2));
  memcpy(exact, wide.data(), wide.size() * 2);

  // The room the UTF-8 build gives: 3 bytes for each unit and the zero.
  size_t capacity = Utf8BytesPerUnit * units + 1;
  char* converted = static_cast<char*>(malloc(capacity));
  size_t length = Utf16ToUtf8(exact, converted, capacity);
  CHECK(length < capacity && converted[length] == '\0');
  CHECK(strlen(converted) == length);
  std::string utf8(converted, length);
  std::vector<char32_t> codes;
  CHECK(DecodeUtf8(utf8, &codes));
  CHECK(codes == Reference(wide));

  // Less room: whole characters, the first ones.
  size_t small = size > 0 ? data[0] % (capacity + 1) : 0;
  if (small > 0) {
    char* cut = static_cast<char*>(malloc(small));
    size_t cutLength = Utf16ToUtf8(exact, cut, small);
    CHECK(cutLength < small && utf8.compare(0, cutLength, cut) == 0);
    CHECK(cutLength == length || small - 1 - cutLength < 4);
    std::vector<char32_t> whole;
    CHECK(DecodeUtf8(std::string(cut, cutLength), &whole));
    free(cut);
  }

  line = converted;
  std::string full = Join(length + 1);
  std::string stored = Join(MaxTextLength);
  CHECK(stored.size() <= MaxTextLength);
  CHECK(full.compare(0, stored.size(), stored) == 0);
  if (full.size() <= MaxTextLength)
    CHECK(stored == full);
  else
    CHECK(stored.size() + 4 > MaxTextLength);
  std::vector<char32_t> storedCodes;
  CHECK(DecodeUtf8(stored, &storedCodes));

  free(converted);
  free(exact);
  return 0;
}
