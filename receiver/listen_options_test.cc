#include "listen_options.h"

#include <gtest/gtest.h>

#include <vector>

#include "tarv.h"

namespace {

TEST(ParseListenOptions, TakesTheModesAndACountAndRejectsTheRest) {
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
    std::string line;
    for (const char* argument : c.argv)
      line += std::string(argument) + " ";
    EXPECT_EQ(ok, c.ok) << line;
    EXPECT_EQ(ok, error.empty()) << error;
    if (ok && c.ok) {
      EXPECT_EQ(options.mode, c.mode) << line;
      EXPECT_EQ(options.count, c.count) << line;
      EXPECT_EQ(options.undeclared,
                line.find("--undeclared") == 0 ||
                    line.find(" --undeclared") != std::string::npos)
          << line;
      EXPECT_FALSE(options.answer.given) << line;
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

// --answer takes any status that 32 bits hold, and --words goes with it,
// any bytes up to the longest words an answer holds; both stand in alone.
// Each refusal says its own reason.
TEST(ParseListenOptions, TakesAnAnswerToStandInWith) {
  static const std::string longest(TARV_MAX_WORDS, 'w'),
      tooLong(TARV_MAX_WORDS + 1, 'w');
  const struct {
    std::vector<const char*> argv;
    const char* error;  // a part of it; null: taken
    int32_t status;
    std::string words;
  } cases[] = {
      {{"--answer", "3"}, nullptr, 3, ""},
      {{"--answer=0"}, nullptr, 0, ""},
      {{"--answer", "-1"}, nullptr, -1, ""},
      {{"--answer", "2147483647"}, nullptr, 2147483647, ""},
      {{"--answer", "-2147483648"}, nullptr, INT32_MIN, ""},
      {{"--answer", "007", "--words", "took it"}, nullptr, 7, "took it"},
      {{"--words=a=b", "--answer", "1"}, nullptr, 1, "a=b"},
      {{"--answer", "1", "--words", ""}, nullptr, 1, ""},
      {{"--answer", "1", "--words", longest.c_str()}, nullptr, 1, longest},
      {{"--answer", "1", "--context", "--count", "2"}, nullptr, 1, ""},
      {{"--answer"}, "--answer needs a status", 0, ""},
      {{"--answer", "2147483648"}, "not '2147483648'", 0, ""},
      {{"--answer", "-2147483649"}, "not '-2147483649'", 0, ""},
      {{"--answer", "99999999999999999999"}, "a whole number", 0, ""},
      {{"--answer", "-99999999999999999999"}, "a whole number", 0, ""},
      {{"--answer", "+1"}, "a whole number", 0, ""},
      {{"--answer", "-"}, "a whole number", 0, ""},
      {{"--answer", "--1"}, "a whole number", 0, ""},
      {{"--answer", " 1"}, "a whole number", 0, ""},
      {{"--answer", "1x"}, "a whole number", 0, ""},
      {{"--answer="}, "a whole number", 0, ""},
      {{"--answer", "1", "--words"}, "--words needs a text", 0, ""},
      {{"--answer", "1", "--words", tooLong.c_str()},
       "65536 bytes at the most, not 65537",
       0,
       ""},
      {{"--words", "took it"}, "--words goes with --answer", 0, ""},
      {{"--answer", "1", "--watch"}, "standing in alone", 0, ""},
      {{"--check", "--answer", "1"}, "standing in alone", 0, ""},
      {{"--undeclared", "--answer", "1"},
       "--undeclared gives no answers",
       0,
       ""},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv = c.argv;
    argv.insert(argv.begin(), "tarvlisten");
    ListenOptions options;
    std::string error;
    bool ok = ParseListenOptions(static_cast<int>(argv.size()), argv.data(),
                                 &options, &error);
    std::string line =
        std::string(c.argv[0]) + " " + (c.argv.size() > 1 ? c.argv[1] : "");
    if (c.error != nullptr) {
      EXPECT_FALSE(ok) << line;
      EXPECT_NE(error.find(c.error), std::string::npos)
          << line << ": " << error;
      continue;
    }
    ASSERT_TRUE(ok) << line << ": " << error;
    EXPECT_EQ(options.mode, ListenMode::Listen) << line;
    EXPECT_TRUE(options.answer.given) << line;
    EXPECT_EQ(options.answer.status, c.status) << line;
    EXPECT_EQ(options.answer.words, c.words) << line;
  }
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
  for (const char* option :
       {"--count N", "--undeclared", "--answer STATUS", "--words TEXT",
        "--watch", "--check", "--utf8", "--help", "--version"})
    EXPECT_NE(std::string(ListenUsage).find(option), std::string::npos)
        << option;
}

}  // namespace
