// The process tests of tarvlisten: listening for forwards, its ends, and
// watching a receiver's object that another holds.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "block_model.h"
#include "child_process.h"
#include "process_test-posix.h"
#include "shared_command_block.h"
#include "tarv.h"

namespace {

// Most tests here start tarvlisten as a child, wait until it says that it listens or watches, and
// only then act on the object, since an earlier forward could miss it. They judge it by its
// output, its exit status and what became of the object. Joined gives the line expected for a
// command: its arguments with one space between them, unquoted. WatchTest holds the object itself
// and keeps in block_ the bytes that it should have; ForwardEach moves them on with each forward,
// so a write by the watcher would show as a difference.
std::string Joined(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& argument : arguments)
    text += (text.empty() ? "" : " ") + argument;
  return text;
}

TEST_F(ProcessTest, ListenerPrintsEachCommandAndStopsAfterCount) {
  ChildProcess listener({tarvlisten, {"--count", "3"}});
  ASSERT_TRUE(listener.WaitFor("listening on " + folderObjectPath))
      << listener.seen().err;
  // The repeated "again" must be printed twice, so a listener that only compared texts would fail.
  // The first command comes out as one line, open C:\my notes.txt, with the space in its argument
  // kept.
  const std::vector<std::string> commands[] = {
      {"open", "C:\\my notes.txt"}, {"again"}, {"again"}};
  std::string expected;
  for (const auto& arguments : commands) {
    ASSERT_EQ(Forward(arguments).status, 0);
    expected += Joined(arguments) + "\n";
    // Waiting for the output so far before the next forward keeps the order certain, and shows
    // that each line is written out at once, not held until the end.
    ASSERT_TRUE(listener.WaitFor(expected)) << listener.seen().out;
  }
  EXPECT_EQ(listener.Wait().status, 0);
  EXPECT_FALSE(ObjectExists());
}

TEST_F(ProcessTest, ListenerRemovesTheObjectOnSignals) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    ChildProcess listener({tarvlisten, {}});
    ASSERT_TRUE(listener.WaitFor("listening on")) << listener.seen().err;
    EXPECT_TRUE(ObjectExists());
    listener.Signal(signal);
    EXPECT_EQ(listener.Wait().status, 0) << signal;
    EXPECT_FALSE(ObjectExists()) << signal;
  }
}

TEST_F(ProcessTest, ListenerNeverTakesOverAnExistingObject) {
  // The whole block is compared at the end, so the refusal must leave each byte as it was, not
  // just the object in place.
  Bytes before = Pattern(BlockSize);
  CreateObject(before, 0600, Where::Folder);
  Finished run = RunToEnd({tarvlisten, {}});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("already exists"), std::string::npos) << run.err;
  EXPECT_EQ(ReadObject(), before);
}

// A sender that waits, in this process, gets tarvlisten's answer where it
// was given one, and is told that none comes where it was not; --check
// says which.
TEST_F(ProcessTest, ListenerAnswersASenderThatWaitsWhenGivenAnAnswer) {
  const struct {
    std::vector<std::string> arguments;
    const char* check;
    TarvStatus sent;
    int32_t status;
    std::string words;
  } cases[] = {
      {{"--answer", "-5", "--words", "took it"},
       "  answers:  given to senders that wait\n",
       TarvOk,
       -5,
       "took it"},
      {{}, "  answers:  none", TarvNoAnswer, 99, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    // With a count of 1 the listener ends by itself after the one command, so the check has to run
    // before the send.
    arguments.insert(arguments.end(), {"--count", "1"});
    ChildProcess listener({tarvlisten, arguments});
    ASSERT_TRUE(listener.WaitFor("listening on")) << listener.seen().err;
    Finished check = RunToEnd({tarvlisten, {"--check"}});
    EXPECT_EQ(check.status, 0);
    EXPECT_NE(check.out.find(c.check), std::string::npos) << check.out;
    const char* command[] = {"open", "my file"};
    // 99 is the answer of neither case: finding it again after TarvNoAnswer shows that the send
    // left the status alone, where the first case turns it into -5.
    int32_t status = 99, length = -1;
    char words[64] = "";
    EXPECT_EQ(TarvSendAndWait(2, command, 10000, &status, words, sizeof words,
                              &length),
              c.sent);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(std::string(words), c.words);
    Finished run = listener.Wait();
    EXPECT_EQ(run.status, 0);
    // TarvNoAnswer does not mean a lost command: the listener printed it in both cases.
    EXPECT_EQ(run.out, "open my file\n");
  }
}

// Output that cannot be written is a failure, said on stderr; a reader
// that goes away is not.
TEST_F(ProcessTest, ListenerEndsBadlyOnlyWhenOutputCannotBeWritten) {
  // On Linux each write to /dev/full fails with ENOSPC, which gives the "No space left" looked for
  // below.
  Launch full{tarvlisten, {"--count", "1"}};
  full.stdoutPath = "/dev/full";
  ChildProcess toFull(full);
  ASSERT_TRUE(toFull.WaitFor("listening on")) << toFull.seen().err;
  ASSERT_EQ(Forward({"lost"}).status, 0);
  Finished run = toFull.Wait();
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("cannot write to standard output: No space left"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(ObjectExists());

  ChildProcess toGone({tarvlisten, {}});
  ASSERT_TRUE(toGone.WaitFor("listening on")) << toGone.seen().err;
  // This listener has no count and gets no signal, so what ends it is its write to a pipe that
  // nobody reads.
  toGone.CloseStdout();
  ASSERT_EQ(Forward({"unread"}).status, 0);
  run = toGone.Wait();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err.find("cannot write"), std::string::npos) << run.err;
  EXPECT_FALSE(ObjectExists());

  Launch help{tarvlisten, {"--help"}};
  help.stdoutPath = "/dev/full";
  run = RunToEnd(help);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("cannot write"), std::string::npos) << run.err;
}

// A receiver's object that the test holds, to watch.
class WatchTest : public ProcessTest {
 protected:
  void SetUp() override {
    ProcessTest::SetUp();
    // A failed ASSERT in the base SetUp returns from that function only, so this one has to stop
    // by itself.
    if (HasFatalFailure())
      return;
    block_ = Pattern(BlockSize);
    CreateObject(block_);
  }
  // Forwards each command and expects the watcher to print it.
  void ForwardEach(ChildProcess* watcher,
                   const std::vector<std::vector<std::string>>& commands) {
    std::string expected;
    for (const auto& arguments : commands) {
      ASSERT_EQ(Forward(arguments).status, 0);
      // Each expected block is built on the one before, so a forward that was lost or stored twice
      // would show in the final comparison.
      block_ = Expected(block_, Joined(arguments));
      expected += Joined(arguments) + "\n";
      ASSERT_TRUE(watcher->WaitFor(expected)) << watcher->seen().out;
    }
  }
  Bytes block_;
};

TEST_F(WatchTest, PrintsEachForwardInOrderAndStopsAfterCount) {
  ChildProcess watcher({tarvlisten, {"--watch", "--count", "3"}});
  ASSERT_TRUE(watcher.WaitFor("watching " + NameOf(plantAt)))
      << watcher.seen().err;
  // The two equal commands leave the same text in the block, so the watcher must tell the second
  // by something other than the text.
  ForwardEach(&watcher, {{"first", "one"}, {"same"}, {"same"}});
  Finished run = watcher.Wait();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "first one\nsame\nsame\n");
  EXPECT_EQ(ReadObject(), block_) << "the watcher changed the object";
}

TEST_F(WatchTest, StopsOnSignalsAndLeavesTheObject) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    ChildProcess watcher({tarvlisten, {"--watch"}});
    ASSERT_TRUE(watcher.WaitFor("watching")) << watcher.seen().err;
    // A printed forward proves that the watcher is at work before the signal comes. The three
    // watchers share one object, so block_ carries over from one to the next.
    ForwardEach(&watcher, {{"signal", std::to_string(signal)}});
    watcher.Signal(signal);
    EXPECT_EQ(watcher.Wait().status, 0) << signal;
    EXPECT_EQ(ReadObject(), block_) << signal;
  }
}

TEST_F(WatchTest, EndsWhenTheObjectShrinksAway) {
  ChildProcess watcher({tarvlisten, {"--watch"}});
  ASSERT_TRUE(watcher.WaitFor("watching")) << watcher.seen().err;
  // Touching a mapped page beyond the end of its file raises SIGBUS; the status 1 and the message
  // expected below show an orderly end instead.
  ASSERT_EQ(truncate(PathOf(plantAt).c_str(), 0), 0);
  Finished run = watcher.Wait();
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("shrank"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
}

TEST_F(ProcessTest, WatchWithoutAnObjectSaysSo) {
  Finished run = RunToEnd({tarvlisten, {"--watch"}});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("no shared object /TarvSharedValue to watch"),
            std::string::npos)
      << run.err;
  // Looking for an object to watch must not create one.
  EXPECT_FALSE(ObjectExists());
}

}  // namespace
