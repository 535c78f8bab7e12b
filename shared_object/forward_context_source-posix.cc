// What a forwarder on POSIX systems puts in a forward's context beside
// its arguments: its working directory and its environment.

#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include "object_platform.h"

// Linux gives a directory that is not reachable from this namespace's
// root as "(unreachable)/..."; glibc turns that into ENOENT, as it does
// a removed one, and a path that is not absolute is none either way.
size_t CopyWorkingDirectory(char* out, size_t capacity) {
  if (capacity == 0)
    return 1;
  if (getcwd(out, capacity) == nullptr)
    return errno == ERANGE ? capacity + 1 : UnnamedDirectory;
  if (out[0] != '/')
    return UnnamedDirectory;
  size_t length = 0;
  while (out[length] != '\0')
    ++length;
  // getcwd wrote the zero too, which the context does not hold: a
  // directory that took all the room with it fits.
  return length;
}

const char* EnvironmentValue(const char* name) { return getenv(name); }
