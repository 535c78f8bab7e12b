#ifndef TARVCMD_FORWARDER_PLATFORM_H_
#define TARVCMD_FORWARDER_PLATFORM_H_

#include <stddef.h>

// What the forwarder needs from the system it runs on beyond the
// receiver's object (object_platform.h): its arguments, for the block
// and for a forward's context. Each system
// supplies these in main-<system>.cc; the tests supply a fake.

// Number of arguments after the program's own name.
int ArgumentCount();

// Copies the first `capacity` bytes at most of argument `index` (1 to
// ArgumentCount()) to `out`, as a byte string with the command line's
// quoting removed and no character conversion; returns its full length.
// Fastest when called with increasing indexes.
size_t CopyArgument(int index, char* out, size_t capacity);

// CopyArgument, as a forward's context holds it: split as CopyArgument
// splits, each string as the system gives it (POSIX: argv's bytes;
// Windows: UTF-8, from the wide command line, in either build).
size_t CopyContextArgument(int index, char* out, size_t capacity);

#endif  // TARVCMD_FORWARDER_PLATFORM_H_
