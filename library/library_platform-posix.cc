/*
 * Answers the library's needs with POSIX calls, each function standing alone and keeping no state.
 */
#include <pwd.h>
#include <string.h>
#include <time.h>

#include "library_platform.h"
#include "object_names.h"

const char* ShownObjectName() { return PosixSharedObjectName; }

int64_t Milliseconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void Pause(int milliseconds) {
  // Nanoseconds must stay below one second, so 1500 splits into 1 s and 500000000 ns.
  struct timespec pause = {milliseconds / 1000,
                           (milliseconds % 1000) * 1000000L};
  nanosleep(&pause, nullptr);
}

std::string UserName(uint32_t id) {
  struct passwd* user = getpwuid(id);
  // An id without a passwd entry is shown as its number.
  return user != nullptr ? user->pw_name : std::to_string(id);
}

std::string ErrorText(int code) { return strerror(code); }

void SetErrorTextUtf8(bool) {}
