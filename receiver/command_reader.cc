/*
 * Polls the block's sequence byte and prints one line for each change it sees; the command line is
 * read here too. ListenForCommands keeps the last sequence, ReadNewCommand compares it with the
 * block and copies the text, and the step between old and new sequence tells how many commands
 * went unseen. The block is only read, never written.
 */
#include "command_reader.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

uint8_t LoadSequence(const unsigned char* view) {
  return __atomic_load_n(view, __ATOMIC_ACQUIRE);
}

}  // namespace

const char ListenUsage[] =
    "usage: tarvlisten [--count N]\n"
    "Stands in for the receiving application: creates the shared object\n"
    "TarvSharedValue and prints each command forwarded to it, one a line.\n"
    "  --count N  stop after N commands\n";

std::string BoundedText(const unsigned char* text_field) {
  const size_t field = BlockSize - 1;
  // The search stops at the field's end, so text without a zero never leads past the block.
  const void* zero = memchr(text_field, 0, field);
  size_t length = zero ? static_cast<const unsigned char*>(zero) - text_field
                       : field;
  return std::string(reinterpret_cast<const char*>(text_field), length);
}

// When nothing is new, neither `*last` nor `*command` is touched.
bool ReadNewCommand(const unsigned char* view, uint8_t* last,
                    ReceivedCommand* command) {
  uint8_t sequence = LoadSequence(view);
  if (sequence == *last)
    return false;
  // Forwarders write the text before the sequence, so the text behind a
  // new sequence is in place. Another forwarder may be writing over it
  // already; a sequence that moved on meanwhile shows that it was.
  unsigned char field[BlockSize - 1];
  // Loaded byte by byte as atomics, because a forwarder may be storing into the same bytes.
  for (size_t i = 0; i < sizeof field; ++i)
    field[i] = __atomic_load_n(view + 1 + i, __ATOMIC_RELAXED);
  // Keeps the text loads ahead of the second look at the sequence; otherwise that look could come
  // too early to notice an overwrite.
  __atomic_thread_fence(__ATOMIC_ACQUIRE);
  command->sequence = sequence;
  command->text = BoundedText(field);
  command->torn = LoadSequence(view) != sequence;
  *last = sequence;
  return true;
}

int CommandsMissed(uint8_t from, uint8_t to) {
  if (from > 254 || to > 254)
    return 0;
  // Sequences run from 0 to 254, so steps count modulo 255: 3 to 6 gives 257 % 255 = 2 missed, and
  // 254 to 0 gives 0. Equal arguments would give 254, so call it only after a change.
  return (to - from + 255 - 1) % 255;
}

std::string PrintableLine(const std::string& text) {
  std::string line;
  for (unsigned char byte : text) {
    if (byte < 0x20 || byte == 0x7F) {
      char escape[5];
      // Five bytes hold the backslash, the x, two digits and the closing zero: a tab becomes \x09.
      snprintf(escape, sizeof escape, "\\x%02X", byte);
      line += escape;
    } else {
      line += static_cast<char>(byte);
    }
  }
  return line;
}

bool ParseListenOptions(int argc, const char* const* argv,
                        ListenOptions* options, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    if (option == "-h" || option == "--help") {
      // Parsing goes on, so a wrong option after --help still fails.
      options->help = true;
    } else if (option == "--count") {
      if (i + 1 >= argc) {
        *error = "--count needs a number";
        return false;
      }
      const char* value = argv[++i];
      char* end = nullptr;
      long count = strtol(value, &end, 10);
      // `*end` refuses trailing characters, as in "5x"; 0 is refused too, as it stands for no
      // limit.
      if (*value == '\0' || *end != '\0' || count < 1) {
        *error = std::string("--count takes a whole number from 1 up, not '") +
                 value + "'";
        return false;
      }
      options->count = count;
    } else {
      *error = "unknown option '" + option + "'";
      return false;
    }
  }
  return true;
}

// `*status` is set only on false: 2 after an error, 0 after help.
bool TakeListenOptions(int argc, const char* const* argv,
                       ListenOptions* options, int* status) {
  std::string error;
  if (!ParseListenOptions(argc, argv, options, &error)) {
    fprintf(stderr, "tarvlisten: %s\n%s", error.c_str(), ListenUsage);
    *status = 2;
    return false;
  }
  if (options->help) {
    fputs(ListenUsage, stdout);
    *status = 0;
    return false;
  }
  return true;
}

void ListenForCommands(const unsigned char* view, long count,
                       const ListenHooks& hooks) {
  // Starting from the present sequence leaves out a command stored before the loop began.
  uint8_t last = view[0];
  long received = 0;
  while (!hooks.stopRequested() && (count == 0 || received < count)) {
    ReceivedCommand command;
    // Kept because ReadNewCommand overwrites `last`, and the gap is counted from the old value.
    uint8_t previous = last;
    if (!ReadNewCommand(view, &last, &command)) {
      hooks.pause();
      continue;
    }
    int missed = CommandsMissed(previous, command.sequence);
    if (missed > 0)
      fprintf(stderr,
              "tarvlisten: %d command(s) came too fast and were missed\n",
              missed);
    if (!hooks.writeLine(PrintableLine(command.text)))
      return;
    // Missed commands don't count towards `count`, only printed ones.
    ++received;
  }
}
