// O_TMPFILE refused, as on a file system that makes no such file: a test
// linked with -Wl,--wrap=openat opens through here, and shows how the
// receiver's create fares without it.

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>

extern "C" {
bool tmpfileRefused = true;
}

extern "C" int __real_openat(int directory, const char* path, int flags, ...);

extern "C" int __wrap_openat(int directory, const char* path, int flags, ...) {
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = va_arg(arguments, mode_t);
  va_end(arguments);
  return __real_openat(directory, path, flags, mode);
}
