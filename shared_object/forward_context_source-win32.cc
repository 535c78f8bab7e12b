// What a forwarder on Windows puts in a forward's context beside its
// arguments: its working directory in UTF-8. Windows has no activation
// token to hand on: a receiver comes to the front by AllowToFront.

#include <windows.h>

#include "object_platform.h"

namespace {

// Static, since tarvcmd.exe has no stack probes.
wchar_t directory[32767];

}  // namespace

size_t CopyWorkingDirectory(char* out, size_t capacity) {
  DWORD units =
      GetCurrentDirectoryW(sizeof directory / sizeof *directory, directory);
  if (units == 0 || units >= sizeof directory / sizeof *directory)
    return UnnamedDirectory;
  if (capacity == 0)
    return 1;
  int limit = capacity < 0x7FFFFFFF ? static_cast<int>(capacity) : 0x7FFFFFFF;
  int bytes =
      WideCharToMultiByte(CP_UTF8, 0, directory, static_cast<int>(units), out,
                          limit, nullptr, nullptr);
  if (bytes > 0)
    return static_cast<size_t>(bytes);
  return GetLastError() == ERROR_INSUFFICIENT_BUFFER ? capacity + 1
                                                     : UnnamedDirectory;
}

const char* EnvironmentValue(const char*) { return nullptr; }
