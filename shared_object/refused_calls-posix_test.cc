// Calls of the system that always fail, for the tests of the waits for
// the lock: a test linked with -Wl,--wrap=NAME calls these in place of
// the system's, and shows how its wait fares without them.

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>

extern "C" int __wrap_pthread_create(pthread_t*, const pthread_attr_t*,
                                     void* (*)(void*), void*) {
  return EAGAIN;
}

extern "C" int __wrap_timer_create(clockid_t, struct sigevent*, timer_t*) {
  errno = EAGAIN;
  return -1;
}
