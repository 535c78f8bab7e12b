/*
 * Walks a PE file held in memory: from the offset at 0x3C to the file header, the optional header
 * and the section table, then through the import and export directories. Numbers and strings are
 * read through Reader, which checks bounds and remembers a failure in `ok`, so a run of reads
 * needs just one check after it. The tables point to each other by RVA, which `fileOffset` turns
 * into a position in the file. The lists are appended to and may be partly filled on false, so the
 * caller passes a fresh PeImage.
 */
#include "pe_image.h"

#include <string.h>

namespace {

struct Reader {
  const std::vector<unsigned char>& file;
  bool ok = true;

  // Reads little-endian: the bytes 4C 01 give 0x14C. Past the end it gives 0 and clears `ok`,
  // which nothing sets again.
  uint64_t Get(size_t offset, size_t size) {
    if (offset + size > file.size() || offset + size < offset) {
      ok = false;
      return 0;
    }
    uint64_t value = 0;
    for (size_t i = 0; i < size; ++i)
      value |= static_cast<uint64_t>(file[offset + i]) << (8 * i);
    return value;
  }
  uint16_t U16(size_t offset) { return static_cast<uint16_t>(Get(offset, 2)); }
  uint32_t U32(size_t offset) { return static_cast<uint32_t>(Get(offset, 4)); }

  // The zero-terminated string at `offset`, or "" past the end.
  std::string String(size_t offset) {
    if (offset >= file.size()) {
      ok = false;
      return "";
    }
    size_t end = offset;
    while (end < file.size() && file[end] != 0)
      ++end;
    return std::string(reinterpret_cast<const char*>(file.data()) + offset,
                       end - offset);
  }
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
  if (!in.ok || (image->magic != 0x10B && image->magic != 0x20B))
    return false;
  bool plus = image->magic == 0x20B;
  image->subsystemVersion[0] = in.U16(optional + 48);
  image->subsystemVersion[1] = in.U16(optional + 50);
  image->subsystem = in.U16(optional + 68);
  image->dllCharacteristics = in.U16(optional + 70);
  // PE32+ widens the four stack and heap sizes before the directories.
  size_t directoryCount = optional + (plus ? 108 : 92);
  size_t directory = directoryCount + 4;
  uint32_t directories = in.U32(directoryCount);
  uint32_t exportRva = directories > 0 ? in.U32(directory) : 0;
  uint32_t importRva = directories > 1 ? in.U32(directory + 8) : 0;
  // A directory entry is eight bytes, an RVA and then a size, so entry 9 has its size 9 * 8 + 4 =
  // 76 bytes in. Entries beyond the count are taken as absent.
  image->tlsDirectorySize = directories > 9 ? in.U32(directory + 9 * 8 + 4) : 0;

  size_t table = optional + optionalSize;
  // A section at address 0x1000 whose bytes start at 0x400 in the file puts RVA 0x1010 at 0x410.
  // The raw size is the bound, as memory beyond it has no bytes in the file.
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
    // A name of eight characters fills its field and has no zero behind it.
    image->sections.emplace_back(start, strnlen(start, 8));
    uint32_t end = in.U32(name + 20) + in.U32(name + 16);
    if (end > image->sectionsEnd)
      image->sectionsEnd = end;
  }

  size_t descriptor;
  if (importRva != 0 && fileOffset(importRva, &descriptor)) {
    size_t thunkSize = plus ? 8 : 4;
    // The top bit of an entry, bit 63 in PE32+ and bit 31 in PE32, marks an import by ordinal,
    // which has no name to list.
    uint64_t byOrdinal = uint64_t{1} << (8 * thunkSize - 1);
    for (;; descriptor += 20) {
      uint32_t nameRva = in.U32(descriptor + 12);
      if (!in.ok || nameRva == 0)
        break;
      size_t name;
      if (!fileOffset(nameRva, &name))
        return false;
      image->imports.push_back(in.String(name));
      // The lookup table, or the address table where a linker left it out.
      uint32_t lookupRva = in.U32(descriptor);
      if (lookupRva == 0)
        lookupRva = in.U32(descriptor + 16);
      size_t thunk;
      if (!fileOffset(lookupRva, &thunk))
        return false;
      for (;; thunk += thunkSize) {
        uint64_t entry = in.Get(thunk, thunkSize);
        if (!in.ok || entry == 0)
          break;
        size_t hint;
        if (entry & byOrdinal)
          continue;
        if (!fileOffset(static_cast<uint32_t>(entry), &hint))
          return false;
        // The name follows a two-byte hint.
        image->functions.push_back(in.String(hint + 2));
      }
    }
  }

  // The export directory: its count of names at 24, their table at 32.
  size_t exports;
  if (exportRva != 0 && fileOffset(exportRva, &exports)) {
    uint32_t names = in.U32(exports + 24);
    size_t table;
    if (names > 0 && !fileOffset(in.U32(exports + 32), &table))
      return false;
    for (uint32_t i = 0; i < names && in.ok; ++i) {
      size_t name;
      if (!fileOffset(in.U32(table + 4 * i), &name))
        return false;
      image->exports.push_back(in.String(name));
    }
  }
  // Catches a failed read that merely ended one of the loops above.
  return in.ok;
}
