// Whole tarvlisten runs over the fake platform: each mode's way through,
// what it says, what it holds and gives back, and its exit status.

#include "tarvlisten.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "answer.h"
#include "fake_listen_platform.h"

namespace {

using Lines = std::vector<std::string>;

// Whole stderr lines, with the prefix that Note adds, since the tests compare complete lines.
const std::string Listening = "tarvlisten: listening on /Name; Ctrl-C stops";
const std::string Watching = "tarvlisten: watching /Name; Ctrl-C stops";

struct Case {
  const char* what;
  std::vector<const char*> argv;
  void (*arrange)();
  int status;
  Lines out;
  Lines err;
  const char* calls;
  std::vector<AnswerPut> put = {};  // the answers given to senders that wait
};

// Stores the commands from pauses, so that they arrive while the loop is already running and not
// before it.
void ForwardTwo() {
  listener.pauses = {[] { FakeStore("one"); }, [] { FakeStore("two"); }};
}

// The first from a sender that waits for the answer.
void ForwardTwoTheFirstWaiting() {
  listener.pauses = {[] { FakeStoreWaiting("one", 0x11); },
                     [] { FakeStore("two"); }};
}

const Case cases[] = {
    {"a wrong option",
     {"--verbose"},
     [] {},
     2,
     {},
     {"tarvlisten: unknown option '--verbose'",
      "Run 'tarvlisten --help' for the options."},
     ""},
    {"listening until --count",
     {"--count", "2"},
     ForwardTwo,
     0,
     {"one", "two"},
     {Listening},
     "begin create sign name taken:1 taken:2 taken:2 remove"},
    {"standing in for an undeclared receiver",
     {"--undeclared", "--count", "2"},
     ForwardTwo,
     0,
     {"one", "two"},
     {Listening},
     "begin create name remove"},
    {"answering a sender that waits",
     {"--answer", "3", "--words", "took it", "--count", "2"},
     ForwardTwoTheFirstWaiting,
     0,
     {"one", "two"},
     {Listening},
     "begin create sign name taken:1 answer taken:2 taken:2 remove",
     {{0x11, AnswerGiven, 3, "took it"}}},
    {"giving no answers without --answer",
     {"--count", "2"},
     ForwardTwoTheFirstWaiting,
     0,
     {"one", "two"},
     {Listening},
     "begin create sign name taken:1 taken:2 taken:2 remove"},
    {"listening until a stop",
     {},
     [] { listener.pauses = {[] { FakeStore("one"); }}; },
     0,
     {"one"},
     {Listening},
     "begin create sign name taken:1 taken:1 remove"},
    {"an object there already",
     {},
     [] { listener.creation = Creation::Exists; },
     1,
     {},
     {"tarvlisten: a shared object /Name already exists, another receiver's, "
      "or left behind by one that did not declare itself; it was not touched "
      "(tarvlisten --check tells more)"},
     "begin create open map unmap close"},
    {"an object that cannot be created",
     {},
     [] { listener.creation = Creation::Failed; },
     1,
     {},
     {"tarvlisten: cannot create the shared object /Name: error 28"},
     "begin create"},
    {"listening to output that fails",
     {},
     [] {
       // One line gets out and the second fails, so "two" is taken but not printed. The object is
       // still removed, and Finish turns the 0 that Listen returned into 1.
       ForwardTwo();
       listener.linesUntilOutputFails = 1;
     },
     1,
     {"one"},
     {Listening, "tarvlisten: cannot write to standard output: error 28"},
     "begin create sign name taken:1 taken:2 taken:2 remove"},
    {"listening to a reader that went away",
     {},
     [] {
       // The very first write fails, so "one" is taken and nothing is printed. ReaderGone is not
       // Output::Failed, so Finish keeps the 0 and says nothing.
       ForwardTwo();
       listener.linesUntilOutputFails = 0;
       listener.outputFailure = Output::ReaderGone;
     },
     0,
     {},
     {Listening},
     "begin create sign name taken:1 taken:1 remove"},
    {"watching until --count",
     {"--watch", "--count", "2"},
     ForwardTwo,
     0,
     {"one", "two"},
     {Watching},
     "open-read map-read unmap close begin open-read map-read unmap close"},
    {"watching another user's object",
     {"--watch", "--count", "1"},
     [] {
       // The ids 1001 and 1000 differ here, where the other rows give 1000 twice; the watch must
       // work all the same.
       ForwardTwo();
       fake.facts = {true, ObjectKind::Regular, 1001, 0644, BlockSize, 1000};
     },
     0,
     {"one"},
     {Watching},
     "open-read map-read unmap close begin open-read map-read unmap close"},
    {"watching no object",
     {"--watch"},
     [] { fake.openProblem = ObjectProblem::Missing; },
     1,
     {},
     {"tarvlisten: there is no shared object /Name to watch: is the "
      "receiving application running?"},
     "open-read begin open-read"},
    {"watching an object that refuses us",
     {"--watch"},
     [] { fake.openProblem = ObjectProblem::AccessDenied; },
     1,
     {},
     {"tarvlisten: cannot open /Name: error 13"},
     "open-read begin open-read"},
    {"watching a FIFO",
     {"--watch"},
     [] { fake.facts = {true, ObjectKind::Fifo, 1000, 0600, 0, 1000}; },
     1,
     {},
     {"tarvlisten: /Name holds no block to watch (tarvlisten --check tells "
      "why)"},
     "open-read close begin open-read close"},
    {"watching an object too small",
     {"--watch"},
     [] { fake.facts = {true, ObjectKind::Regular, 1000, 0600, 100, 1000}; },
     1,
     {},
     {"tarvlisten: /Name holds no block to watch (tarvlisten --check tells "
      "why)"},
     "open-read close begin open-read close"},
    {"watching an object that cannot be mapped",
     {"--watch"},
     [] { fake.mapFails = true; },
     1,
     {},
     {"tarvlisten: cannot map /Name: error 12"},
     "open-read map-read close begin open-read map-read close"},
    {"watching an object that shrinks away",
     {"--watch"},
     [] {
       // There is no --count, so the lost view is what ends this run. The line written before it
       // stays, and the 1 comes from Watch itself, with output in order.
       listener.pauses = {[] { FakeStore("one"); },
                          [] { fake.viewLost = true; }};
     },
     1,
     {"one"},
     {Watching,
      "tarvlisten: /Name shrank under the watch: the receiver reset or "
      "removed it"},
     "open-read map-read unmap close begin open-read map-read unmap close"},
    {"watching to output that fails",
     {"--watch"},
     [] {
       // The loop ends for another reason than a lost view, so Watch returns 0 and the 1 is from
       // Finish.
       ForwardTwo();
       listener.linesUntilOutputFails = 0;
     },
     1,
     {},
     {Watching, "tarvlisten: cannot write to standard output: error 28"},
     "open-read map-read unmap close begin open-read map-read unmap close"},
    {"checking an object a forward would reach",
     {"--check"},
     [] {},
     0,
     {"Yes: tarvcmd can forward to /Name now.", "  sequence: 0", "  command:  ",
      "  receiver: undeclared, so forwards come 25 ms apart and it must look "
      "that often",
      "  lock:     free, so a forward stores at once"},
     {},
     "open map lock-open wait:0 unlock-after:0 unmap close"},
    {"checking no object",
     {"--check"},
     [] { fake.openProblem = ObjectProblem::Missing; },
     1,
     {"No: there is no shared object /Name.",
      "Is the receiving application running? Start it, then try again."},
     {},
     "open"},
    {"checking to output that fails",
     {"--check"},
     [] { listener.linesUntilOutputFails = 1; },
     1,
     {"Yes: tarvcmd can forward to /Name now."},
     {"tarvlisten: cannot write to standard output: error 28"},
     "open map lock-open wait:0 unlock-after:0 unmap close"},
    {"--version",
     {"--version"},
     [] {},
     0,
     {"tarvlisten " TARV_VERSION},
     {},
     ""},
    {"--help to output that fails",
     {"--help"},
     [] { listener.linesUntilOutputFails = 0; },
     1,
     {},
     {"tarvlisten: cannot write to standard output: error 28"},
     ""},
};

TEST(RunTarvlisten, EachModeEndsAsItShould) {
  for (const Case& run : cases) {
    fake = FakeSystem();
    listener = FakeListener();
    run.arrange();
    std::vector<const char*> argv = run.argv;
    argv.insert(argv.begin(), "tarvlisten");
    EXPECT_EQ(RunTarvlisten(static_cast<int>(argv.size()), argv.data()),
              run.status)
        << run.what;
    EXPECT_EQ(listener.out, run.out) << run.what;
    EXPECT_EQ(listener.err, run.err) << run.what;
    EXPECT_EQ(Calls(), run.calls) << run.what;
    EXPECT_EQ(AnswersPut(), run.put) << run.what;
  }
}

// Every line is written in the encoding that --utf8 names, from the
// first, in every mode.
TEST(RunTarvlisten, WritesInTheEncodingAskedFor) {
  // The option stands before and after others, and with --help, which returns before any mode
  // starts: the encoding has to be set ahead of that.
  const struct {
    std::vector<const char*> argv;
    TextEncoding encoding;
  } cases[] = {
      {{"tarvlisten", "--count", "1"}, TextEncoding::Ansi},
      {{"tarvlisten", "--check"}, TextEncoding::Ansi},
      {{"tarvlisten", "--utf8", "--count", "1"}, TextEncoding::Utf8},
      {{"tarvlisten", "--watch", "--utf8", "--count", "1"}, TextEncoding::Utf8},
      {{"tarvlisten", "--check", "--utf8"}, TextEncoding::Utf8},
      {{"tarvlisten", "--utf8", "--help"}, TextEncoding::Utf8},
  };
  for (const auto& c : cases) {
    fake = FakeSystem();
    listener = FakeListener();
    // No command is stored in these runs, so --count 1 is not reached and the loop has to end by a
    // stop.
    listener.stopAtCheck = 1;
    // Starts from the opposite encoding, so that a run which sets none fails instead of passing on
    // a value that happened to match.
    listener.encoding = c.encoding == TextEncoding::Utf8 ? TextEncoding::Ansi
                                                         : TextEncoding::Utf8;
    RunTarvlisten(static_cast<int>(c.argv.size()), c.argv.data());
    EXPECT_TRUE(listener.encoding == c.encoding) << c.argv[1];
  }
}

// A report longer than tarvlisten makes room for, as a name longer than
// any could make it, is cut to the room, not lost.
TEST(RunTarvlisten, CheckCutsAReportLongerThanItsRoom) {
  fake = FakeSystem();
  listener = FakeListener();
  // Given explicitly to get the size and owner lines, which the plain --check row above does not
  // have.
  fake.facts = {true, ObjectKind::Regular, 1000, 0600, BlockSize, 1000};
  // The room is 4 * 3002 + 1024 = 13032 bytes, one of them for the ending zero, so this name alone
  // overfills it.
  listener.userName = std::string(20000, 'u');
  const char* argv[] = {"tarvlisten", "--check"};
  // The status comes from the check's answer and not from its text, so the cut leaves it 0.
  EXPECT_EQ(RunTarvlisten(2, argv), 0);
  // Stops the test here on failure, since the lines below index up to out[2]. The cut falls inside
  // the owner line, so nothing follows it.
  ASSERT_EQ(listener.out.size(), 3u);
  EXPECT_EQ(listener.out[0], "Yes: tarvcmd can forward to /Name now.");
  EXPECT_EQ(listener.out[1], "  size:     3002 bytes");
  // Searching backwards from position 0 can match only at the start, so this tests the prefix.
  EXPECT_EQ(listener.out[2].rfind("  owner:    uuuu", 0), 0u);
  // The first two lines take 62 bytes with their line ends, which leaves at most 13031 - 62 =
  // 12969 for this one.
  EXPECT_LT(listener.out[2].size(), 20000u);
}

TEST(RunTarvlisten, HelpNamesEveryOptionOnItsOwnLine) {
  fake = FakeSystem();
  listener = FakeListener();
  const char* argv[] = {"tarvlisten", "--help"};
  EXPECT_EQ(RunTarvlisten(2, argv), 0);
  // Shows that the usage text was split at its line ends; written as one piece it would count as a
  // single line.
  ASSERT_GT(listener.out.size(), 10u);
  EXPECT_EQ(listener.out[0],
            "usage: tarvlisten [--undeclared | --context] [--count N]");
  // Help returns before a mode is chosen, so no object is looked up or created.
  EXPECT_EQ(Calls(), "");
}

}  // namespace
