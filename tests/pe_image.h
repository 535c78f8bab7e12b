#ifndef TARVCMD_TESTS_PE_IMAGE_H_
#define TARVCMD_TESTS_PE_IMAGE_H_

#include <stdint.h>

#include <string>
#include <vector>

// What a test wants to know of a Windows executable's headers.
struct PeImage {
  uint16_t machine = 0;                // 0x14C: i386, 0x8664: x86-64
  uint16_t magic = 0;                  // 0x10B: PE32, 0x20B: PE32+
  uint16_t subsystem = 0;              // 2: Windows GUI, 3: console
  uint16_t subsystemVersion[2] = {};   // major, minor
  uint16_t dllCharacteristics = 0;     // DYNAMIC_BASE, NO_SEH and the like
  uint32_t timestamp = 0;              // the file header's TimeDateStamp
  uint32_t tlsDirectorySize = 0;       // 0: no TLS, so no TLS callbacks
  std::vector<std::string> imports;    // DLL names, as written
  std::vector<std::string> functions;  // imported by name, from any DLL
  std::vector<std::string> exports;    // exported by name
  std::vector<std::string> sections;   // section names
  // Where the last section's bytes end: the file's size once stripped,
  // which takes away only the symbols behind them.
  uint32_t sectionsEnd = 0;
};

// Reads the headers of the PE32 or PE32+ image in `file`. False when it
// is no such image or is cut short.
bool ReadPeImage(const std::vector<unsigned char>& file, PeImage* image);

#endif  // TARVCMD_TESTS_PE_IMAGE_H_
