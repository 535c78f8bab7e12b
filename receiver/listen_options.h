#ifndef TARVCMD_RECEIVER_LISTEN_OPTIONS_H_
#define TARVCMD_RECEIVER_LISTEN_OPTIONS_H_

// tarvlisten's command line, and what it says for --help and --version.

#include <string>

enum class ListenMode {
  Listen,  // create the object and print what is forwarded to it
  Watch,   // print what is forwarded to an existing object, read-only
  Check,   // tell whether a forward would land now, and if not, why
};

struct ListenOptions {
  ListenMode mode = ListenMode::Listen;
  long count = 0;  // stop after this many commands; 0: never
  bool help = false;
  bool version = false;
};

extern const char ListenUsage[];
extern const char ListenVersion[];

// Reads tarvlisten's command line. On failure returns false with a message
// for the user in `*error`.
bool ParseListenOptions(int argc, const char* const* argv,
                        ListenOptions* options, std::string* error);

// Reads tarvlisten's command line; on --help, --version or a wrong option
// prints what is due and returns false, with the exit status in `*status`.
bool TakeListenOptions(int argc, const char* const* argv,
                       ListenOptions* options, int* status);

// What a tarvlisten program does in each mode, and its one way out.
struct ListenModes {
  int (*listen)(long count);
  int (*watch)(long count);
  int (*check)();
  int (*finish)(int status);  // the exit status, given the mode's
};

// Reads the command line, runs the mode it asks for and ends through
// `modes.finish`.
int RunTarvlisten(int argc, const char* const* argv, const ListenModes& modes);

#endif  // TARVCMD_RECEIVER_LISTEN_OPTIONS_H_
