#include "listen_loop.h"

#include <stdint.h>

#include <string>

#include "command_reader.h"
#include "listen_platform.h"
#include "note.h"

namespace {

// A view that was lost, because a watched object shrank away, holds
// nothing more to read.
bool Stopping() { return StopRequested() || SharedViewLost(); }

}  // namespace

ListenEnd ListenForCommands(const unsigned char* view, long count) {
  uint8_t last = CurrentSequence(view);
  for (long received = 0; count == 0 || received < count;) {
    if (Stopping())
      return ListenEnd::Stopped;
    uint8_t previous = last;
    ReceivedCommand command;
    if (!ReadNewCommand(view, &last, &command)) {
      Pause();
      continue;
    }
    if (Stopping())
      return ListenEnd::Stopped;
    int missed = CommandsMissed(previous, command.sequence);
    if (missed > 0)
      Note(std::to_string(missed) +
           (missed == 1 ? " command came too fast and was missed"
                        : " commands came too fast and were missed"));
    if (!WriteLine(PrintableLine(command.text)))
      return ListenEnd::OutputFailed;
    ++received;
  }
  return ListenEnd::Counted;
}
