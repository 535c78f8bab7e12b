#ifndef TARVCMD_FORWARDER_JOIN_ARGUMENTS_H_
#define TARVCMD_FORWARDER_JOIN_ARGUMENTS_H_

#include <stddef.h>

// Copies the first `capacity` bytes at most of argument `index` to `out`
// and returns the argument's full length.
typedef size_t (*ArgumentReader)(int index, char* out, size_t capacity);

// Builds the command text from arguments 1 to `count`, read in order:
// argument 1, then one space and the next argument for each that follows,
// with no quoting, escaping or trimming. Writes the first `capacity` bytes
// at most of the text to `out` and returns how many it wrote. Arguments
// that cannot add to those bytes are not read.
size_t JoinArguments(int count, ArgumentReader read, char* out,
                     size_t capacity);

#endif  // TARVCMD_FORWARDER_JOIN_ARGUMENTS_H_
