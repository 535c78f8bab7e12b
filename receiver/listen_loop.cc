#include "listen_loop.h"

#include <stdint.h>

#include <string>

#include "command_reader.h"
#include "context_record.h"
#include "listen_platform.h"
#include "note.h"
#include "shared_command_block.h"

namespace {

// Milliseconds of one wait for a command, between two looks whether a
// stop was asked for: how late a Ctrl-C may be seen at the most.
constexpr int32_t StopLookInterval = 100;

}  // namespace

ListenEnd ListenForCommands(TarvHandle handle, long count, bool context,
                            const ListenAnswer& answer) {
  // Room for the whole of any text the block can hold.
  char text[BlockSize];
  for (long received = 0; count == 0 || received < count;) {
    if (StopRequested())
      return ListenEnd::Stopped;
    int32_t length = 0, missed = 0;
    TarvStatus status = TarvWaitForCommand(
        handle, StopLookInterval, text, sizeof text, &length, nullptr, &missed);
    if (status == TarvNothingNew)
      continue;
    if (status != TarvOk)
      return ListenEnd::Lost;
    // The ticket is the last take's, so it is asked for at once.
    int32_t ticket = 0;
    bool waits = answer.given && TarvAnswerTicket(handle, &ticket) == TarvOk;
    // A command taken is printed, even with a stop coming in: its forward
    // was told that it arrived.
    if (missed > 0)
      Note(std::to_string(missed) +
           (missed == 1 ? " command came too fast and was missed"
                        : " commands came too fast and were missed"));
    std::string command(text, length);
    bool written = WriteLine(context ? ContextRecord(handle, command)
                                     : PrintableLine(command));
    // Answered though the line could not be written: its sender waits for
    // the answer, not for the output.
    if (waits &&
        TarvAnswer(handle, ticket, answer.status, answer.words.data(),
                   static_cast<int32_t>(answer.words.size())) == TarvSenderGone)
      Note("the sender of that command waits no longer: it was not answered");
    if (!written)
      return ListenEnd::OutputFailed;
    ++received;
  }
  return ListenEnd::Counted;
}
