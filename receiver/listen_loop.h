#ifndef TARVCMD_RECEIVER_LISTEN_LOOP_H_
#define TARVCMD_RECEIVER_LISTEN_LOOP_H_

// The loop that tarvlisten runs on a block, its own or a real receiver's.

enum class ListenEnd { Stopped, Counted, OutputFailed };

// Prints each new command in the block at `view` as one line, and notes
// how many came too fast to be seen, until a stop is requested, the view
// is lost, output fails, or `count` commands (when not 0) have been
// printed. A command found while a stop was coming in is not printed.
// Commands stored before the loop began are not printed.
ListenEnd ListenForCommands(const unsigned char* view, long count);

#endif  // TARVCMD_RECEIVER_LISTEN_LOOP_H_
