#ifndef TARVCMD_FUZZ_CHECK_H_
#define TARVCMD_FUZZ_CHECK_H_

#include <stdio.h>
#include <stdlib.h>

// Like assert, but kept in optimised builds, where fuzzers run fastest.
#define CHECK(condition)                                               \
  do {                                                                 \
    if (!(condition)) {                                                \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, \
              #condition);                                             \
      abort();                                                         \
    }                                                                  \
  } while (0)

#endif  // TARVCMD_FUZZ_CHECK_H_
