#ifndef TARVCMD_RECEIVER_LISTEN_PLATFORM_H_
#define TARVCMD_RECEIVER_LISTEN_PLATFORM_H_

#include <stdint.h>

#include <string>

#include "library_platform.h"

// What tarvlisten needs from the system beyond what the library's calls
// reach, and the system's words that it shares with the library
// (library_platform.h). Each
// system supplies all of these in main-<system>.cc; the tests supply a fake.
// They only call the system: every decision, and every word the user reads, is
// the portable code's.

// From here on, Ctrl-C and (on POSIX) SIGINT, SIGTERM and SIGHUP ask for
// a stop instead of ending the process.
void BeginListening();

// Whether a stop has been asked for since BeginListening.
bool StopRequested();

enum class TextEncoding { Ansi, Utf8 };

// The encoding of the commands in the block, and with them of every line
// written from now on. Windows: a console is given them through UTF-16
// from that encoding, and the system's messages come in it. Elsewhere,
// and to a pipe or a file, the bytes go as they are.
void SetTextEncoding(TextEncoding encoding);

// Writes `line` and a line end to standard output. False when that
// fails; the first failure is kept for FinishOutput.
bool WriteLine(const std::string& line);

// Writes `line` and a line end to standard error.
void WriteErrorLine(const std::string& line);

enum class Output {
  Written,     // everything reached standard output
  ReaderGone,  // the reader went away, as `| head` does
  Failed,      // it could not be written; `*systemError` says why
};

// Flushes standard output and tells how writing to it went.
Output FinishOutput(int* systemError);

#endif  // TARVCMD_RECEIVER_LISTEN_PLATFORM_H_
