/*
 * Gives the calling thread real-time scheduling; if refused, its priority stays.
 */
#include <pthread.h>
#include <sched.h>

#include "on_time.h"

void RunOnTime() {
  struct sched_param priority = {};
  priority.sched_priority = 1;
  pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority);
}
