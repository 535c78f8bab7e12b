/*
 * Raises the calling thread alone to time-critical priority.
 */
#include <windows.h>

#include "on_time.h"

void RunOnTime() {
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
}
