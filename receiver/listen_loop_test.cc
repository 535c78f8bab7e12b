// ListenForCommands over fake hooks: each pause lets the next scripted
// store land in the block, as a forwarder would between two looks.

#include "listen_loop.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "shared_command_block.h"

namespace {

struct Script {
  std::vector<unsigned char> block = std::vector<unsigned char>(BlockSize);
  // What happens at each pause, in turn; after the last one a stop is
  // requested.
  std::vector<std::function<void()>> pauses;
  size_t paused = 0;
  int linesUntilOutputFails = -1;  // -1: never
  std::vector<std::string> lines, notes;
  int stopChecks = 0;
  int stopAtCheck = -1;  // a stop is also requested from this check on
};

Script script;

void Store(const std::string& text) {
  StoreCommand(script.block.data(), text.data(), text.size());
}

bool StopRequested() {
  ++script.stopChecks;
  return script.paused > script.pauses.size() ||
         (script.stopAtCheck > 0 && script.stopChecks >= script.stopAtCheck);
}
void Pause() {
  if (script.paused < script.pauses.size())
    script.pauses[script.paused]();
  ++script.paused;
}
bool WriteLine(const std::string& line) {
  if (script.linesUntilOutputFails == 0)
    return false;
  --script.linesUntilOutputFails;
  script.lines.push_back(line);
  return true;
}
void Note(const std::string& message) { script.notes.push_back(message); }

const ListenHooks hooks = {StopRequested, Pause, WriteLine, Note};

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
       {[] { Store("one"); }, [] { Store("two"); }, [] {}},
       ListenEnd::Stopped,
       {"one", "two"},
       {}},
      {"after --count",
       2,
       -1,
       {[] { Store("one"); }, [] { Store("two"); }, [] { Store("three"); }},
       ListenEnd::Counted,
       {"one", "two"},
       {}},
      {"when output fails",
       0,
       1,
       {[] { Store("one"); }, [] { Store("two"); }, [] { Store("three"); }},
       ListenEnd::OutputFailed,
       {"one"},
       {}},
      {"with the missed ones counted",
       0,
       -1,
       {[] { Store("one"); },
        [] {
          Store("two");
          Store("three");
        },
        [] {
          for (const char* text : {"four", "five", "six", "seven"})
            Store(text);
        }},
       ListenEnd::Stopped,
       {"one", "three", "seven"},
       {"1 command came too fast and was missed",
        "3 commands came too fast and were missed"}},
      {"with a repeat and a control byte",
       0,
       -1,
       {[] { Store("same"); }, [] { Store("same"); }, [] { Store("a\tb"); }},
       ListenEnd::Stopped,
       {"same", "same", "a\\x09b"},
       {}},
  };
  for (const auto& c : cases) {
    script = Script();
    script.block[0] = 7;
    StoreCommand(script.block.data(), "old", 3);  // before the loop: unseen
    script.pauses = c.pauses;
    script.linesUntilOutputFails = c.linesUntilOutputFails;
    EXPECT_EQ(ListenForCommands(script.block.data(), c.count, hooks), c.end)
        << c.what;
    EXPECT_EQ(script.lines, c.lines) << c.what;
    EXPECT_EQ(script.notes, c.notes) << c.what;
  }
}

// As when a watched object shrinks away during the read, which leaves
// zeros for a "new" command.
TEST(ListenForCommands, PrintsNothingReadWhileAStopCameIn) {
  script = Script();
  script.pauses = {[] { Store("late"); }, [] {}};
  // Checks: before the first look, before the second, after it found
  // "late".
  script.stopAtCheck = 3;
  EXPECT_EQ(ListenForCommands(script.block.data(), 0, hooks),
            ListenEnd::Stopped);
  EXPECT_TRUE(script.lines.empty());
}

}  // namespace
