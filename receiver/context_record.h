#ifndef TARVCMD_RECEIVER_CONTEXT_RECORD_H_
#define TARVCMD_RECEIVER_CONTEXT_RECORD_H_

// How tarvlisten --context shows a command with its context: one line a
// command, which a script reads back exactly. The line is fields apart by
// single spaces, each a name, or a name, '=' and a value. In a value,
// each byte from 0x00 to 0x20, 0x7F and the backslash stands as \xHH (two
// capital hex digits), so that no value holds a space; every other byte,
// those from 0x80 up included, stands as it is. The fields, in order:
//   text=T              the command, as the block holds it
// then either
//   no-context          the command came with none
// or
//   argc=N arg=A...     its N arguments, each whole; or args-left-out
//   cwd=D               the forwarder's working directory; or
//                       cwd-left-out, or cwd-unnamed when it had none
//   token-kind=K        none, activation (XDG_ACTIVATION_TOKEN) or
//                       startup (DESKTOP_STARTUP_ID)
//   token=T             the token, empty for none; or token-left-out

#include <string>

#include "tarv.h"

// `bytes` as a value: escaped as above.
std::string RecordValue(const std::string& bytes);

// The line for the command of `text` that `handle` took last, with the
// context that the library gives of it.
std::string ContextRecord(TarvHandle handle, const std::string& text);

#endif  // TARVCMD_RECEIVER_CONTEXT_RECORD_H_
