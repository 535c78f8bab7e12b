#include "forward_command_line.h"

#include "forward_context.h"
#include "join_arguments.h"
#include "object_platform.h"
#include "platform.h"
#include "shared_command_block.h"
#include "shared_object.h"

namespace {

// StoreCommand's work area, laid out as the block is. Static, so as to
// take no stack beside the command text, which already fills most of a
// page there.
SharedCommandBlock privateCopy;

// The forward's context, for a receiver that asks for it: the process's
// own arguments, working directory and activation token.
size_t ContextArgument(const void*, int index, char* out, size_t capacity) {
  return CopyContextArgument(index, out, capacity);
}

size_t ContextDirectory(const void*, char* out, size_t capacity) {
  return CopyWorkingDirectory(out, capacity);
}

size_t ContextToken(const void*, char* out, size_t capacity, uint32_t* kind) {
  return CopyActivationToken(out, capacity, kind);
}

}  // namespace

void ForwardCommandLine() {
  int count = ArgumentCount();
  if (count == 0)
    return;
  // Only the first MaxTextLength bytes of a command can ever be stored.
  // The text lives in this frame, which lasts the whole run: the stack's
  // pages are in place already, where a static buffer would cost a page
  // fault of its own at every start.
  char commandText[MaxTextLength];
  ReachedObject object;
  ObjectReport ignored;  // a forwarder says nothing of why
  if (!ReachToForward(&object, &ignored))
    return;
  size_t length =
      JoinArguments(count, CopyArgument, commandText, sizeof commandText);
  ContextSource context = {nullptr, count, ContextArgument, ContextDirectory,
                           ContextToken};
  StoreInTurn(object, commandText, length, &privateCopy, Front::AsDeclared,
              &context, LeftUntaken::ForTheNext);
}
