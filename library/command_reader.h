#ifndef TARVCMD_LIBRARY_COMMAND_READER_H_
#define TARVCMD_LIBRARY_COMMAND_READER_H_

// The receiver's side of the block: noticing a new command, reading it
// within the block's bounds while forwarders may be writing, and showing
// it as one line.

#include <stdint.h>

#include <string>

struct ReceivedCommand {
  uint8_t sequence;
  std::string text;  // the bytes before the first zero, within the block
};

// The sequence of the command last stored in the block at `view`.
uint8_t CurrentSequence(const unsigned char* view);

// Reads the block at `view`. When its sequence differs from `*last`, takes
// the command, sets `*last` to its sequence and returns true.
bool ReadNewCommand(const unsigned char* view, uint8_t* last,
                    ReceivedCommand* command);

// The text bounded to the block's text field: up to its first zero byte,
// or all of the field when a writer left no zero there.
std::string BoundedText(const char* textField);

// How many commands were stored between sequences `from` and `to` and
// never seen: 0 for the next one in order.
int CommandsMissed(uint8_t from, uint8_t to);

// `text` with each byte that `escaped` picks shown as \xHH, with two
// capital hex digits, and every other byte as it is.
std::string EscapedBytes(const std::string& text,
                         bool (*escaped)(unsigned char byte));

// The command as one line: each control byte (0x01 to 0x1F, 0x7F) is shown
// as \xHH; every other byte, those from 0x80 up included, stands as it is.
// Backslashes are left alone, as Windows paths are full of them.
std::string PrintableLine(const std::string& text);

#endif  // TARVCMD_LIBRARY_COMMAND_READER_H_
