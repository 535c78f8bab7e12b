/*
 * Runs ParseListenOptions over whole command lines, with the program's name first because the
 * parser skips it. Each run gets a new ListenOptions, since the parser sets fields but does not
 * put them back to their defaults. One table mixes modes, counts and refused lines, and another
 * adds --utf8 to lines that must pass. The last tests look at the help and version flags and at
 * the usage text.
 */
#include "listen_options.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ParseListenOptions, TakesTheModesAndACountAndRejectsTheRest) {
  // In the rows with ok false, mode and count only fill the columns and are not compared.
  // 2147483647 is the largest value of a 32-bit long, as Windows has it, so it must pass on each
  // system; the number of 23 digits is too large even for 64 bits.
  const struct {
    std::vector<const char*> argv;
    bool ok;
    ListenMode mode;
    long count;
  } cases[] = {
      {{"tarvlisten"}, true, ListenMode::Listen, 0},
      {{"tarvlisten", "--count", "3"}, true, ListenMode::Listen, 3},
      {{"tarvlisten", "--count=3"}, true, ListenMode::Listen, 3},
      {{"tarvlisten", "--watch"}, true, ListenMode::Watch, 0},
      {{"tarvlisten", "--count", "2", "--watch"}, true, ListenMode::Watch, 2},
      {{"tarvlisten", "--check"}, true, ListenMode::Check, 0},
      {{"tarvlisten", "--context"}, true, ListenMode::Listen, 0},
      {{"tarvlisten", "--watch", "--context"}, true, ListenMode::Watch, 0},
      {{"tarvlisten", "--check", "--context"}, false, ListenMode::Listen, 0},
      {{"tarvlisten", "--undeclared", "--context"},
       false,
       ListenMode::Listen,
       0},
      {{"tarvlisten", "--count", "2147483647"},
       true,
       ListenMode::Listen,
       2147483647},
      {{"tarvlisten", "--count"}, false, ListenMode::Listen, 0},
      {{"tarvlisten", "--count", "0"}, false, ListenMode::Listen, 0},
      {{"tarvlisten", "--count", "-2"}, false, ListenMode::Listen, 0},
      {{"tarvlisten", "--count", "+2"}, false, ListenMode::Listen, 0},
      {{"tarvlisten", "--count", " 2"}, false, ListenMode::Listen, 0},
      {{"tarvlisten", "--count", "3x"}, false, ListenMode::Listen, 0},
      {{"tarvlisten", "--count", ""}, false, ListenMode::Listen, 0},
      {{"tarvlisten", "--count="}, false, ListenMode::Listen, 0},
      {{"tarvlisten", "--count", "99999999999999999999999"},
       false,
       ListenMode::Listen,
       0},
      {{"tarvlisten", "--check", "--count", "1"}, false, ListenMode::Listen, 0},
      {{"tarvlisten", "--check", "--watch"}, false, ListenMode::Listen, 0},
      {{"tarvlisten", "--verbose"}, false, ListenMode::Listen, 0},
      {{"tarvlisten", "check"}, false, ListenMode::Listen, 0},
      {{"tarvlisten", "--undeclared", "--count", "4"},
       true,
       ListenMode::Listen,
       4},
      {{"tarvlisten", "--undeclared", "--watch"}, false, ListenMode::Listen, 0},
      {{"tarvlisten", "--check", "--undeclared"}, false, ListenMode::Listen, 0},
  };
  for (const auto& c : cases) {
    ListenOptions options;
    std::string error;
    bool ok = ParseListenOptions(static_cast<int>(c.argv.size()), c.argv.data(),
                                 &options, &error);
    // The command line joined again, to name the case in a failure and to look for --undeclared
    // below.
    std::string line;
    for (const char* argument : c.argv)
      line += std::string(argument) + " ";
    EXPECT_EQ(ok, c.ok) << line;
    // A message must be there exactly when the parse fails, so no line is refused without a
    // reason.
    EXPECT_EQ(ok, error.empty()) << error;
    if (ok && c.ok) {
      EXPECT_EQ(options.mode, c.mode) << line;
      EXPECT_EQ(options.count, c.count) << line;
      // Worked out from the line itself, so the rows without --undeclared also check that the flag
      // stays false.
      EXPECT_EQ(options.undeclared,
                line.find("--undeclared") == 0 ||
                    line.find(" --undeclared") != std::string::npos)
          << line;
    }
  }
}

// --utf8 goes with every mode, and changes nothing else.
TEST(ParseListenOptions, TakesUtf8WithEveryMode) {
  // No ok column, as each row must be accepted; the ASSERT ends the test otherwise, before options
  // that were not fully read are compared.
  const struct {
    std::vector<const char*> argv;
    ListenMode mode;
    long count;
  } cases[] = {
      {{"tarvlisten", "--utf8"}, ListenMode::Listen, 0},
      {{"tarvlisten", "--count", "2", "--utf8"}, ListenMode::Listen, 2},
      {{"tarvlisten", "--utf8", "--watch"}, ListenMode::Watch, 0},
      {{"tarvlisten", "--check", "--utf8"}, ListenMode::Check, 0},
  };
  for (const auto& c : cases) {
    ListenOptions options;
    std::string error;
    ASSERT_TRUE(ParseListenOptions(static_cast<int>(c.argv.size()),
                                   c.argv.data(), &options, &error))
        << error;
    EXPECT_TRUE(options.utf8);
    EXPECT_EQ(options.mode, c.mode);
    EXPECT_EQ(options.count, c.count);
  }
  ListenOptions options;
  std::string error;
  // A near miss has to be refused as unknown, not taken for --utf8.
  const char* argv[] = {"tarvlisten", "--utf-8"};
  EXPECT_FALSE(ParseListenOptions(2, argv, &options, &error));
}

TEST(ParseListenOptions, HelpAndVersionAreFlags) {
  const char* argv[] = {"tarvlisten", "--watch", "--help", "--version"};
  ListenOptions options;
  std::string error;
  // --version comes after --help, so both flags are set only if the parser reads on past --help.
  ASSERT_TRUE(ParseListenOptions(4, argv, &options, &error));
  EXPECT_TRUE(options.help);
  EXPECT_TRUE(options.version);
}

TEST(ListenUsage, NamesEveryOption) {
  // --count is looked for with its N, so the help has to show that it takes a value.
  for (const char* option : {"--count N", "--undeclared", "--watch", "--check",
                             "--utf8", "--help", "--version"})
    EXPECT_NE(std::string(ListenUsage).find(option), std::string::npos)
        << option;
}

}  // namespace
