#include "forward_command_line.h"

#include "join_arguments.h"
#include "platform.h"
#include "shared_command_block.h"
#include "shared_object.h"

namespace {

// Only the first MaxTextLength bytes of a command can ever be stored. One
// byte more lets StoreCommand see an over-long command and cut it itself.
char commandText[MaxTextLength + 1];

}  // namespace

void ForwardCommandLine() {
  int count = ArgumentCount();
  if (count == 0)
    return;
  ReachedObject object;
  ObjectReport ignored;  // a forwarder says nothing of why
  if (!ReachSharedObject(&object, &ignored))
    return;
  size_t length =
      JoinArguments(count, CopyArgument, commandText, sizeof commandText);
  StoreCommand(object.view, commandText, length);
  ReleaseSharedObject(object);
}
