#ifndef TARVCMD_RECEIVER_LISTEN_LOOP_H_
#define TARVCMD_RECEIVER_LISTEN_LOOP_H_

// The loop that tarvlisten runs on a block, its own or a real receiver's.

#include <string>

// What the loop needs from the system.
struct ListenHooks {
  bool (*stopRequested)();
  void (*pause)();                             // a millisecond or so
  bool (*writeLine)(const std::string& line);  // false: output is gone
  void (*note)(const std::string& message);    // for the user, not the output
};

enum class ListenEnd { Stopped, Counted, OutputFailed };

// Prints each new command in the block at `view` as one line, and notes
// how many came too fast to be seen, until a stop is requested, output
// fails, or `count` commands (when not 0) have been printed. A command
// found while a stop was being requested is not printed. Commands stored
// before the loop began are not printed.
ListenEnd ListenForCommands(const unsigned char* view, long count,
                            const ListenHooks& hooks);

#endif  // TARVCMD_RECEIVER_LISTEN_LOOP_H_
