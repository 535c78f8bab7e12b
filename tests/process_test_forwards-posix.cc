// The process tests of single forwards: what a forward stores and leaves,
// what it and the check do with every kind of object planted under the
// name, and an object that shrinks under the forwards.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "block_model.h"
#include "child_process.h"
#include "process_test-posix.h"
#include "shared_command_block.h"
#include "tarv.h"

namespace {

// Plants objects under the shared name, runs tarvcmd against them as a child process, and compares
// the object's bytes afterwards with what Expected works out from the starting bytes and the text.
// The planted table drives one test that puts each object through the check, the forward and the
// library's send in turn, then removes it so that the next case finds the name free. The last test
// races forwards against a thread that empties and regrows the object, and judges exit status,
// output and sizes instead of contents.
TEST_F(ProcessTest, ForwarderStoresTheArgumentsAsTheyCame) {
  const struct {
    std::vector<std::string> arguments;
    // The arguments joined by single spaces, with nothing quoted, trimmed or cut. Empty arguments
    // keep their separators, so an empty one, x and an empty one give a space, x and a space. The
    // last case joins to 2000 + 1 + 2000 = 4001 bytes, more than the 3002-byte block holds, so
    // there Expected must cut as the forward does.
    std::string text;
  } cases[] = {
      {{"go"}, "go"},
      {{"open", "/home/me/my notes.txt", "now"},
       "open /home/me/my notes.txt now"},
      {{"\"quoted\"", "back\\slash", "'single'"},
       "\"quoted\" back\\slash 'single'"},
      {{"", "x", ""}, " x "},
      {{"line\nbreak", "tab\there"}, "line\nbreak tab\there"},
      {{"caf\xe9", "\x82\xa0\xff"}, "caf\xe9 \x82\xa0\xff"},
      {{std::string(2999, 'x')}, std::string(2999, 'x')},
      {{std::string(2000, 'a'), std::string(2000, 'b')},
       std::string(2000, 'a') + " " + std::string(2000, 'b')},
  };
  for (const auto& c : cases) {
    Bytes before = Pattern(BlockSize);
    CreateObject(before);
    Finished run = Forward(c.arguments);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out + run.err, "");
    EXPECT_EQ(ReadObject(), Expected(before, c.text)) << c.text.substr(0, 40);
    RemoveObject();
  }
}

TEST_F(ProcessTest, ForwarderRunsInARowAdvanceTheSequenceAndKeepOldTails) {
  Bytes block = Pattern(BlockSize);
  // Near enough to the top for four forwards to pass the wrap. After 254 comes 0, so the fourth
  // leaves 1; a counter that also used 255 would leave 0.
  block[0] = 252;
  CreateObject(block);
  const std::vector<std::string> commands[] = {
      {"a long first command"}, {"short"}, {"short"}, {"x"}};
  for (const auto& arguments : commands) {
    ASSERT_EQ(Forward(arguments).status, 0);
    // Expected gets its own last result, so what a longer command left behind a shorter one stays
    // part of the comparison. The two equal commands in a row must still differ in the sequence.
    block = Expected(block, arguments[0]);
    EXPECT_EQ(ReadObject(), block);
  }
  EXPECT_EQ(block[0], 1);  // 253, 254, 0, 1
}

TEST_F(ProcessTest, ForwarderWithoutArgumentsLeavesTheBlockAsItWas) {
  Bytes before = Pattern(BlockSize);
  CreateObject(before);
  Finished run = Forward({});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out + run.err, "");
  EXPECT_EQ(ReadObject(), before);
}

TEST_F(ProcessTest, ForwarderWithoutAReceiverEndsAtOnceAndCreatesNothing) {
  auto start = std::chrono::steady_clock::now();
  Finished run = Forward({"anyone", "there?"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out + run.err, "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_FALSE(ObjectExists());
}

TEST_F(ProcessTest, ForwarderDoesNotCreateAnObjectRemovedBetweenRuns) {
  Bytes before = Pattern(BlockSize);
  CreateObject(before);
  ASSERT_EQ(Forward({"first"}).status, 0);
  EXPECT_EQ(ReadObject(), Expected(before, "first"));
  RemoveObject();
  EXPECT_EQ(Forward({"second"}).status, 0);
  EXPECT_FALSE(ObjectExists());
}

// What can stand under the name, what tarvcmd does with it, and what
// tarvlisten --check says of it. Neither writes a byte of what it refuses,
// and the check writes nothing at all.
struct Planted {
  const char* what;
  bool (*plant)();  // false: cannot be had here
  bool lands;
  TarvStatus sent;                 // what the library's send tells
  std::vector<std::string> words;  // in the check's report
  bool asNobody = false;           // run both programs as "nobody"
};

// The process ID keeps test runs at the same time from sharing this file. It outlives the symlink
// case and is unlinked once, after the whole table.
const std::string symlinkTarget =
    "/dev/shm/tarvcmd-test-target-" + std::to_string(getpid());

// A fatal assertion in a called function leaves only that function, so the running test is asked
// whether one was recorded. Once one is, later calls in the same test return false too.
bool PlantObject(size_t size, mode_t mode) {
  CreateObject(Pattern(size), mode);
  return !::testing::Test::HasFatalFailure();
}

const Planted planted[] = {
    {"no object",
     [] { return true; },
     false,
     TarvNoReceiver,
     {"No: there is no shared object", "nor /TarvSharedValue.",
      "receiving application running"}},
    {"a good object",
     [] { return PlantObject(BlockSize, 0600); },
     true,
     TarvOk,
     {"Yes: tarvcmd can forward to /TarvSharedValue now", "size:     3002",
      "mode 0600", "sequence: 3", "command:  " /* Pattern's text */}},
    {"a larger good one",
     [] { return PlantObject(65536, 0644); },
     true,
     TarvOk,
     {"Yes:", "size:     65536 bytes", "mode 0644"}},
    {"one writable by group",
     [] { return PlantObject(BlockSize, 0620); },
     false,
     TarvWritableByOthers,
     {"writable by group or others", "mode 0620", "chmod 600"}},
    {"one writable by others",
     [] { return PlantObject(BlockSize, 0602); },
     false,
     TarvWritableByOthers,
     {"writable by group or others", "mode 0602"}},
    {"an empty one",
     [] { return PlantObject(0, 0600); },
     false,
     TarvTooSmall,
     {"only 0 bytes long", "shorter than the 3002 bytes"}},
    {"one a byte short",
     [] { return PlantObject(BlockSize - 1, 0600); },
     false,
     TarvTooSmall,
     {"only 3001 bytes long"}},
    {"a symlink to a good file",
     [] {
       // The target has the size and mode of a good object, so the link alone can be the reason
       // for a refusal.
       int fd = open(symlinkTarget.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
       Bytes contents = Pattern(BlockSize);
       bool written = fd >= 0 && write(fd, contents.data(), contents.size()) ==
                                     static_cast<ssize_t>(contents.size());
       if (fd >= 0)
         close(fd);
       return written &&
              symlink(symlinkTarget.c_str(), objectPath.c_str()) == 0;
     },
     false,
     TarvSymlink,
     {"is a symlink", "rm /dev/shm/TarvSharedValue"}},
    {"a FIFO",
     [] { return mkfifo(objectPath.c_str(), 0600) == 0; },
     false,
     TarvNotRegular,
     {"is a FIFO", "rm /dev/shm/TarvSharedValue"}},
    {"a directory",
     [] { return mkdir(objectPath.c_str(), 0700) == 0; },
     false,
     TarvNotRegular,
     {"is a directory"}},
    {"another user's object",
     [] {
       // Giving a file to another user takes root, so other users skip this case. The group ID of
       // -1 leaves the group as it is, and the size and mode are good, so only the owner is wrong.
       return geteuid() == 0 && Nobody() >= 0 && PlantObject(BlockSize, 0600) &&
              chown(objectPath.c_str(), static_cast<uid_t>(Nobody()),
                    static_cast<gid_t>(-1)) == 0;
     },
     false,
     TarvOtherOwner,
     {"owned by user nobody", "run as root",
      "Another user, nobody, holds the name /TarvSharedValue",
      "It does not stop your own receiver", "run tarvcmd as nobody"}},
    // Root may open anything, so then the programs run as nobody.
    {"an object we may not open",
     [] {
       return geteuid() == 0 ? Nobody() >= 0 && PlantObject(BlockSize, 0600)
                             : PlantObject(BlockSize, 0400);
     },
     false,
     TarvAccessDenied,
     {"permission denied", "Permission denied"},
     /*asNobody=*/true},
};

TEST_F(ProcessTest, ForwarderAndCheckAgreeOnEveryKindOfObject) {
  for (const Planted& p : planted) {
    SCOPED_TRACE(p.what);
    // A case that cannot be set up is skipped. The object may already exist when a later step such
    // as chown fails, so the name is cleared for the next case.
    if (!p.plant()) {
      printf("(%s: cannot be had here)\n", p.what);
      RemoveObject();
      continue;
    }
    int user = p.asNobody && geteuid() == 0 ? Nobody() : -1;
    Bytes before = ReadObject();
    Bytes target = ReadFile(symlinkTarget);

    Finished check = Check(user);
    EXPECT_EQ(check.status, p.lands ? 0 : 1);
    EXPECT_EQ(check.err, "");
    for (const std::string& word : p.words)
      EXPECT_NE(check.out.find(word), std::string::npos)
          << "no '" << word << "' in:\n"
          << check.out;
    EXPECT_EQ(ReadObject(), before) << "the check changed the object";

    Finished forward = Forward({"a", "command"}, user);
    // A refused forward also ends with 0 and prints nothing; the refusal shows in the check's
    // status of 1, the send's result and the unchanged bytes.
    EXPECT_EQ(forward.status, 0);
    EXPECT_EQ(forward.out + forward.err, "");
    EXPECT_EQ(ReadObject(), p.lands ? Expected(before, "a command") : before);
    EXPECT_EQ(ReadFile(symlinkTarget), target) << "the symlink was followed";

    // Read again because a forward that landed has changed the block. In the good object the
    // sequence goes from 3 to 4 with the forward and to 5 with the send.
    before = ReadObject();
    EXPECT_EQ(SendInAChild("sent", user), p.sent);
    EXPECT_EQ(ReadObject(),
              p.sent == TarvOk ? Expected(before, "sent") : before);
    EXPECT_EQ(ReadFile(symlinkTarget), target) << "the symlink was followed";
    RemoveObject();
  }
  unlink(symlinkTarget.c_str());
}

// A receiver that resets its object with ftruncate while forwards run, so
// that the object may be empty between a forwarder's look at its size and
// the store. Every forward must still end well, and never resize it.
TEST_F(ProcessTest, ForwarderSurvivesAnObjectThatShrinksUnderIt) {
  CreateObject(Pattern(BlockSize));
  int fd = OpenObject(O_RDWR);
  ASSERT_GE(fd, 0);
  std::atomic<bool> stop{false};
  std::set<off_t> sizes;  // every size seen by the receiver
  std::thread receiver([&] {
    while (!stop.load()) {
      // Each size is sampled just before the next ftruncate replaces it, so a size that a forward
      // had set in between would be recorded. Until the join, only this thread touches the set.
      struct stat status;
      if (fstat(fd, &status) == 0)
        sizes.insert(status.st_size);
      EXPECT_EQ(ftruncate(fd, 0), 0);
      if (fstat(fd, &status) == 0)
        sizes.insert(status.st_size);
      EXPECT_EQ(ftruncate(fd, static_cast<off_t>(BlockSize)), 0);
    }
  });
  int failed = 0;
  // Without the mend, about half of these died of SIGBUS.
  for (int i = 0; i < 120; ++i) {
    Finished run = Forward({"reset", std::to_string(i)});
    if (run.status != 0 || !run.out.empty() || !run.err.empty()) {
      // Records a failure without leaving the test. A fatal assertion here would return while the
      // receiver thread is still joinable, and destroying such a thread ends the whole process.
      // Only the first three are printed; the total is checked after the loop.
      if (++failed <= 3)
        ADD_FAILURE() << "forward " << i << ": status " << run.status << " "
                      << run.err;
    }
  }
  // The thread looks at the flag only at the top of its loop, so it finishes by growing the object
  // back to full size. The fstat after the join catches a resize that came after its last sample.
  stop = true;
  receiver.join();
  struct stat status;
  ASSERT_EQ(fstat(fd, &status), 0);
  sizes.insert(status.st_size);
  close(fd);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(sizes, (std::set<off_t>{0, static_cast<off_t>(BlockSize)}));
}

}  // namespace
