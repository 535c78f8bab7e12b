// ListenForCommands over the fake platform: each pause lets the next
// scripted store land in the block, as a forwarder would between two
// looks.

#include "listen_loop.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fake_listen_platform.h"
#include "shared_command_block.h"

namespace {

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
    EXPECT_EQ(ListenForCommands(fake.object.data(), c.count), c.end) << c.what;
    EXPECT_EQ(listener.out, c.lines) << c.what;
    EXPECT_EQ(listener.err, c.notes) << c.what;
  }
}

// As when a watched object shrinks away during the read, which leaves
// zeros for a "new" command.
TEST(ListenForCommands, PrintsNothingReadWhileAStopCameIn) {
  fake = FakeSystem();
  listener = FakeListener();
  listener.pauses = {[] { FakeStore("late"); }, [] {}};
  // Checks: before the first look, before the second, after it found
  // "late".
  listener.stopAtCheck = 3;
  EXPECT_EQ(ListenForCommands(fake.object.data(), 0), ListenEnd::Stopped);
  EXPECT_TRUE(listener.out.empty());
}

// A watched object that shrank away ends the loop as a stop does, and
// what was read from it is not printed.
TEST(ListenForCommands, EndsWhenTheViewIsLost) {
  fake = FakeSystem();
  listener = FakeListener();
  listener.pauses = {[] {
                       FakeStore("zeros");
                       fake.viewLost = true;
                     },
                     [] { FakeStore("never"); }};
  EXPECT_EQ(ListenForCommands(fake.object.data(), 0), ListenEnd::Stopped);
  EXPECT_TRUE(listener.out.empty());
  EXPECT_EQ(listener.paused, 1u);
}

}  // namespace
