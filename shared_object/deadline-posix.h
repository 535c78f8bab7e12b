#ifndef TARVCMD_SHARED_OBJECT_DEADLINE_POSIX_H_
#define TARVCMD_SHARED_OBJECT_DEADLINE_POSIX_H_

// Deadlines on the monotonic clock, for the waits of the POSIX platform.

#include <time.h>

inline struct timespec Later(int milliseconds) {
  struct timespec time;
  clock_gettime(CLOCK_MONOTONIC, &time);
  time.tv_sec += milliseconds / 1000;
  time.tv_nsec += (milliseconds % 1000) * 1000000L;
  if (time.tv_nsec >= 1000000000L) {
    ++time.tv_sec;
    time.tv_nsec -= 1000000000L;
  }
  return time;
}

// The time left until `deadline`; false once it has passed.
inline bool TimeLeft(const struct timespec& deadline, struct timespec* left) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  left->tv_sec = deadline.tv_sec - now.tv_sec;
  left->tv_nsec = deadline.tv_nsec - now.tv_nsec;
  if (left->tv_nsec < 0) {
    --left->tv_sec;
    left->tv_nsec += 1000000000L;
  }
  return left->tv_sec >= 0 && (left->tv_sec > 0 || left->tv_nsec > 0);
}

inline bool Passed(const struct timespec& deadline) {
  struct timespec left;
  return !TimeLeft(deadline, &left);
}

#endif  // TARVCMD_SHARED_OBJECT_DEADLINE_POSIX_H_
