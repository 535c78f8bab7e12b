#ifndef TARVCMD_FORWARDER_VIEW_GUARD_POSIX_H_
#define TARVCMD_FORWARDER_VIEW_GUARD_POSIX_H_

#include <stddef.h>

// Keeps an object that shrinks under its view from killing the process.
// Touching a page of a view that lies wholly past the object's end raises
// SIGBUS. While a view is guarded, that signal swaps all of the view's
// pages for private zeroed ones, so that the access which faulted, and
// every one after it, lands in memory of this process alone; the object
// is neither written nor resized. Any other SIGBUS ends the process as it
// would have without the guard. One view at a time.

// Guards the `length` bytes at `view`.
void GuardView(void* view, size_t length);

// Ends the guard and restores what SIGBUS did before.
void UnguardView();

// Whether the guarded view was swapped for private pages.
bool GuardedViewLost();

#endif  // TARVCMD_FORWARDER_VIEW_GUARD_POSIX_H_
