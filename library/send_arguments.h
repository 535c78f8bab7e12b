#ifndef TARVCMD_LIBRARY_SEND_ARGUMENTS_H_
#define TARVCMD_LIBRARY_SEND_ARGUMENTS_H_

// The send of an argument list, for TarvSendArguments and, on Windows,
// its UTF-16 form (send_wide-win32.cc).

#include <stdint.h>

#include "answers.h"
#include "tarv.h"

// Sends `count` arguments: joined from `text` into the block's command,
// and as `context` has them into the context, each zero-terminated. The
// caller has checked them; a count below 0 says that they were bad
// (TarvBadArgument). Sets the thread's system error.
TarvStatus SendArgumentList(int32_t count, const char* const* text,
                            const char* const* context);

// The same, and then the wait for the answer, `milliseconds` at the most
// (-1: for ever), which goes to `taken`, as TarvSendAndWait tells.
TarvStatus SendAndWaitList(int32_t count, const char* const* text,
                           const char* const* context, int32_t milliseconds,
                           const AnswerTaken& taken);

#endif  // TARVCMD_LIBRARY_SEND_ARGUMENTS_H_
