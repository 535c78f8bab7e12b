#include "tarvlisten.h"

#include <algorithm>
#include <string>

#include "check_report.h"
#include "listen_loop.h"
#include "listen_options.h"
#include "listen_platform.h"
#include "note.h"
#include "shared_command_block.h"
#include "tarv.h"

namespace {

const char ListenVersion[] = "tarvlisten " TARV_VERSION "\n";

// Says what failed, and why when `systemError` is not 0, and gives the
// status for a failure.
int Fail(const std::string& what, int systemError = 0) {
  Note(systemError == 0 ? what : what + ": " + ErrorText(systemError));
  return 1;
}

// Writes each line of `text` to standard output, up to the first one
// that cannot be written.
void WriteText(const std::string& text) {
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    if (!WriteLine(text.substr(start, end - start)))
      return;
    start = end + 1;
  }
}

int Listen(long count, bool undeclared, bool context,
           const ListenAnswer& answer) {
  const std::string name = ReceiverObjectName();
  // Before the object exists, so that a stop asked for from here on
  // still removes it.
  BeginListening();
  TarvHandle receiver = 0;
  int status = 0;
  // Declared without the front: a stand-in has no window to bring there;
  // and without answers unless it was given one, so that a sender that
  // waits is told at once that none comes.
  int32_t declaration = undeclared     ? TarvUndeclared
                        : answer.given ? TarvNoFront
                                       : TarvNoFront | TarvWithoutAnswers;
  switch (TarvStatus created =
              TarvCreateReceiverWith(&receiver, 0, declaration)) {
    case TarvOk:
      Note("listening on " + name + "; Ctrl-C stops");
      ListenForCommands(receiver, count, context, answer);
      TarvClose(receiver);
      break;
    case TarvExists:
      // Never take over an object that is there already: it may be a real
      // receiver's.
      status = Fail("a shared object " + name +
                    " already exists, another receiver's, or left behind by "
                    "one that did not declare itself; it was not touched "
                    "(tarvlisten --check tells more)");
      break;
    default:
      status = Fail("cannot create the shared object " + name,
                    created == TarvCreateFailed ? TarvSystemError() : 0);
      break;
  }
  return status;
}

// Reads only: the object is opened and mapped for reading alone, and
// never resized or removed.
int Watch(long count, bool context) {
  // Looked up apart from the watch, whose call does not tell where it
  // found the object.
  const std::string name = FoundObjectName();
  BeginListening();
  TarvHandle watch = 0;
  int status = 0;
  switch (TarvWatchReceiver(&watch)) {
    case TarvOk:
      Note("watching " + name + "; Ctrl-C stops");
      if (ListenForCommands(watch, count, context, ListenAnswer()) ==
          ListenEnd::Lost)
        status = Fail(name +
                      " shrank under the watch: the receiver reset or "
                      "removed it");
      TarvClose(watch);
      break;
    case TarvNoReceiver:
      status = Fail("there is no shared object " + name +
                    " to watch: is the receiving application running?");
      break;
    case TarvAccessDenied:
    case TarvOpenFailed:
      status = Fail("cannot open " + name, TarvSystemError());
      break;
    case TarvMapFailed:
      status = Fail("cannot map " + name, TarvSystemError());
      break;
    default:
      status = Fail(name +
                    " holds no block to watch (tarvlisten --check tells "
                    "why)");
      break;
  }
  return status;
}

// The check's words, from the library, and its answer: 0 when a forward
// would land now, 1 when it would not.
int Check() {
  // Each byte of a command may show as four.
  std::string words(4 * BlockSize + 1024, '\0');
  int32_t length = 0;
  TarvStatus status = TarvCheckReceiver(
      words.data(), static_cast<int32_t>(words.size()), &length);
  // A report longer than the room is cut to it, ended by its zero.
  words.resize(std::min(static_cast<size_t>(length), words.size() - 1));
  WriteText(words);
  return status == TarvOk ? 0 : 1;
}

// The one way out: the status the mode gave, unless output could not be
// written. A reader that went away, as `| head` does, is no failure.
int Finish(int status) {
  int error = 0;
  if (FinishOutput(&error) == Output::Failed)
    return Fail("cannot write to standard output", error);
  return status;
}

}  // namespace

int RunTarvlisten(int argc, const char* const* argv) {
  ListenOptions options;
  std::string error;
  if (!ParseListenOptions(argc, argv, &options, &error)) {
    Note(error);
    WriteErrorLine("Run 'tarvlisten --help' for the options.");
    return 2;
  }
  SetTextEncoding(options.utf8 ? TextEncoding::Utf8 : TextEncoding::Ansi);
  if (options.help || options.version) {
    WriteText(options.help ? ListenUsage : ListenVersion);
    return Finish(0);
  }
  switch (options.mode) {
    case ListenMode::Listen:
      return Finish(Listen(options.count, options.undeclared, options.context,
                           options.answer));
    case ListenMode::Watch:
      return Finish(Watch(options.count, options.context));
    case ListenMode::Check:
      return Finish(Check());
  }
  return Finish(1);
}
