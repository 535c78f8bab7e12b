#include "utf8_command_line.h"

namespace {

bool NoLeadBytes(unsigned char) { return false; }

// The bytes of `text` (`length` of them) up to the end of its last whole
// UTF-8 character.
size_t WholeUtf8Length(const char* text, size_t length) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
  for (size_t back = 1; back <= 4 && back <= length; ++back) {
    unsigned char byte = bytes[length - back];
    // The first byte of the last character, with one 1 bit ahead of its
    // first 0 for each of its bytes: more of them than `back` say that
    // the character is not whole.
    if ((byte & 0xC0) != 0x80)
      return byte >= 0xC0 && (byte & (0x80 >> back)) != 0 ? length - back
                                                          : length;
  }
  return length;
}

}  // namespace

// Written small: tarvcmd-utf8.exe's 64-bit build has 8 KiB in all.
size_t Utf16ToUtf8(const char16_t* wide, char* out, size_t capacity) {
  if (capacity == 0)
    return 0;
  size_t length = 0;
  for (const char16_t* p = wide; *p != 0; ++p) {
    char32_t code = *p;
    if (code - 0xD800 < 0x800) {
      char32_t low = p[1] - 0xDC00u;
      if (code < 0xDC00 && low < 0x400) {
        code = 0x10000 + ((code - 0xD800) << 10) + low;
        ++p;
      } else {
        code = 0xFFFD;  // a surrogate without its partner
      }
    }
    size_t size = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
    if (capacity - 1 - length < size)
      break;
    unsigned char* to = reinterpret_cast<unsigned char*>(out + length);
    for (size_t i = size - 1; i > 0; --i, code >>= 6)
      to[i] = static_cast<unsigned char>(0x80 | (code & 0x3F));
    // The lead byte starts with as many ones as the sequence has bytes.
    to[0] =
        static_cast<unsigned char>(size == 1 ? code : (0xF00 >> size) | code);
    length += size;
  }
  out[length] = '\0';
  return length;
}

int CountUtf8Arguments(const char* line) {
  return CountArguments(line, NoLeadBytes);
}

size_t CopyUtf8ArgumentAt(ArgumentCursor* cursor, const char* line, int index,
                          char* out, size_t capacity) {
  size_t length =
      CopyArgumentAt(cursor, line, NoLeadBytes, index, out, capacity);
  if (length > capacity) {
    for (size_t i = WholeUtf8Length(out, capacity); i < capacity; ++i)
      out[i] = '\0';
  }
  return length;
}
