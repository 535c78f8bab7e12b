// A file of its own, so that only a program that writes a forward's
// context takes the system's environment with it.

#include "object_platform.h"
#include "shared_object.h"

size_t CopyActivationToken(char* out, size_t capacity, uint32_t* kind) {
  const char* token =
      ChooseActivationToken(EnvironmentValue("XDG_ACTIVATION_TOKEN"),
                            EnvironmentValue("DESKTOP_STARTUP_ID"), kind);
  size_t length = 0;
  for (; token != nullptr && token[length] != '\0'; ++length) {
    if (length < capacity)
      out[length] = token[length];
  }
  return length;
}
