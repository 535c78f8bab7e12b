#include "listen_loop.h"

#include <stdint.h>

#include "block_publication.h"
#include "command_reader.h"

ListenEnd ListenForCommands(const unsigned char* view, long count,
                            const ListenHooks& hooks) {
  SharedCommandBlock block;
  ReadPublishedBlock(view, &block);
  uint8_t last = block.Sequence;
  for (long received = 0; count == 0 || received < count;) {
    if (hooks.stopRequested())
      return ListenEnd::Stopped;
    uint8_t previous = last;
    ReceivedCommand command;
    if (!ReadNewCommand(view, &last, &command)) {
      hooks.pause();
      continue;
    }
    if (hooks.stopRequested())
      return ListenEnd::Stopped;
    int missed = CommandsMissed(previous, command.sequence);
    if (missed > 0)
      hooks.note(std::to_string(missed) +
                 (missed == 1 ? " command came too fast and was missed"
                              : " commands came too fast and were missed"));
    if (!hooks.writeLine(PrintableLine(command.text)))
      return ListenEnd::OutputFailed;
    ++received;
  }
  return ListenEnd::Counted;
}
