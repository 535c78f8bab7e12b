// tarvcmd on POSIX systems: the arguments as argv delivers them.

#include <string.h>

#include "forward_command_line.h"
#include "platform.h"

namespace {

int argumentCount;
char** arguments;

}  // namespace

int ArgumentCount() { return argumentCount; }

size_t CopyArgument(int index, char* out, size_t capacity) {
  const char* argument = arguments[index];
  size_t length = strlen(argument);
  memcpy(out, argument, length < capacity ? length : capacity);
  return length;
}

int main(int argc, char** argv) {
  argumentCount = argc > 0 ? argc - 1 : 0;
  arguments = argv;
  ForwardCommandLine();
  return 0;
}
