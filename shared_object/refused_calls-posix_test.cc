// Calls of the system that always fail, for the tests of the waits for
// the lock: a test linked with -Wl,--wrap=NAME calls NAME's here in place
// of the system's, and shows how its wait fares without it.

#include <errno.h>
#include <pthread.h>

extern "C" int __wrap_pthread_create(pthread_t*, const pthread_attr_t*,
                                     void* (*)(void*), void*) {
  return EAGAIN;
}

