#ifndef TARVCMD_SHARED_OBJECT_OBJECT_FACTS_POSIX_H_
#define TARVCMD_SHARED_OBJECT_OBJECT_FACTS_POSIX_H_

#include <stdint.h>
#include <sys/stat.h>

#include "object_report.h"

// What fstat tells of an object, as the report has it, for a process of
// effective user `user`.
inline ObjectFacts FactsOf(const struct stat& status, uint32_t user) {
  ObjectFacts facts;
  facts.known = true;
  facts.kind = S_ISREG(status.st_mode)    ? ObjectKind::Regular
               : S_ISDIR(status.st_mode)  ? ObjectKind::Directory
               : S_ISFIFO(status.st_mode) ? ObjectKind::Fifo
                                          : ObjectKind::Other;
  facts.owner = status.st_uid;
  facts.mode = status.st_mode & 07777;
  facts.size = status.st_size < 0 ? 0 : static_cast<uint64_t>(status.st_size);
  facts.processUser = user;
  return facts;
}

#endif  // TARVCMD_SHARED_OBJECT_OBJECT_FACTS_POSIX_H_
