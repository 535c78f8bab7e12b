#ifndef TARVCMD_SHARED_OBJECT_DESCRIPTOR_HANDLE_POSIX_H_
#define TARVCMD_SHARED_OBJECT_DESCRIPTOR_HANDLE_POSIX_H_

#include <stdint.h>

#include "object_report.h"

// On POSIX a handle on the object is its descriptor, carried in the
// pointer itself, one up so that descriptor 0 is not taken for none. The
// handle holds all there is to know of the object, so any number may be
// open at once, from any thread.

inline ObjectHandle DescriptorHandle(int descriptor) {
  return reinterpret_cast<ObjectHandle>(static_cast<intptr_t>(descriptor) + 1);
}

inline int HandleDescriptor(const void* handle) {
  return static_cast<int>(reinterpret_cast<intptr_t>(handle) - 1);
}

#endif  // TARVCMD_SHARED_OBJECT_DESCRIPTOR_HANDLE_POSIX_H_
