#ifndef TARVCMD_RECEIVER_COMMAND_READER_H_
#define TARVCMD_RECEIVER_COMMAND_READER_H_

// The stand-in receiver's side of the block: noticing a new command and
// reading it safely while forwarders may be writing.

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "shared_command_block.h"

struct ReceivedCommand {
  uint8_t sequence;
  std::string text;  // the bytes before the first zero, within the block
  bool torn;         // the sequence moved on while the text was read
};

// Looks at the block at `view`. When its sequence differs from `*last`,
// reads the command, sets `*last` to its sequence and returns true.
bool ReadNewCommand(const unsigned char* view, uint8_t* last,
                    ReceivedCommand* command);

// The text bounded to the block's text field: up to its first zero byte,
// or all of the field when a writer left no zero there.
std::string BoundedText(const unsigned char* text_field);

// How many commands were stored between sequences `from` and `to` and
// never seen: 0 for the next one in order.
int CommandsMissed(uint8_t from, uint8_t to);

// The command as one line: each control byte (0x01 to 0x1F, 0x7F) is shown
// as \xHH; every other byte, those from 0x80 up included, stands as it is.
// Backslashes are left alone, as Windows paths are full of them.
std::string PrintableLine(const std::string& text);

struct ListenOptions {
  long count = 0;  // stop after this many commands; 0: never
  bool help = false;
};

// Reads tarvlisten's command line. On failure returns false with a message
// for the user in `*error`.
bool ParseListenOptions(int argc, const char* const* argv,
                        ListenOptions* options, std::string* error);

extern const char ListenUsage[];

// Reads tarvlisten's command line; on --help or a wrong option prints what
// is due and returns false, with the exit status in `*status`.
bool TakeListenOptions(int argc, const char* const* argv,
                       ListenOptions* options, int* status);

// What the listening loop needs from the system.
struct ListenHooks {
  bool (*stopRequested)();
  void (*pause)();  // a millisecond or so
  bool (*writeLine)(const std::string& line);  // false: output is gone
};

// Prints each new command in the block at `view` as one line, and says on
// stderr how many came too fast to be seen, until a stop is requested,
// output fails, or `count` commands (when not 0) have been printed.
void ListenForCommands(const unsigned char* view, long count,
                       const ListenHooks& hooks);

#endif  // TARVCMD_RECEIVER_COMMAND_READER_H_
