#ifndef TARVCMD_SHARED_OBJECT_VIEW_GUARD_POSIX_H_
#define TARVCMD_SHARED_OBJECT_VIEW_GUARD_POSIX_H_

#include <stddef.h>

// Keeps an object that shrinks under its view from killing the process.
// Touching a page of a view that lies wholly past the object's end raises
// SIGBUS. While a view is guarded, that signal swaps all of the view's
// pages for private zeroed ones, so that the access which faulted, and
// every one after it, lands in memory of this process alone; the object
// is neither written nor resized.
//
// The handler is the process's, for every thread: it is put in with the
// first guard and taken out with the last, and only then if it is still
// the one in place. A SIGBUS that no guarded view raised goes on to what
// was there before, as if the guard were not: the handler before it is
// called, and where there was none, the signal ends the process. Views
// may be guarded from any thread, a few dozen at a time.

// Guards the `length` bytes at `view`. False when no more views can be
// guarded at once.
bool GuardView(void* view, size_t length);

// Ends the guard of `view`, before it is unmapped: once it is, the range
// may be another mapping's.
void UnguardView(void* view);

// Whether the guarded `view` was swapped for private pages.
bool GuardedViewLost(const void* view);

#endif  // TARVCMD_SHARED_OBJECT_VIEW_GUARD_POSIX_H_
