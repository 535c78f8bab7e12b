// tarvcmd on POSIX systems: the arguments as argv delivers them.

#include "forward_command_line.h"
#include "platform.h"

namespace {

int argumentCount;
char** arguments;

}  // namespace

int ArgumentCount() { return argumentCount; }

// A byte loop rather than strlen and memcpy: arguments are short, and
// each libc function called costs a symbol lookup at run time that is
// dearer than the loop.
size_t CopyArgument(int index, char* out, size_t capacity) {
  const char* argument = arguments[index];
  size_t length = 0;
  for (; argument[length] != '\0'; ++length) {
    if (length < capacity)
      out[length] = argument[length];
  }
  return length;
}

size_t CopyContextArgument(int index, char* out, size_t capacity) {
  return CopyArgument(index, out, capacity);
}

int main(int argc, char** argv) {
  argumentCount = argc > 0 ? argc - 1 : 0;
  arguments = argv;
  ForwardCommandLine();
  return 0;
}
