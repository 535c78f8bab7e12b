#ifndef TARVCMD_RECEIVER_LISTEN_LOOP_H_
#define TARVCMD_RECEIVER_LISTEN_LOOP_H_

// The loop that tarvlisten runs on a block, its own or a real receiver's,
// through the library's receiver or watch.

#include "listen_options.h"
#include "tarv.h"

enum class ListenEnd { Stopped, Counted, Lost, OutputFailed };

// Prints each new command that `handle` takes as one line, and notes how
// many came too fast to be seen, until a stop is requested, the watched
// object is lost, output fails, or `count` commands (when not 0) have
// been printed. A command taken while a stop was coming in is printed
// still. Commands stored before the handle was opened are not printed.
// With `context`, each line is the command's ContextRecord. Where
// `answer` is given, a receiver's command whose sender waits is answered
// with it once its line is written, or would have been; a sender that
// waits no longer by then is noted.
ListenEnd ListenForCommands(TarvHandle handle, long count, bool context,
                            const ListenAnswer& answer);

#endif  // TARVCMD_RECEIVER_LISTEN_LOOP_H_
