#ifndef TARVCMD_LIBRARY_LIBRARY_PLATFORM_H_
#define TARVCMD_LIBRARY_LIBRARY_PLATFORM_H_

#include <stdint.h>

#include <string>

// What the library needs from the system beyond the object itself
// (object_platform.h): the time, a pause, and the words of the check.
// Each system supplies all of these in library_platform-<system>.cc; the
// tests supply a fake. They only call the system.

// The receiver's object as the user knows it on this system.
const char* ShownObjectName();

// A monotonic clock, in milliseconds.
int64_t Milliseconds();

// Sleeps for `milliseconds`.
void Pause(int milliseconds);

// The name of user `id`, or else its number.
std::string UserName(uint32_t id);

// The system's words for its error code `code`.
std::string ErrorText(int code);

// Windows: whether ErrorText gives its words in UTF-8, for lines that are
// UTF-8 throughout, rather than in the ANSI code page. Elsewhere the words
// are the bytes that the system holds, and this does nothing.
void SetErrorTextUtf8(bool utf8);

#endif  // TARVCMD_LIBRARY_LIBRARY_PLATFORM_H_
