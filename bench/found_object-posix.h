#ifndef TARVCMD_BENCH_FOUND_OBJECT_POSIX_H_
#define TARVCMD_BENCH_FOUND_OBJECT_POSIX_H_

#include <stdio.h>
#include <stdlib.h>

#include "descriptor_handle-posix.h"
#include "shared_object.h"

// The receiver's object where every forward finds it: in the runtime
// folder, or else under the shared name. Ends the process when there is
// none.
inline ReachedObject FoundObject(ObjectAccess access) {
  ReachedObject reached;
  ObjectReport report;
  if (!ReachSharedObject(access, &reached, &report)) {
    fprintf(stderr, "no receiver's object to watch\n");
    exit(1);
  }
  return reached;
}

inline int FoundDescriptor(const ReachedObject& reached) {
  return HandleDescriptor(reached.handle);
}

#endif  // TARVCMD_BENCH_FOUND_OBJECT_POSIX_H_
