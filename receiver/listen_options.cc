#include "listen_options.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "tarv.h"

const char ListenUsage[] =
    "usage: tarvlisten [--undeclared | --context] [--count N]\n"
    "       tarvlisten --answer STATUS [--words TEXT] [--context] [--count N]\n"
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
    "  --answer STATUS\n"
    "               standing in, answer each command whose sender waits for\n"
    "               an answer with STATUS, a whole number, and the words of\n"
    "               --words; without it, such a sender is told that no\n"
    "               answer comes\n"
    "  --words TEXT the words of --answer, as they are (without it: none)\n"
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

// A whole number, with a minus before it or none, that fits in 32 bits,
// as a sender gets its status. One past what strtoll holds comes back as
// its bound, which 32 bits do not hold either.
bool ParseStatus(const char* value, int32_t* status) {
  const char* digits = *value == '-' ? value + 1 : value;
  char* end = nullptr;
  long long parsed = strtoll(value, &end, 10);
  if (*digits < '0' || *digits > '9' || *end != '\0' || parsed < INT32_MIN ||
      parsed > INT32_MAX)
    return false;
  *status = static_cast<int32_t>(parsed);
  return true;
}

// Whether `option` is `name`, given as `name VALUE` or `name=VALUE`.
bool Takes(const std::string& option, const std::string& name) {
  return option == name || option.rfind(name + "=", 0) == 0;
}

// The value of the option at argv[*i], which Takes: after its '=', or the
// next argument, which *i then moves on to. Null where there is none.
const char* ValueOf(const std::string& option, int argc,
                    const char* const* argv, int* i) {
  size_t equals = option.find('=');
  if (equals != std::string::npos)
    return argv[*i] + equals + 1;
  return *i + 1 < argc ? argv[++*i] : nullptr;
}

}  // namespace

bool ParseListenOptions(int argc, const char* const* argv,
                        ListenOptions* options, std::string* error) {
  bool watch = false, check = false, counted = false, worded = false;
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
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
      options->context = true;
    } else if (Takes(option, "--count")) {
      const char* value = ValueOf(option, argc, argv, &i);
      if (value == nullptr) {
        *error = "--count needs a number";
        return false;
      }
      if (!ParseCount(value, &options->count)) {
        *error = std::string("--count takes a whole number from 1 up, not '") +
                 value + "'";
        return false;
      }
      counted = true;
    } else if (Takes(option, "--answer")) {
      const char* value = ValueOf(option, argc, argv, &i);
      if (value == nullptr) {
        *error = "--answer needs a status";
        return false;
      }
      if (!ParseStatus(value, &options->answer.status)) {
        *error = std::string(
                     "--answer takes a whole number from -2147483648 to "
                     "2147483647, not '") +
                 value + "'";
        return false;
      }
      options->answer.given = true;
    } else if (Takes(option, "--words")) {
      const char* value = ValueOf(option, argc, argv, &i);
      if (value == nullptr) {
        *error = "--words needs a text";
        return false;
      }
      // Refused here, not cut: the library gives no answer longer.
      if (strlen(value) > TARV_MAX_WORDS) {
        *error = "--words holds " + std::to_string(TARV_MAX_WORDS) +
                 " bytes at the most, not " + std::to_string(strlen(value));
        return false;
      }
      options->answer.words = value;
      worded = true;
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
  if (worded && !options->answer.given) {
    *error = "--words goes with --answer";
    return false;
  }
  if (options->answer.given && (watch || check || options->undeclared)) {
    *error = options->undeclared ? "--undeclared gives no answers"
                                 : "--answer goes with standing in alone";
    return false;
  }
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
