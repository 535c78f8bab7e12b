// ListenForCommands over the fake platform: each pause lets the next
// scripted store land in the block, as a forwarder would between two
// looks.

#include "listen_loop.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "answer.h"
#include "fake_listen_platform.h"
#include "shared_command_block.h"
#include "tarv.h"

namespace {

// The loop on a receiver of the fake object, made and closed around it.
ListenEnd Listen(long count, const ListenAnswer& answer = ListenAnswer()) {
  TarvHandle receiver = 0;
  EXPECT_EQ(TarvCreateReceiver(&receiver), TarvOk);
  ListenEnd end = ListenForCommands(receiver, count, false, answer);
  EXPECT_EQ(TarvClose(receiver), TarvOk);
  return end;
}

TEST(ListenForCommands, EndsAsItShould) {
  using Lines = std::vector<std::string>;
  const struct {
    const char* what;
    long count;
    int linesUntilOutputFails;
    std::vector<std::function<void()>> pauses;
    ListenEnd end;
    Lines lines;
    Lines notes;
  } cases[] = {
      {"until stopped",
       0,
       -1,
       {[] { FakeStore("one"); }, [] { FakeStore("two"); }, [] {}},
       ListenEnd::Stopped,
       {"one", "two"},
       {}},
      {"after --count",
       2,
       -1,
       {[] { FakeStore("one"); }, [] { FakeStore("two"); },
        [] { FakeStore("three"); }},
       ListenEnd::Counted,
       {"one", "two"},
       {}},
      {"when output fails",
       0,
       1,
       {[] { FakeStore("one"); }, [] { FakeStore("two"); },
        [] { FakeStore("three"); }},
       ListenEnd::OutputFailed,
       {"one"},
       {}},
      {"with the missed ones counted",
       0,
       -1,
       {[] { FakeStore("one"); },
        [] {
          FakeStore("two");
          FakeStore("three");
        },
        [] {
          for (const char* text : {"four", "five", "six", "seven"})
            FakeStore(text);
        }},
       ListenEnd::Stopped,
       {"one", "three", "seven"},
       {"tarvlisten: 1 command came too fast and was missed",
        "tarvlisten: 3 commands came too fast and were missed"}},
      {"with a repeat and a control byte",
       0,
       -1,
       {[] { FakeStore("same"); }, [] { FakeStore("same"); },
        [] { FakeStore("a\tb"); }},
       ListenEnd::Stopped,
       {"same", "same", "a\\x09b"},
       {}},
  };
  for (const auto& c : cases) {
    fake = FakeSystem();
    listener = FakeListener();
    fake.object[0] = 7;
    FakeStore("old");  // before the loop: unseen
    listener.pauses = c.pauses;
    listener.linesUntilOutputFails = c.linesUntilOutputFails;
    EXPECT_EQ(Listen(c.count), c.end) << c.what;
    EXPECT_EQ(listener.out, c.lines) << c.what;
    EXPECT_EQ(listener.err, c.notes) << c.what;
  }
}

// A command taken is printed though a stop came in as it was taken: its
// forward was told that it arrived.
TEST(ListenForCommands, PrintsWhatItTookWhileAStopCameIn) {
  fake = FakeSystem();
  listener = FakeListener();
  listener.pauses = {[] { FakeStore("late"); }, [] {}};
  // Checks: before the wait, and before the next one.
  listener.stopAtCheck = 2;
  EXPECT_EQ(Listen(0), ListenEnd::Stopped);
  EXPECT_EQ(listener.out, std::vector<std::string>{"late"});
}

// A command whose sender waits is answered with what was given, under its
// own ticket, once its line is written, or failed to be; one whose sender
// does not wait is not. With no answer given, the loop answers none, and
// the close tells each sender so. A sender that waits no longer is noted.
TEST(ListenForCommands, AnswersEachSenderThatWaits) {
  const ListenAnswer took = {true, -3, "took it"};
  const AnswerPut one = {0x11, AnswerGiven, -3, "took it"},
                  three = {0x33, AnswerGiven, -3, "took it"};
  const std::string gone =
      "tarvlisten: the sender of that command waits no longer: it was not "
      "answered";
  const struct {
    const char* what;
    ListenAnswer answer;
    bool reaches;
    int linesUntilOutputFails;
    ListenEnd end;
    std::vector<std::string> lines;
    std::vector<AnswerPut> put;
    std::vector<size_t> linesAtPut;
    std::vector<std::string> notes;
  } cases[] = {
      {"answered",
       took,
       true,
       -1,
       ListenEnd::Stopped,
       {"one", "two", "three"},
       {one, three},
       {1, 3},
       {}},
      {"with no answer given",
       ListenAnswer(),
       true,
       -1,
       ListenEnd::Stopped,
       {"one", "two", "three"},
       {{0x11, AnswerNone, 0, ""}, {0x33, AnswerNone, 0, ""}},
       {3, 3},
       {}},
      {"to senders that wait no longer",
       took,
       false,
       -1,
       ListenEnd::Stopped,
       {"one", "two", "three"},
       {one, three},
       {1, 3},
       {gone, gone}},
      {"to output that fails",
       took,
       true,
       0,
       ListenEnd::OutputFailed,
       {},
       {one},
       {0},
       {}},
  };
  for (const auto& c : cases) {
    fake = FakeSystem();
    listener = FakeListener();
    listener.pauses = {[] { FakeStoreWaiting("one", 0x11); },
                       [] { FakeStore("two"); },
                       [] { FakeStoreWaiting("three", 0x33); }};
    listener.answerReaches = c.reaches;
    listener.linesUntilOutputFails = c.linesUntilOutputFails;
    std::vector<size_t> linesAtPut;
    listener.atAnswerPut = [&] { linesAtPut.push_back(listener.out.size()); };
    EXPECT_EQ(Listen(0, c.answer), c.end) << c.what;
    EXPECT_EQ(listener.out, c.lines) << c.what;
    EXPECT_EQ(AnswersPut(), c.put) << c.what;
    EXPECT_EQ(linesAtPut, c.linesAtPut) << c.what;
    EXPECT_EQ(listener.err, c.notes) << c.what;
  }
}

// A watched object that shrank away, or whose name is gone, ends the
// loop, and what was read from it is not printed.
TEST(ListenForCommands, EndsWhenTheWatchedObjectIsLost) {
  bool* const lost[] = {&fake.viewLost, &listener.gone};
  for (size_t i = 0; i < 2; ++i) {
    fake = FakeSystem();
    listener = FakeListener();
    listener.pauses = {[i, lost] {
                         FakeStore("zeros");
                         *lost[i] = true;
                       },
                       [] { FakeStore("never"); }};
    TarvHandle watch = 0;
    ASSERT_EQ(TarvWatchReceiver(&watch), TarvOk);
    EXPECT_EQ(ListenForCommands(watch, 0, false, ListenAnswer()),
              ListenEnd::Lost)
        << i;
    EXPECT_EQ(TarvClose(watch), TarvOk);
    EXPECT_TRUE(listener.out.empty()) << i;
    EXPECT_EQ(listener.paused, 1u) << i;
  }
}

}  // namespace
