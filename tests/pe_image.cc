#include "pe_image.h"

#include <string.h>

namespace {

struct Reader {
  const std::vector<unsigned char>& file;
  bool ok = true;

  uint32_t Get(size_t offset, size_t size) {
    if (offset + size > file.size() || offset + size < offset) {
      ok = false;
      return 0;
    }
    uint32_t value = 0;
    for (size_t i = 0; i < size; ++i)
      value |= static_cast<uint32_t>(file[offset + i]) << (8 * i);
    return value;
  }
  uint16_t U16(size_t offset) { return static_cast<uint16_t>(Get(offset, 2)); }
  uint32_t U32(size_t offset) { return Get(offset, 4); }
};

}  // namespace

bool ReadPeImage(const std::vector<unsigned char>& file, PeImage* image) {
  Reader in{file};
  uint32_t pe = in.U32(0x3C);
  if (!in.ok || in.U32(pe) != 0x00004550)
    return false;
  size_t header = pe + 4;
  image->machine = in.U16(header);
  uint16_t sections = in.U16(header + 2);
  image->timestamp = in.U32(header + 4);
  uint16_t optionalSize = in.U16(header + 16);
  size_t optional = header + 20;
  image->magic = in.U16(optional);
  if (!in.ok || image->magic != 0x10B)
    return false;
  image->subsystem = in.U16(optional + 68);
  uint32_t directories = in.U32(optional + 92);
  uint32_t importRva = directories > 1 ? in.U32(optional + 96 + 8) : 0;
  image->tlsDirectorySize =
      directories > 9 ? in.U32(optional + 96 + 9 * 8 + 4) : 0;

  size_t table = optional + optionalSize;
  auto fileOffset = [&](uint32_t rva, size_t* offset) {
    for (uint16_t i = 0; i < sections; ++i) {
      size_t section = table + 40u * i;
      uint32_t address = in.U32(section + 12);
      uint32_t rawSize = in.U32(section + 16);
      uint32_t raw = in.U32(section + 20);
      if (rva >= address && rva - address < rawSize) {
        *offset = raw + (rva - address);
        return true;
      }
    }
    return false;
  };

  for (uint16_t i = 0; i < sections; ++i) {
    size_t name = table + 40u * i;
    if (name + 8 > file.size())
      return false;
    const char* start = reinterpret_cast<const char*>(file.data()) + name;
    image->sections.emplace_back(start, strnlen(start, 8));
  }

  size_t descriptor;
  if (importRva != 0 && fileOffset(importRva, &descriptor)) {
    for (;; descriptor += 20) {
      uint32_t nameRva = in.U32(descriptor + 12);
      if (!in.ok || nameRva == 0)
        break;
      size_t name;
      if (!fileOffset(nameRva, &name) || name >= file.size())
        return false;
      size_t end = name;
      while (end < file.size() && file[end] != 0)
        ++end;
      image->imports.emplace_back(
          reinterpret_cast<const char*>(file.data()) + name, end - name);
    }
  }
  return in.ok;
}
