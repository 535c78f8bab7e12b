/*
 * Reads the command line in two steps: a loop records what each argument asks for, then the checks
 * after it refuse options that do not fit together and the mode is chosen. As the checks wait for
 * the end of the loop, the order of the options does not matter. The parser does not reset the
 * fields it was given, so `options` should come in with its defaults, and after a failure it may
 * be partly filled.
 */
#include "listen_options.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

const char ListenUsage[] =
    "usage: tarvlisten [--undeclared | --context] [--count N]\n"
    "       tarvlisten --watch [--context] [--count N]\n"
    "       tarvlisten --check\n"
    "Each of them also with --utf8.\n"
    "Stands in for the receiving application of tarvcmd, watches the real\n"
    "one, or tells why a command would not arrive.\n"
    "\n"
    "  (no option)  create the shared object TarvSharedValue, print each\n"
    "               command forwarded to it on its own line, and remove it\n"
    "               again at the end; it declares itself, so that each\n"
    "               forward waits until it has taken the command\n"
    "  --undeclared stand in for a receiver that does not declare itself,\n"
    "               as an application without the library: forwards come\n"
    "               25 ms apart and wait for nothing\n"
    "  --watch      print each command that reaches an existing object,\n"
    "               such as the real receiver's, without changing it\n"
    "  --check      tell whether tarvcmd can forward a command now, whether\n"
    "               it would wait for its turn, and if not, why and what to\n"
    "               do\n"
    "  --context    show each command as one line of fields that a script\n"
    "               reads back exactly: its text, then its arguments each\n"
    "               whole, the forwarder's working directory and token, or\n"
    "               no-context (tarvlisten(1) gives the form)\n"
    "  --count N    stop after N commands\n"
    "  --utf8       the block holds UTF-8, as tarvcmd-utf8.exe stores it,\n"
    "               and not the ANSI code page (Windows only: elsewhere\n"
    "               commands are shown as the bytes they are)\n"
    "  --help       show this help\n"
    "  --version    show the version\n"
    "\n"
    "Exit status: 0 done, or with --check, a command would arrive;\n"
    "1 a failure, or with --check, a command would not arrive;\n"
    "2 a wrong option.\n";

namespace {

// A whole number from 1 up that fits in a long.
bool ParseCount(const char* value, long* count) {
  char* end = nullptr;
  // strtol leaves errno alone when it succeeds, so an older ERANGE would otherwise refuse a good
  // number.
  errno = 0;
  long parsed = strtol(value, &end, 10);
  // strtol skips leading spaces and takes a sign, so the first character must be a digit: this
  // refuses " 2", "+2", "-2" and the empty string. The test of `end` refuses "3x".
  if (*value < '0' || *value > '9' || *end != '\0' || errno == ERANGE ||
      parsed < 1)
    return false;
  *count = parsed;
  return true;
}

}  // namespace

bool ParseListenOptions(int argc, const char* const* argv,
                        ListenOptions* options, std::string* error) {
  // Kept apart from the mode until the loop is over, so that --watch and --check given together
  // can still be noticed.
  bool watch = false, check = false, counted = false;
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    // Does not end the loop: a wrong option beside --help still makes the parse fail.
    if (option == "-h" || option == "--help") {
      options->help = true;
    } else if (option == "--version") {
      options->version = true;
    } else if (option == "--watch") {
      watch = true;
    } else if (option == "--check") {
      check = true;
    } else if (option == "--utf8") {
      options->utf8 = true;
    } else if (option == "--undeclared") {
      options->undeclared = true;
    } else if (option == "--context") {
      // rfind from position 0 can match only at the start, which makes it a prefix test.
      options->context = true;
    } else if (option == "--count" || option.rfind("--count=", 0) == 0) {
      // Either the rest of this argument or the whole next one, which is then used up: in "--count
      // --watch" the second word is refused as a number, not read as an option.
      const char* value;
      if (option != "--count")
        value = argv[i] + strlen("--count=");
      else if (i + 1 < argc)
        value = argv[++i];
      else {
        *error = "--count needs a number";
        return false;
      }
      if (!ParseCount(value, &options->count)) {
        *error = std::string("--count takes a whole number from 1 up, not '") +
                 value + "'";
        return false;
      }
      counted = true;
    } else {
      *error = "unknown option '" + option + "'";
      return false;
    }
  }
  if (watch && check) {
    *error = "--watch and --check do not go together";
    return false;
  }
  if (check && counted) {
    *error = "--check takes no --count";
    return false;
  }
  if (options->undeclared && (watch || check)) {
    *error = "--undeclared goes with standing in alone";
    return false;
  }
  // --undeclared with --check was refused above, so just one of the two holds here and the message
  // fits it.
  if (options->context && (check || options->undeclared)) {
    *error = check ? "--check takes no --context"
                   : "--undeclared asks for no context to show";
    return false;
  }
  options->mode = check   ? ListenMode::Check
                  : watch ? ListenMode::Watch
                          : ListenMode::Listen;
  return true;
}
