#ifndef TARVCMD_RECEIVER_LISTEN_OPTIONS_H_
#define TARVCMD_RECEIVER_LISTEN_OPTIONS_H_

// tarvlisten's command line, and what it says for --help.

#include <stdint.h>

#include <string>

enum class ListenMode {
  Listen,  // create the object and print what is forwarded to it
  Watch,   // print what is forwarded to an existing object, read-only
  Check,   // tell whether a forward would land now, and if not, why
};

// What a stand-in answers each command with whose sender waits for an
// answer: with --answer alone; without it, it gives none.
struct ListenAnswer {
  bool given = false;
  int32_t status = 0;
  std::string words;
};

struct ListenOptions {
  ListenMode mode = ListenMode::Listen;
  long count = 0;           // stop after this many commands; 0: never
  bool utf8 = false;        // the block holds UTF-8, not the ANSI code page
  bool undeclared = false;  // stand in for a receiver that does not
                            // declare itself
  bool context = false;     // show each command with its context
  ListenAnswer answer;
  bool help = false;
  bool version = false;
};

extern const char ListenUsage[];

// Reads tarvlisten's command line. On failure returns false with a message
// for the user in `*error`.
bool ParseListenOptions(int argc, const char* const* argv,
                        ListenOptions* options, std::string* error);

#endif  // TARVCMD_RECEIVER_LISTEN_OPTIONS_H_
