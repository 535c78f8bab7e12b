#ifndef TARVCMD_FORWARDER_PLATFORM_H_
#define TARVCMD_FORWARDER_PLATFORM_H_

#include <stddef.h>

// What the forwarder needs from the system it runs on. Each system supplies
// all of these once (platform-win32.cc, platform-posix.cc); the tests
// supply a fake. None of them reports anything to the user.

// A handle on the receiver's shared object; null means none.
typedef void* ObjectHandle;

// Number of arguments after the program's own name.
int ArgumentCount();

// Copies the first `capacity` bytes at most of argument `index` (1 to
// ArgumentCount()) to `out`, as a byte string with the command line's
// quoting removed and no character conversion; returns its full length.
// Fastest when called with increasing indexes.
size_t CopyArgument(int index, char* out, size_t capacity);

// Opens the receiver's existing object under SharedObjectName for reading
// and writing. Never creates one. Null when there is none, access is
// refused, or it is not an object we may write.
ObjectHandle OpenSharedObject();

// Maps a readable and writable view of at least BlockSize bytes that starts
// at the object's first byte. Null when that cannot be had.
void* MapSharedObject(ObjectHandle handle);

// Releases a view that MapSharedObject returned.
void UnmapSharedObject(void* view);

// Releases a handle that OpenSharedObject returned.
void CloseSharedObject(ObjectHandle handle);

#endif  // TARVCMD_FORWARDER_PLATFORM_H_
