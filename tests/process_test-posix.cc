// tarvcmd and tarvlisten as real processes against a real shared object,
// in a /dev/shm and a runtime folder of this run's own. The paths of both
// programs come as the first two arguments; with --plant-in-folder, the
// objects that the tests plant for forwards go into the runtime folder,
// where this version's receivers make theirs, instead of under the shared
// name.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "block_model.h"
#include "block_watcher.h"
#include "child_process.h"
#include "forward_context.h"
#include "host_fault-posix.h"
#include "object_names.h"
#include "private_shm-posix.h"
#include "receiver_record.h"
#include "shared_command_block.h"
#include "shared_lock.h"
#include "stress.h"
#include "taker.h"
#include "tarv.h"

namespace {

std::string tarvcmd;
std::string tarvlisten;
// A folder of this run's own, for the forwarders' working directories.
std::string scratch;

// Where glibc keeps shared-memory objects, for planting odd things under
// the name.
const std::string objectPath = std::string("/dev/shm") + PosixSharedObjectName;
// Where receivers make it: in this run's own runtime folder.
std::string folderObjectPath;

// Where the test plants its objects: under the shared name, as a receiver
// of the last release has it, or in the runtime folder (--plant-in-folder).
enum class Where { Shared, Folder };
Where plantAt = Where::Shared;

const std::string& PathOf(Where where) {
  return where == Where::Shared ? objectPath : folderObjectPath;
}

// The object as the programs name it.
std::string NameOf(Where where) {
  return where == Where::Shared ? PosixSharedObjectName : folderObjectPath;
}

// Opens the planted object with `flags`; below 0 when there is none.
int OpenObject(int flags, Where where = plantAt) {
  return open(PathOf(where).c_str(), flags | O_CLOEXEC, 0600);
}

// Copies of both programs that any user may run, wherever the build
// lies, for the runs as another user.
std::string tarvcmdForAll;
std::string tarvlistenForAll;

Finished Forward(const std::vector<std::string>& arguments, int user = -1,
                 int milliseconds = 20000) {
  Launch launch{user < 0 ? tarvcmd : tarvcmdForAll, arguments};
  launch.user = user;
  return RunToEnd(launch, milliseconds);
}

Finished Check(int user = -1) {
  Launch launch{user < 0 ? tarvlisten : tarvlistenForAll, {"--check"}};
  launch.user = user;
  return RunToEnd(launch);
}

bool Exists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

// Whether an object stands in either place.
bool ObjectExists() { return Exists(objectPath) || Exists(folderObjectPath); }

// A receiver's object of `contents.size()` bytes holding `contents`.
void CreateObject(const Bytes& contents, mode_t mode = 0600,
                  Where where = plantAt) {
  int fd = OpenObject(O_RDWR | O_CREAT | O_EXCL, where);
  ASSERT_GE(fd, 0) << strerror(errno);
  ASSERT_EQ(fchmod(fd, mode), 0);
  ASSERT_EQ(write(fd, contents.data(), contents.size()),
            static_cast<ssize_t>(contents.size()));
  close(fd);
}

// The bytes of the file at `path`, read without following a symlink or
// waiting on a FIFO; empty when there is nothing to read.
Bytes ReadFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  Bytes bytes(DeclaredObjectSize);
  ssize_t got = fd < 0 ? 0 : pread(fd, bytes.data(), bytes.size(), 0);
  if (fd >= 0)
    close(fd);
  bytes.resize(got < 0 ? 0 : static_cast<size_t>(got));
  return bytes;
}

// What stands where a forward finds it: in the folder, or else under the
// shared name.
Bytes ReadObject() {
  return ReadFile(Exists(folderObjectPath) ? folderObjectPath : objectPath);
}

// A read-only view of the planted object's block, as a receiver has it;
// null when there is none.
const unsigned char* MapToRead() {
  int fd = OpenObject(O_RDONLY);
  if (fd < 0)
    return nullptr;
  void* view = mmap(nullptr, BlockSize, PROT_READ, MAP_SHARED, fd, 0);
  close(fd);
  return view == MAP_FAILED ? nullptr : static_cast<const unsigned char*>(view);
}

void RemoveObject() {
  for (const std::string& path : {objectPath, folderObjectPath}) {
    unlink(path.c_str());
    rmdir(path.c_str());
  }
}

int Nobody() {
  struct passwd* nobody = getpwnam("nobody");
  return nobody != nullptr ? static_cast<int>(nobody->pw_uid) : -1;
}

// Every test starts with no object under the name, and leaves none. An
// object that was there before the test is not the test's to remove.
class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(ObjectExists())
        << objectPath << " or " << folderObjectPath
        << " exists already in this run's own folders: an "
        << "earlier test left it behind.";
    ours_ = true;
  }
  void TearDown() override {
    if (ours_)
      RemoveObject();
  }

 private:
  bool ours_ = false;
};

TEST_F(ProcessTest, ForwarderStoresTheArgumentsAsTheyCame) {
  const struct {
    std::vector<std::string> arguments;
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
  block[0] = 252;
  CreateObject(block);
  const std::vector<std::string> commands[] = {
      {"a long first command"}, {"short"}, {"short"}, {"x"}};
  for (const auto& arguments : commands) {
    ASSERT_EQ(Forward(arguments).status, 0);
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

// The library's send of `text`, in a child process run as `user` (-1: as
// we are), and what it told.
TarvStatus SendInAChild(const char* text, int user = -1) {
  pid_t child = fork();
  if (child == 0) {
    if (user >= 0 && setuid(static_cast<uid_t>(user)) != 0)
      _exit(100);
    _exit(TarvSendCommand(text));
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

const std::string symlinkTarget =
    "/dev/shm/tarvcmd-test-target-" + std::to_string(getpid());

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
    EXPECT_EQ(forward.status, 0);
    EXPECT_EQ(forward.out + forward.err, "");
    EXPECT_EQ(ReadObject(), p.lands ? Expected(before, "a command") : before);
    EXPECT_EQ(ReadFile(symlinkTarget), target) << "the symlink was followed";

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
      if (++failed <= 3)
        ADD_FAILURE() << "forward " << i << ": status " << run.status << " "
                      << run.err;
    }
  }
  stop = true;
  receiver.join();
  struct stat status;
  ASSERT_EQ(fstat(fd, &status), 0);
  sizes.insert(status.st_size);
  close(fd);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(sizes, (std::set<off_t>{0, static_cast<off_t>(BlockSize)}));
}

// Eight forwarders storing at once while a reader looks every
// millisecond. They take turns: each advances the sequence from the one
// before it, no read finds a mix of two texts, none goes by between two
// looks on time, and the block stays well formed.
TEST_F(ProcessTest, EightForwardersAtOnceTakeTurns) {
  Bytes before = Pattern(BlockSize);
  before[0] = 0;
  CreateObject(before);
  const unsigned char* view = MapToRead();
  ASSERT_NE(view, nullptr);
  int failures = 0;
  StressTally tally = RunStress(
      view,
      [](int worker, int index) {
        std::string command = StressCommand(worker, index);
        size_t space = command.find(' ');
        Finished run =
            Forward({command.substr(0, space), command.substr(space + 1)});
        return run.status == 0 && run.out.empty() && run.err.empty();
      },
      &failures);
  munmap(const_cast<unsigned char*>(view), BlockSize);
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(tally.torn, 0);
  EXPECT_EQ(tally.missedOnTime, 0);
  EXPECT_EQ(ReadObject()[0],
            Advanced(before[0], StressForwarders * StressCommands))
      << "two forwards advanced from the same sequence";
  EXPECT_TRUE(WellFormed(ReadObject(), before[BlockSize - 1]));
}

// A script that waits for each forward, against a receiver that looks at
// the block 60 times a second: the spacing lets it see every one. A
// looker that looks every 0.2 ms stamps the stores, which come 25 ms apart
// at the least.
TEST_F(ProcessTest, ForwardsInARowAllReachAReceiverThatLooksEvery16ms) {
  CreateObject(Bytes(BlockSize, 0));
  const unsigned char* view = MapToRead();
  ASSERT_NE(view, nullptr);
  BlockWatcher receiver(view, std::chrono::milliseconds(16));
  BlockWatcher stamper(view, std::chrono::microseconds(200));
  std::vector<std::string> sent;
  for (int i = 0; i < 45; ++i) {
    sent.push_back("row " + std::to_string(i));
    ASSERT_EQ(Forward({"row", std::to_string(i)}).status, 0);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  EXPECT_TRUE(SawAllItCould(receiver, receiver.Stop(), sent, true));
  EXPECT_TRUE(SawAllItCould(stamper, stamper.Stop(), sent, true));
  EXPECT_GE(stamper.ShortestGap(), PromisedGap);
  EXPECT_GE(stamper.tellingGaps(), 45 / 2)
      << "the machine kept the stamper from looking on time";
  munmap(const_cast<unsigned char*>(view), BlockSize);
}

// Forwards started at the same moment take turns, however many: each
// advances the sequence from the one before it, and each command stays in
// the block long enough to be seen, 25 ms at the least. 400 of them take
// 10 s in all, twice LockWaitLimit, and wait for as long as the queue
// moves.
TEST_F(ProcessTest, ForwardsStartedAtOnceEachAdvanceTheSequence) {
  for (int forwards : {64, 400}) {
    SCOPED_TRACE(std::to_string(forwards) + " forwards");
    Bytes before = Pattern(BlockSize);
    before[0] = 200;
    CreateObject(before);
    const unsigned char* view = MapToRead();
    ASSERT_NE(view, nullptr);
    BlockWatcher receiver(view, std::chrono::milliseconds(1));
    BlockWatcher stamper(view, std::chrono::microseconds(200));
    // Each starts its forward once all are there, woken together.
    std::latch ready(forwards);
    std::atomic<int> failures{0};
    std::vector<std::thread> forwarders;
    std::vector<std::string> sent;
    for (int i = 0; i < forwards; ++i)
      sent.push_back("at once " + std::to_string(i));
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < forwards; ++i) {
      forwarders.emplace_back([&, i] {
        ready.arrive_and_wait();
        Finished run = Forward({"at once", std::to_string(i)}, -1, 60000);
        if (run.status != 0 || !run.out.empty() || !run.err.empty())
          ++failures;
      });
    }
    for (std::thread& forwarder : forwarders)
      forwarder.join();
    std::chrono::duration<double> took =
        std::chrono::steady_clock::now() - start;
    std::vector<std::string> seen = receiver.Stop();
    stamper.Stop();
    munmap(const_cast<unsigned char*>(view), BlockSize);
    printf(
        "%d forwards at once: all ended after %.2f s, %zu seen, %.2f ms "
        "apart at the least in %d telling gaps\n",
        forwards, took.count(), seen.size(),
        stamper.ShortestGap().count() / 1000.0, stamper.tellingGaps());
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(ReadObject()[0], Advanced(before[0], forwards))
        << "two forwards advanced from the same sequence";
    EXPECT_TRUE(SawAllItCould(receiver, seen, sent, false));
    EXPECT_GE(stamper.ShortestGap(), PromisedGap);
    EXPECT_GE(stamper.tellingGaps(), forwards / 2)
        << "the machine kept the stamper from looking on time";
    RemoveObject();
  }
}

// Another process of ours that takes the lock, stores nothing and never
// lets go, such as a receiver that hangs while it writes the block: a
// forward waits for it LockWaitLimit, then stores all the same.
TEST_F(ProcessTest, ForwarderPassesALockHeldForever) {
  Bytes before = Pattern(BlockSize);
  CreateObject(before);
  int holder = OpenObject(O_RDONLY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  auto start = std::chrono::steady_clock::now();
  Finished run = Forward({"past", "the", "lock"});
  auto took = std::chrono::steady_clock::now() - start;
  close(holder);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out + run.err, "");
  EXPECT_EQ(ReadObject(), Expected(before, "past the lock"));
  EXPECT_GE(took, std::chrono::milliseconds(LockWaitLimit));
  EXPECT_LT(took, std::chrono::milliseconds(LockWaitLimit + 2000));
}

// A holder that keeps storing, as a queue of forwards does, keeps a
// forward waiting past LockWaitLimit, for as long as it stores: this one
// advances the sequence every second for 7 s, then lets go, and only then
// does the forward store.
TEST_F(ProcessTest, ForwarderWaitsWhileTheHolderStores) {
  Bytes before = Pattern(BlockSize);
  CreateObject(before);
  int holder = OpenObject(O_RDWR);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  auto* block = static_cast<unsigned char*>(
      mmap(nullptr, BlockSize, PROT_READ | PROT_WRITE, MAP_SHARED, holder, 0));
  ASSERT_NE(block, MAP_FAILED);
  ChildProcess forward({tarvcmd, {"after", "the", "holder"}});
  Bytes held = before;
  auto start = std::chrono::steady_clock::now();
  for (int second = 1; second <= 7; ++second) {
    std::this_thread::sleep_until(start + std::chrono::seconds(second));
    ASSERT_EQ(Bytes(block, block + BlockSize), held)
        << "the forward stored while the lock was held, at " << second << " s";
    held[0] = block[0] = NextSequence(block[0]);
  }
  munmap(block, BlockSize);
  close(holder);
  Finished run = forward.Wait();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out + run.err, "");
  EXPECT_EQ(ReadObject(), Expected(held, "after the holder"));
}

// A receiver that takes each command at once lets more than 255 stores
// land in a slice of a waiter's wait: here 255 between every two looks,
// each taken, so that the sequence reads the same at every look while the
// queue moves. The waiter tells by the receiver's takes, and waits on
// until the lock is let go.
TEST_F(ProcessTest, ForwarderWaitsWhileAReceiverTakesEveryStoreAtOnce) {
  Bytes object(DeclaredObjectSize, 0);
  ReceiverRecord record;
  record.asks = AsksAcknowledgement | CountsTakes;
  record.processId = static_cast<uint32_t>(getpid());
  record.pace = MinimumPace;
  WriteReceiverRecord(object.data(), record);
  CreateObject(object);
  int holder = OpenObject(O_RDWR);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  // The receiver's sign, so that the forward takes it for running.
  int sign = OpenObject(O_RDWR);
  ASSERT_GE(sign, 0);
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_start = RecordOffset;
  lock.l_len = RecordSize;
  ASSERT_EQ(fcntl(sign, F_OFD_SETLK, &lock), 0);
  auto* view = static_cast<unsigned char*>(mmap(nullptr, DeclaredObjectSize,
                                                PROT_READ | PROT_WRITE,
                                                MAP_SHARED, holder, 0));
  ASSERT_NE(view, MAP_FAILED);
  ChildProcess forward({tarvcmd, {"after", "the", "burst"}});
  Bytes held(view, view + BlockSize);
  auto start = std::chrono::steady_clock::now();
  for (int second = 1; second <= 7; ++second) {
    std::this_thread::sleep_until(start + std::chrono::seconds(second));
    ASSERT_EQ(Bytes(view, view + BlockSize), held)
        << "the forward stored while the lock was held, at " << second << " s";
    for (int i = 0; i < 255; ++i) {
      SharedCommandBlock work;
      StoreCommand(view, "passed on", 9, &work);
      PublishTake(view, view[0]);
    }
    held.assign(view, view + BlockSize);
  }
  ASSERT_EQ(flock(holder, LOCK_UN), 0);
  Finished run = forward.Wait();
  munmap(view, DeclaredObjectSize);
  close(holder);
  close(sign);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out + run.err, "");
  Bytes after = ReadObject();
  after.resize(BlockSize);
  EXPECT_EQ(after, Expected(held, "after the burst"));
}

// A forward killed while it waits for the lock leaves nothing of its own
// that waits on, in its first slice, which it waits in the lock's queue
// itself, and in a later one, when it keeps its place otherwise: no
// process, and no place in the queue, so that the lock let go is free at
// once. The test takes in the forward's orphans, as a service manager
// does, to see them.
TEST_F(ProcessTest, ForwarderKilledWhileItWaitsLeavesNothingBehind) {
  for (int waited : {300, LockWaitSlice + 300}) {
    SCOPED_TRACE("killed after " + std::to_string(waited) + " ms");
    CreateObject(Pattern(BlockSize));
    int holder = OpenObject(O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    ChildProcess forward({tarvcmd, {"killed", "waiting"}});
    std::this_thread::sleep_for(std::chrono::milliseconds(waited));
    forward.Kill();
    forward.Wait();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    bool left = true;
    while (left && std::chrono::steady_clock::now() < deadline) {
      pid_t ended = waitpid(-1, nullptr, WNOHANG);
      left = !(ended < 0 && errno == ECHILD);
      if (ended == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    EXPECT_FALSE(left) << "a process of the killed forward lives on";
    close(holder);
    int probe = OpenObject(O_RDONLY);
    ASSERT_GE(probe, 0);
    EXPECT_EQ(flock(probe, LOCK_EX | LOCK_NB), 0)
        << "the killed forward took the lock let go";
    close(probe);
    EXPECT_EQ(ReadObject(), Pattern(BlockSize));
    RemoveObject();
  }
}

// Whether the view of the process `pid` is still mapped.
bool MapsTheObject(int pid) {
  FILE* maps = fopen(("/proc/" + std::to_string(pid) + "/maps").c_str(), "r");
  if (maps == nullptr)
    return false;
  bool found = false;
  char line[512];
  while (!found && fgets(line, sizeof line, maps) != nullptr)
    found = strstr(line, PosixSharedObjectName) != nullptr;
  fclose(maps);
  return found;
}

// The lock goes with the process that holds it, so one killed during its
// spacing holds up no one. The probe comes once the forward has stored and
// given back its view, when all it has left is the spacing. Only a probe
// and a kill within PromisedGap of the store can tell; a later one, on a
// busy machine, is made again with another forward.
TEST_F(ProcessTest, ForwarderKilledHoldingTheLockDoesNotHoldUpTheNext) {
  Bytes block = Pattern(BlockSize);
  CreateObject(block);
  const unsigned char* view = MapToRead();
  ASSERT_NE(view, nullptr);
  int probe = OpenObject(O_RDONLY);
  ASSERT_GE(probe, 0);
  using Clock = std::chrono::steady_clock;
  for (int attempt = 1;; ++attempt) {
    Clock::time_point landedAfter = Clock::now();  // the look before it
    ChildProcess first({tarvcmd, {"first"}});
    block = Expected(block, "first");
    auto deadline = Clock::now() + std::chrono::seconds(5);
    for (Clock::time_point look = Clock::now();; look = Clock::now()) {
      if (view[0] == block[0] || look > deadline)
        break;
      landedAfter = look;
    }
    ASSERT_EQ(view[0], block[0]) << "the first forward did not land";
    while (MapsTheObject(first.pid()) && Clock::now() < deadline)
      std::this_thread::yield();
    ASSERT_FALSE(MapsTheObject(first.pid()))
        << "the first forward kept its view after its store";
    bool held = flock(probe, LOCK_EX | LOCK_NB) != 0;
    first.Signal(SIGKILL);
    auto late = Clock::now() - landedAfter;
    int status = first.Wait().status;
    if (!held)
      flock(probe, LOCK_UN);
    if (late < PromisedGap) {
      EXPECT_TRUE(held)
          << "the first forward did not hold the lock through its spacing";
      EXPECT_EQ(status, -1);
      break;
    }
    printf("(the probe and the kill came %.1f ms after the store)\n",
           std::chrono::duration<double, std::milli>(late).count());
    ASSERT_LT(attempt, 10) << "the probe never came in time";
  }
  close(probe);
  auto start = Clock::now();
  Finished run = Forward({"second"});
  auto took = Clock::now() - start;
  munmap(const_cast<unsigned char*>(view), BlockSize);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadObject(), Expected(block, "second"));
  EXPECT_LT(took, std::chrono::milliseconds(LockWaitLimit / 2));
}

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
  const std::vector<std::string> commands[] = {
      {"open", "C:\\my notes.txt"}, {"again"}, {"again"}};
  std::string expected;
  for (const auto& arguments : commands) {
    ASSERT_EQ(Forward(arguments).status, 0);
    expected += Joined(arguments) + "\n";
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
  Bytes before = Pattern(BlockSize);
  CreateObject(before, 0600, Where::Folder);
  Finished run = RunToEnd({tarvlisten, {}});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("already exists"), std::string::npos) << run.err;
  EXPECT_EQ(ReadObject(), before);
}

// Output that cannot be written is a failure, said on stderr; a reader
// that goes away is not.
TEST_F(ProcessTest, ListenerEndsBadlyOnlyWhenOutputCannotBeWritten) {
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
    ForwardEach(&watcher, {{"signal", std::to_string(signal)}});
    watcher.Signal(signal);
    EXPECT_EQ(watcher.Wait().status, 0) << signal;
    EXPECT_EQ(ReadObject(), block_) << signal;
  }
}

TEST_F(WatchTest, EndsWhenTheObjectShrinksAway) {
  ChildProcess watcher({tarvlisten, {"--watch"}});
  ASSERT_TRUE(watcher.WaitFor("watching")) << watcher.seen().err;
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
  EXPECT_FALSE(ObjectExists());
}

// The library's receiver, in this process, against tarvcmd runs. Each
// forward comes once the one before is taken, so that what the receiver
// takes speaks of the library alone, however late the machine wakes it;
// the watchers' tests time the forwards.
TEST_F(ProcessTest, LibraryReceiverTakesFortyFiveForwardsInARow) {
  for (int32_t options : {0, static_cast<int32_t>(TarvUndeclared)}) {
    SCOPED_TRACE(options == 0 ? "declared" : "undeclared");
    TarvHandle receiver = 0;
    ASSERT_EQ(TarvCreateReceiverWith(&receiver, 0, options), TarvOk);
    struct stat status;
    ASSERT_EQ(stat(folderObjectPath.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(
        status.st_size,
        static_cast<off_t>(options == 0 ? ContextOffset + DefaultContextLength
                                        : BlockSize));
    constexpr int Forwards = 45;
    std::vector<std::string> taken;
    std::atomic<int> takes{0};
    int missed = 0;
    std::thread taker([&] {
      char text[BlockSize];
      int32_t lost = 0;
      while (taken.size() < Forwards &&
             TarvWaitForCommand(receiver, 5000, text, sizeof text, nullptr,
                                nullptr, &lost) == TarvOk) {
        taken.push_back(text);
        missed += lost;
        ++takes;
      }
    });
    std::vector<std::string> expected;
    for (int i = 0; i < Forwards; ++i) {
      expected.push_back("forward " + std::to_string(i));
      EXPECT_EQ(Forward({"forward", std::to_string(i)}).status, 0);
      auto deadline =
          std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (takes.load() <= i && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    taker.join();
    EXPECT_EQ(taken, expected);
    EXPECT_EQ(missed, 0);
    EXPECT_EQ(TarvClose(receiver), TarvOk);
    EXPECT_FALSE(ObjectExists());
  }
}

// The library's send against tarvlisten, which tells each command before
// the next is sent.
TEST_F(ProcessTest, LibrarySenderReachesTarvlisten) {
  ChildProcess listener({tarvlisten, {"--count", "3"}});
  ASSERT_TRUE(listener.WaitFor("listening on")) << listener.seen().err;
  std::string expected;
  for (const char* text : {"one", "open C:\\x y.txt", "one"}) {
    EXPECT_EQ(TarvSendCommand(text), TarvOk);
    expected += std::string(text) + "\n";
    ASSERT_TRUE(listener.WaitFor(expected)) << listener.seen().out;
  }
  Finished run = listener.Wait();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, expected);
}

// A second receiver, in another process, is refused and leaves the first
// one's object as it was.
TEST_F(ProcessTest, SecondLibraryReceiverIsRefusedAndTheFirstUntouched) {
  // The second starts before the first holds anything, and tries once the
  // first is there.
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  pid_t child = fork();
  if (child == 0) {
    char byte;
    close(go[1]);
    TarvHandle second = 0;
    _exit(read(go[0], &byte, 1) == 1 ? TarvCreateReceiver(&second) : 100);
  }
  close(go[0]);
  TarvHandle receiver = 0;
  ASSERT_EQ(TarvCreateReceiver(&receiver), TarvOk);
  ASSERT_EQ(Forward({"kept"}).status, 0);
  Bytes before = ReadObject();
  ASSERT_EQ(write(go[1], "g", 1), 1);
  close(go[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), TarvExists);
  EXPECT_EQ(ReadObject(), before);
  char text[20];
  EXPECT_EQ(
      TarvTakeCommand(receiver, text, sizeof text, nullptr, nullptr, nullptr),
      TarvOk);
  EXPECT_STREQ(text, "kept");
  EXPECT_EQ(TarvClose(receiver), TarvOk);
}

// A watched object that shrinks, or whose name goes, ends a wait with a
// status, and the process lives on.
TEST_F(ProcessTest, LibraryWatchEndsWhenTheObjectShrinksOrGoes) {
  const struct {
    const char* what;
    void (*lose)();
  } cases[] = {
      {"shrinks", [] { ASSERT_EQ(truncate(PathOf(plantAt).c_str(), 0), 0); }},
      {"goes away", [] { ASSERT_EQ(unlink(PathOf(plantAt).c_str()), 0); }},
  };
  for (const auto& c : cases) {
    CreateObject(Pattern(BlockSize));
    TarvHandle watch = 0;
    ASSERT_EQ(TarvWatchReceiver(&watch), TarvOk) << c.what;
    std::thread loser([&c] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      c.lose();
    });
    char text[BlockSize];
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(TarvWaitForCommand(watch, 10000, text, sizeof text, nullptr,
                                 nullptr, nullptr),
              TarvObjectLost)
        << c.what;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5))
        << c.what;
    loser.join();
    EXPECT_EQ(TarvClose(watch), TarvOk) << c.what;
    RemoveObject();
  }
}

// How a child that runs `body` and exits with what it returns ended: its
// status, or 1000 + the signal that killed it.
template <typename Body>
int ChildEnding(Body body) {
  pid_t child = fork();
  if (child == 0) {
    alarm(20);
    _exit(body());
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child)
    return -1;
  return WIFSIGNALED(status) ? 1000 + WTERMSIG(status) : WEXITSTATUS(status);
}

constexpr int KilledByBus = 1000 + SIGBUS;

// A peer of the same user truncates a library receiver's object: the
// receiver's takes and waits say so, and its process lives on.
TEST_F(ProcessTest, LibraryReceiverLivesThroughAPeerThatShrinksItsObject) {
  int shrunk[2];
  ASSERT_EQ(pipe(shrunk), 0);
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::thread peer([&] {
    char byte;
    if (read(go[0], &byte, 1) == 1) {
      EXPECT_EQ(Forward({"before"}).status, 0);
      EXPECT_EQ(truncate(folderObjectPath.c_str(), 0), 0);
    }
    EXPECT_EQ(write(shrunk[1], "s", 1), 1);
  });
  int ending = ChildEnding([&] {
    TarvHandle receiver = 0;
    bool created = TarvCreateReceiver(&receiver) == TarvOk;
    if (write(go[1], "g", 1) != 1 || !created)
      return 10;
    char byte;
    if (read(shrunk[0], &byte, 1) != 1)
      return 11;
    char text[BlockSize];
    if (TarvTakeCommand(receiver, text, sizeof text, nullptr, nullptr,
                        nullptr) != TarvObjectLost)
      return 12;
    if (TarvWaitForCommand(receiver, 50, text, sizeof text, nullptr, nullptr,
                           nullptr) != TarvObjectLost)
      return 13;
    return TarvClose(receiver) == TarvOk ? 0 : 14;
  });
  peer.join();
  for (int end : {shrunk[0], shrunk[1], go[0], go[1]})
    close(end);
  EXPECT_EQ(ending, 0) << (ending == KilledByBus ? "killed by SIGBUS" : "");
  EXPECT_FALSE(ObjectExists());
}

// The first receiver's object is removed by hand, as one left behind
// would be, and a second receiver makes a new one: the first one's close
// leaves the new one where it is.
TEST_F(ProcessTest, LibraryReceiverClosesOnlyItsOwnObject) {
  TarvHandle first = 0;
  ASSERT_EQ(TarvCreateReceiver(&first), TarvOk);
  ASSERT_EQ(unlink(folderObjectPath.c_str()), 0);
  ChildProcess second({tarvlisten, {"--count", "1"}});
  ASSERT_TRUE(second.WaitFor("listening on")) << second.seen().err;
  EXPECT_EQ(TarvClose(first), TarvOk);
  EXPECT_TRUE(ObjectExists()) << "the first receiver removed the second's";
  ASSERT_EQ(Forward({"to", "the", "second"}).status, 0);
  Finished run = second.Wait();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "to the second\n");
}

// The host's own faults reach its handler while a watch is open, and its
// handler is in place after the watch, whether it came before the watch
// or during it.
TEST_F(ProcessTest, LibraryWatchLeavesTheHostItsSigbusHandler) {
  CreateObject(Pattern(BlockSize));
  for (bool during : {false, true}) {
    SCOPED_TRACE(during ? "put in during the watch" : "put in before it");
    int ending = ChildEnding([during] {
      hostPage = HostFaultPage();
      if (hostPage == nullptr)
        return 10;
      if (!during)
        PutHostHandlerIn();
      TarvHandle watch = 0;
      if (TarvWatchReceiver(&watch) != TarvOk)
        return 11;
      if (during)
        PutHostHandlerIn();
      volatile char* page = hostPage;
      page[1] = 'h';
      if (hostFaults != 1 || page[1] != 'h')
        return 12;
      if (TarvClose(watch) != TarvOk)
        return 13;
      return HostHandlerInPlace() ? 0 : 14;
    });
    EXPECT_EQ(ending, 0);
  }
}

// The object shrinks while a send waits for the lock, so that its store
// goes into private pages: that is no send done.
TEST_F(ProcessTest, LibrarySendIntoAnObjectThatShrankIsNotDone) {
  CreateObject(Pattern(BlockSize));
  int holder = OpenObject(O_RDWR);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  std::thread shrinker([holder] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(ftruncate(holder, 0), 0);
    flock(holder, LOCK_UN);
  });
  int ending = ChildEnding([] { return TarvSendCommand("into nothing"); });
  shrinker.join();
  close(holder);
  EXPECT_EQ(ending, TarvObjectLost)
      << (ending == KilledByBus ? "killed by SIGBUS" : TarvStatusText(ending));
  EXPECT_EQ(ReadObject().size(), 0u) << "the send grew the object";
}

// A send that waits for its turn holds up no other call of the process,
// and a watch and a send go together.
TEST_F(ProcessTest, LibrarySendWaitingForItsTurnHoldsUpNoOtherCall) {
  // Where a receiver would make its own.
  CreateObject(Pattern(BlockSize), 0600, Where::Folder);
  int holder = OpenObject(O_RDONLY, Where::Folder);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  TarvHandle watch = 0, closing = 0;
  ASSERT_EQ(TarvWatchReceiver(&watch), TarvOk);
  TarvStatus sent = -1;
  std::thread sender([&] { sent = TarvSendCommand("in turn"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  using Clock = std::chrono::steady_clock;
  const struct {
    const char* what;
    std::function<TarvStatus()> call;
    TarvStatus status;
  } calls[] = {
      {"a create",
       [] {
         TarvHandle receiver = 0;
         return TarvCreateReceiver(&receiver);
       },
       TarvExists},
      {"a check",
       [] {
         char words[4096];
         return TarvCheckReceiver(words, sizeof words, nullptr);
       },
       TarvOk},
      {"a take",
       [&] {
         char text[16];
         return TarvTakeCommand(watch, text, sizeof text, nullptr, nullptr,
                                nullptr);
       },
       TarvNothingNew},
      {"a close", [&] { return TarvClose(watch); }, TarvOk},
      {"a watch", [&] { return TarvWatchReceiver(&closing); }, TarvOk},
  };
  for (const auto& c : calls) {
    auto start = Clock::now();
    EXPECT_EQ(c.call(), c.status) << c.what;
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(50)) << c.what;
  }
  flock(holder, LOCK_UN);
  close(holder);
  sender.join();
  EXPECT_EQ(sent, TarvOk);
  char text[16];
  EXPECT_EQ(TarvWaitForCommand(closing, 1000, text, sizeof text, nullptr,
                               nullptr, nullptr),
            TarvOk);
  EXPECT_STREQ(text, "in turn");
  EXPECT_EQ(TarvClose(closing), TarvOk);
}

// Starts `forwards` forwarders at the same moment, each with a text of its
// own, and waits for them all; gives the texts, and counts those that did
// not end well.
std::vector<std::string> ForwardAtOnce(int forwards, std::atomic<int>* failed) {
  std::atomic<int> waiting{forwards};
  std::vector<std::thread> forwarders;
  std::vector<std::string> sent;
  for (int i = 0; i < forwards; ++i) {
    sent.push_back("at once " + std::to_string(i));
    forwarders.emplace_back([&, i] {
      --waiting;
      while (waiting.load() > 0)
        std::this_thread::yield();
      Finished run = Forward({"at once", std::to_string(i)}, -1, 60000);
      if (run.status != 0 || !run.out.empty() || !run.err.empty())
        ++*failed;
    });
  }
  for (std::thread& forwarder : forwarders)
    forwarder.join();
  return sent;
}

// A receiver that declares itself takes every command of a burst of any
// size, once each, however slowly it takes them while its pace covers
// that: each forward holds the lock until its command is taken.
TEST_F(ProcessTest, DeclaredReceiverTakesEveryCommandOfABurstOnce) {
  const struct {
    int forwards;
    std::chrono::milliseconds every;
  } cases[] = {
      {400, std::chrono::milliseconds(0)},
      {30, std::chrono::milliseconds(100)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.forwards) + " forwards, taken every " +
                 std::to_string(c.every.count()) + " ms");
    constexpr int Pace = 1000;
    TarvHandle receiver = 0;
    ASSERT_EQ(TarvCreateReceiverWith(&receiver, Pace, 0), TarvOk);
    Taker taker(receiver, static_cast<size_t>(c.forwards),
                std::chrono::milliseconds(Pace), c.every);
    std::atomic<int> failed{0};
    auto start = std::chrono::steady_clock::now();
    std::vector<std::string> sent = ForwardAtOnce(c.forwards, &failed);
    std::chrono::duration<double> took =
        std::chrono::steady_clock::now() - start;
    std::vector<std::string> taken = taker.Taken();
    printf("%d forwards at once into a declared receiver: %.2f s, %zu taken\n",
           c.forwards, took.count(), taken.size());
    EXPECT_EQ(failed.load(), 0);
    ExpectTookEachOnce(taker, taken, sent);
    EXPECT_EQ(TarvClose(receiver), TarvOk);
  }
}

// The `tarvlisten` receiver started by `start`, once it is listening.
void StartListening(std::unique_ptr<ChildProcess>* listener) {
  listener->reset(new ChildProcess({tarvlisten, {}}));
  ASSERT_TRUE((*listener)->WaitFor("listening on")) << (*listener)->seen().err;
}

// A receiver killed without closing leaves its object behind, which the
// check tells of and which the next receiver takes over at once.
TEST_F(ProcessTest, KilledReceiverIsReplacedAtOnce) {
  std::unique_ptr<ChildProcess> first;
  StartListening(&first);
  int pid = first->pid();
  first->Signal(SIGKILL);
  first->Wait();
  ASSERT_TRUE(ObjectExists());
  Finished check = Check();
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.out.find("left by a receiver that no longer runs (process " +
                           std::to_string(pid) + ")"),
            std::string::npos)
      << check.out;
  // tarvcmd stores nothing for it.
  Bytes left = ReadObject();
  EXPECT_EQ(Forward({"for", "nobody"}).status, 0);
  EXPECT_EQ(ReadObject(), left);
  auto start = std::chrono::steady_clock::now();
  std::unique_ptr<ChildProcess> second;
  StartListening(&second);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(Forward({"for", "the", "next"}).status, 0);
  EXPECT_TRUE(second->WaitFor("for the next\n")) << second->seen().out;
  EXPECT_EQ(Check().status, 0);
  second->Signal(SIGTERM);
  EXPECT_EQ(second->Wait().status, 0);
  EXPECT_FALSE(ObjectExists());
}

// Two receivers race for the object of one killed: one takes it over,
// the other is refused, and the object is the winner's.
TEST_F(ProcessTest, ReceiversRacingForALeftObjectNeverBothWin) {
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    std::unique_ptr<ChildProcess> killed;
    StartListening(&killed);
    killed->Signal(SIGKILL);
    killed->Wait();
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    pid_t racers[2];
    for (pid_t& racer : racers) {
      racer = fork();
      if (racer == 0) {
        char byte;
        close(go[1]);
        if (read(go[0], &byte, 1) != 0)
          _exit(100);
        TarvHandle receiver = 0;
        TarvStatus status = TarvCreateReceiver(&receiver);
        if (status != TarvOk)
          _exit(status);
        char text[32];
        status = TarvWaitForCommand(receiver, 10000, text, sizeof text, nullptr,
                                    nullptr, nullptr);
        _exit(status == TarvOk && strcmp(text, "won") == 0 &&
                      TarvClose(receiver) == TarvOk
                  ? 0
                  : 101);
      }
    }
    close(go[0]);
    close(go[1]);  // both go at once
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(ObjectExists());
    EXPECT_EQ(Forward({"won"}).status, 0);
    std::multiset<int> endings;
    for (pid_t racer : racers) {
      int status = 0;
      ASSERT_EQ(waitpid(racer, &status, 0), racer);
      endings.insert(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    EXPECT_EQ(endings, (std::multiset<int>{0, TarvExists}));
    EXPECT_FALSE(ObjectExists());
    RemoveObject();
  }
}

// A receiver that hangs, stopped here, holds each forward for its pace,
// and no longer.
TEST_F(ProcessTest, ForwardToAHungReceiverWaitsItsPaceAndGoesOn) {
  constexpr int Pace = 300;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t receiver = fork();
  if (receiver == 0) {
    TarvHandle handle = 0;
    if (TarvCreateReceiverWith(&handle, Pace, 0) != TarvOk)
      _exit(1);
    if (write(ready[1], "r", 1) != 1)
      _exit(2);
    for (;;) {
      char text[32];
      TarvWaitForCommand(handle, 10000, text, sizeof text, nullptr, nullptr,
                         nullptr);
    }
  }
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  close(ready[1]);
  kill(receiver, SIGSTOP);
  auto start = std::chrono::steady_clock::now();
  Finished run = Forward({"to", "a", "hung", "receiver"});
  auto took = std::chrono::steady_clock::now() - start;
  kill(receiver, SIGKILL);
  waitpid(receiver, nullptr, 0);
  EXPECT_EQ(run.status, 0);
  EXPECT_GE(took, std::chrono::milliseconds(Pace));
  EXPECT_LT(took, std::chrono::milliseconds(Pace + 700));
  Bytes block = ReadObject();
  EXPECT_STREQ(reinterpret_cast<const char*>(&block[1]), "to a hung receiver");
}

// The single-instance pattern, at the first instance's start: a second
// instance hands its command over as soon as the first's object exists,
// trying again until it is told TarvOk. However its store fell against
// the first's start (before the record, while it is written or after),
// the first takes it.
TEST_F(ProcessTest, CommandSentAsTheReceiverStartsIsTaken) {
  constexpr int Rounds = 300;
  int lost = 0;
  for (int round = 0; round < Rounds; ++round) {
    pid_t first = fork();
    if (first == 0) {
      alarm(20);
      TarvHandle receiver = 0;
      if (TarvCreateReceiver(&receiver) != TarvOk)
        _exit(100);
      char text[32];
      TarvStatus status = TarvWaitForCommand(receiver, 3000, text, sizeof text,
                                             nullptr, nullptr, nullptr);
      TarvClose(receiver);
      _exit(status == TarvOk && strcmp(text, "second") == 0 ? 0 : 101);
    }
    pid_t second = fork();
    if (second == 0) {
      alarm(20);
      while (TarvSendCommand("second") != TarvOk) {
      }
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(second, &status, 0), second);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << round;
    ASSERT_EQ(waitpid(first, &status, 0), first);
    ASSERT_TRUE(WIFEXITED(status)) << round;
    ASSERT_NE(WEXITSTATUS(status), 100) << round;
    lost += WEXITSTATUS(status) != 0;
    ASSERT_FALSE(ObjectExists()) << round;
  }
  EXPECT_EQ(lost, 0) << "of " << Rounds;
}

// The single-instance pattern, as the application closes and is started
// again at once: the next instance tries to be the receiver; refused, it
// hands its command over, and told that the receiver is gone, it tries
// again. Each round, the command is taken by the one before or the next
// becomes the receiver: none is lost, and no round ends with neither.
TEST_F(ProcessTest, InstanceStartedAsTheReceiverClosesLosesNothing) {
  constexpr int Rounds = 200;
  enum : int { Closed = 0, TookIt = 10, BecameReceiver = 20, HandedOver = 30 };
  std::multiset<std::pair<int, int>> endings;
  for (int round = 0; round < Rounds; ++round) {
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    pid_t first = fork();
    if (first == 0) {
      alarm(20);
      close(go[1]);
      TarvHandle receiver = 0;
      if (TarvCreateReceiverWith(&receiver, MinimumPace, 0) != TarvOk)
        _exit(100);
      char byte = 'r';
      if (write(ready[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 0)
        _exit(101);
      char text[32];
      bool took = TarvTakeCommand(receiver, text, sizeof text, nullptr, nullptr,
                                  nullptr) == TarvOk &&
                  strcmp(text, "second") == 0;
      _exit(TarvClose(receiver) != TarvOk ? 102 : took ? TookIt : Closed);
    }
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    pid_t second = fork();
    if (second == 0) {
      alarm(20);
      close(go[1]);
      if (read(go[0], &byte, 1) != 0)
        _exit(101);
      for (;;) {
        TarvHandle receiver = 0;
        TarvStatus status = TarvCreateReceiver(&receiver);
        if (status == TarvOk)
          _exit(TarvClose(receiver) == TarvOk ? BecameReceiver : 102);
        if (status != TarvExists)
          _exit(status);
        status = TarvSendCommand("second");
        if (status == TarvOk)
          _exit(HandedOver);
        if (status != TarvReceiverGone && status != TarvNoReceiver)
          _exit(status);
      }
    }
    close(ready[0]);
    close(ready[1]);
    close(go[0]);
    close(go[1]);  // both go at once
    int firstStatus = 0, secondStatus = 0;
    ASSERT_EQ(waitpid(first, &firstStatus, 0), first);
    ASSERT_EQ(waitpid(second, &secondStatus, 0), second);
    ASSERT_TRUE(WIFEXITED(firstStatus) && WIFEXITED(secondStatus)) << round;
    endings.insert({WEXITSTATUS(firstStatus), WEXITSTATUS(secondStatus)});
    ASSERT_FALSE(ObjectExists()) << round;
  }
  int good = 0;
  for (const auto& [one, next] : endings) {
    good += (one == TookIt && next == HandedOver) ||
            (one == Closed && next == BecameReceiver);
    if (!(one == TookIt && next == HandedOver) &&
        !(one == Closed && next == BecameReceiver))
      ADD_FAILURE() << "the one before ended with " << one << ", the next with "
                    << next;
  }
  printf("%zu rounds: %zu handed over, %zu became the receiver\n",
         endings.size(), endings.count({TookIt, HandedOver}),
         endings.count({Closed, BecameReceiver}));
  EXPECT_EQ(good, Rounds);
}

// A receiver started while the one before closes, whose record says
// process 0 but whose sign is still held, waits for the close to end (here
// the test's, 50 ms on, well inside CloseWaitLimit) and then makes its
// object anew.
TEST_F(ProcessTest, ReceiverStartedWhileTheOneBeforeClosesWaitsForIt) {
  Bytes object(DeclaredObjectSize, 0);
  ReceiverRecord record;
  record.asks = AsksWake;
  record.processId = 0;
  record.pace = MinimumPace;
  WriteReceiverRecord(object.data(), record);
  CreateObject(object, 0600, Where::Folder);
  int sign = OpenObject(O_RDWR, Where::Folder);
  ASSERT_GE(sign, 0);
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_start = RecordOffset;
  lock.l_len = RecordSize;
  ASSERT_EQ(fcntl(sign, F_OFD_SETLK, &lock), 0);
  int result[2];
  ASSERT_EQ(pipe(result), 0);
  pid_t next = fork();
  if (next == 0) {
    alarm(20);
    TarvHandle receiver = 0;
    TarvStatus status = TarvCreateReceiver(&receiver);
    if (write(result[1], &status, sizeof status) != sizeof status)
      _exit(1);
    char text[32];
    status = TarvWaitForCommand(receiver, 5000, text, sizeof text, nullptr,
                                nullptr, nullptr);
    TarvClose(receiver);
    _exit(status == TarvOk && strcmp(text, "to the next") == 0 ? 0 : 2);
  }
  close(result[1]);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // As a receiver's close does: the name alone, which the next one may
  // take again at once.
  unlink(folderObjectPath.c_str());
  close(sign);
  TarvStatus status = -1;
  ASSERT_EQ(read(result[0], &status, sizeof status),
            static_cast<ssize_t>(sizeof status));
  close(result[0]);
  EXPECT_EQ(status, TarvOk);
  EXPECT_EQ(SendInAChild("to the next"), TarvOk);
  int ending = 0;
  ASSERT_EQ(waitpid(next, &ending, 0), next);
  EXPECT_TRUE(WIFEXITED(ending) && WEXITSTATUS(ending) == 0);
}

// Makes the object hold `object`, and holds its receiver's sign, as a
// receiver that runs does: the descriptor that holds it, or -1.
int PlantWithSign(const Bytes& object) {
  CreateObject(object);
  int sign = OpenObject(O_RDWR);
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_start = RecordOffset;
  lock.l_len = RecordSize;
  if (sign >= 0 && fcntl(sign, F_OFD_SETLK, &lock) != 0) {
    close(sign);
    return -1;
  }
  return sign;
}

// Records that no receiver of ours wrote, planted with the sign held by
// the test: whatever they ask, a forward lands and ends well, and waits
// no longer than the longest pace.
TEST_F(ProcessTest, ForwarderBoundsWhatAnyRecordAsks) {
  const struct {
    const char* what;
    uint32_t version, asks, processId, pace;
    bool waits;  // for a take that never comes
    bool lands = true;
    unsigned char sequence = 0;  // the block's, before the store
  } cases[] = {
      {"a pace far too long", 1, 0xFFFFFFFF, 1, 0xFFFFFFFF, true},
      {"no pace", 1, AsksAcknowledgement, 1, 0, true},
      // A receiver that closed, which nobody takes a command for.
      {"process 0", 1, AsksAcknowledgement, 0, 2000, false, false},
      {"another version", 7, AsksAcknowledgement, 1, 2000, false},
      // Taken reads as the command's own, left from 255 stores before; the
      // receiver counts its takes, and Takes has not moved.
      {"a Taken left from before", 1, AsksAcknowledgement | CountsTakes, 1,
       MinimumPace, true, true, 199},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes object(DeclaredObjectSize, 0);
    object[0] = c.sequence;
    memcpy(&object[RecordOffset], "TarvRecv", 8);
    auto put = [&](size_t at, uint32_t value) {
      memcpy(&object[at], &value, sizeof value);
    };
    put(VersionAt, c.version);
    put(AsksAt, c.asks);
    put(ProcessIdAt, c.processId);
    put(PaceAt, c.pace);
    put(TakenAt, 200);
    int sign = PlantWithSign(object);
    ASSERT_GE(sign, 0);
    auto start = std::chrono::steady_clock::now();
    Finished run = Forward({"lands"});
    auto took = std::chrono::steady_clock::now() - start;
    close(sign);
    EXPECT_EQ(run.status, 0);
    Bytes after = ReadObject();
    EXPECT_STREQ(reinterpret_cast<const char*>(&after[1]),
                 c.lands ? "lands" : "");
    EXPECT_TRUE(std::equal(object.begin() + BlockSize, object.end(),
                           after.begin() + BlockSize))
        << "the forward wrote past the block";
    EXPECT_LT(took, std::chrono::milliseconds(MaximumPace + 500));
    if (c.waits) {
      EXPECT_GE(took, std::chrono::milliseconds(MinimumPace));
    } else {
      EXPECT_LT(took, std::chrono::milliseconds(500));
    }
    RemoveObject();
  }
}

// A launch of `program` as `user` (-1: as we are) whose XDG_RUNTIME_DIR is
// `folder`, or unset when that is null.
Launch WithFolder(const std::string& program,
                  std::vector<std::string> arguments, const char* folder,
                  int user = -1) {
  Launch launch{user < 0
                    ? program
                    : (program == tarvcmd ? tarvcmdForAll : tarvlistenForAll),
                std::move(arguments)};
  launch.user = user;
  launch.ownEnvironment = true;
  if (folder != nullptr)
    launch.environment = {std::string("XDG_RUNTIME_DIR=") + folder};
  return launch;
}

// The names in `folder`, to see that nothing was written there.
std::set<std::string> Entries(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* entries = opendir(folder.c_str())) {
    while (struct dirent* entry = readdir(entries))
      names.insert(entry->d_name);
    closedir(entries);
  }
  return names;
}

// A user id that no account has, to run as another user; -1 unless we
// are root, who alone may switch to it.
int UnusedUser() {
  if (geteuid() != 0)
    return -1;
  for (int user = 54321; user < 60000; ++user) {
    if (getpwuid(static_cast<uid_t>(user)) == nullptr)
      return user;
  }
  return -1;
}

// A folder in this run's own /dev/shm for `user`, mode 0700.
std::string MakeFolder(const std::string& name, int user) {
  std::string folder = "/dev/shm/" + name;
  EXPECT_EQ(mkdir(folder.c_str(), 0700), 0) << folder;
  gid_t group = user == static_cast<int>(geteuid()) ? getegid()
                                                    : static_cast<gid_t>(user);
  EXPECT_EQ(chown(folder.c_str(), static_cast<uid_t>(user), group), 0);
  return folder;
}

// A symlink /dev/shm/link to the run's own runtime folder, which must stay
// as it was: `value`, the link named with or without a slash, or null.
const char* LinkToOwnFolder(std::string* kept, const char* value) {
  *kept = PrivateRuntimeFolder();
  return symlink(PrivateRuntimeFolder(), "/dev/shm/link") == 0 ? value
                                                              : nullptr;
}

// Every runtime folder that the rule must refuse, with the user's standard
// folder missing too: a receiver makes its object under the shared name
// instead and writes nothing in the folder, a forward reaches it there,
// and the check tells why. An object planted in the folder beforehand is
// never written.
TEST_F(ProcessTest, EachBadRuntimeFolderIsRefused) {
  ASSERT_FALSE(Exists(StandardRuntimeFolders + std::to_string(geteuid())));
  static const std::string tooLong = "/" + std::string(5000, 'x');
  const struct {
    const char* what;
    // Makes the folder; gives XDG_RUNTIME_DIR's value and the folder that
    // must stay as it was, or null when it cannot be had here.
    const char* (*make)(std::string* kept);
    std::string words;
  } cases[] = {
      {"missing", [](std::string*) { return "/dev/shm/none"; },
       "XDG_RUNTIME_DIR (/dev/shm/none) does not exist"},
      {"relative", [](std::string*) { return "dev/shm/runtime"; },
       "XDG_RUNTIME_DIR (dev/shm/runtime) is not an absolute path"},
      {"a symlink to the run's own folder",
       [](std::string* kept) { return LinkToOwnFolder(kept, "/dev/shm/link"); },
       "XDG_RUNTIME_DIR (/dev/shm/link) is a symlink"},
      {"a symlink, with a slash after it",
       [](std::string* kept) { return LinkToOwnFolder(kept, "/dev/shm/link/"); },
       "XDG_RUNTIME_DIR (/dev/shm/link/) is a symlink"},
      {"another user's",
       [](std::string* kept) {
         if (UnusedUser() < 0)
           return static_cast<const char*>(nullptr);
         *kept = MakeFolder("theirs", UnusedUser());
         return "/dev/shm/theirs";
       },
       "XDG_RUNTIME_DIR (/dev/shm/theirs) is not the user's: it is owned by "},
      {"mode 0755",
       [](std::string* kept) {
         *kept = MakeFolder("open", static_cast<int>(geteuid()));
         return chmod(kept->c_str(), 0755) == 0 ? "/dev/shm/open" : nullptr;
       },
       "XDG_RUNTIME_DIR (/dev/shm/open) is open to group or others (mode "
       "0755"},
      {"a file",
       [](std::string*) {
         int fd = open("/dev/shm/file", O_WRONLY | O_CREAT, 0600);
         if (fd >= 0)
           close(fd);
         return fd >= 0 ? "/dev/shm/file" : nullptr;
       },
       "XDG_RUNTIME_DIR (/dev/shm/file) is not a directory"},
      {"a path too long", [](std::string*) { return tooLong.c_str(); },
       "XDG_RUNTIME_DIR is too long a path (5001 bytes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string kept;
    const char* folder = c.make(&kept);
    if (folder == nullptr) {
      printf("(%s: cannot be had here)\n", c.what);
      continue;
    }
    std::string planted = kept + "/" + SharedObjectName;
    Bytes before = Pattern(BlockSize);
    if (!kept.empty()) {
      int fd = open(planted.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
      ASSERT_GE(fd, 0) << planted;
      ASSERT_EQ(write(fd, before.data(), before.size()),
                static_cast<ssize_t>(before.size()));
      close(fd);
    }
    std::set<std::string> entries = Entries(kept);

    Finished forward = RunToEnd(WithFolder(tarvcmd, {"not", "here"}, folder));
    EXPECT_EQ(forward.status, 0);
    EXPECT_EQ(forward.out + forward.err, "");
    Finished check = RunToEnd(WithFolder(tarvlisten, {"--check"}, folder));
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.out.find(c.words), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("as there is no runtime folder"),
              std::string::npos)
        << check.out;

    ChildProcess listener(WithFolder(tarvlisten, {"--count", "1"}, folder));
    ASSERT_TRUE(listener.WaitFor("listening on /TarvSharedValue;"))
        << listener.seen().err;
    EXPECT_EQ(
        RunToEnd(WithFolder(tarvcmd, {"to", "the", "shared", "name"}, folder))
            .status,
        0);
    Finished listened = listener.Wait();
    EXPECT_EQ(listened.out, "to the shared name\n");
    EXPECT_FALSE(Exists(objectPath));
    EXPECT_EQ(Entries(kept), entries) << "the folder was written to";
    if (!kept.empty()) {
      EXPECT_EQ(ReadFile(planted), before) << "the object there was written";
      unlink(planted.c_str());
    }
    for (const char* made : {"/dev/shm/link", "/dev/shm/file"})
      unlink(made);
    for (const char* made : {"/dev/shm/theirs", "/dev/shm/open"})
      rmdir(made);
  }
}

// A receiver that finds no runtime folder, as one of the last release
// does, makes its object under the shared name, where a forward that has
// a folder still reaches it, looking in the folder first.
TEST_F(ProcessTest, ReceiverUnderTheSharedNameIsStillReached) {
  ChildProcess listener(WithFolder(tarvlisten, {"--count", "2"}, nullptr));
  ASSERT_TRUE(listener.WaitFor("listening on /TarvSharedValue;"))
      << listener.seen().err;
  Finished check = Check();
  EXPECT_EQ(check.status, 0);
  EXPECT_NE(check.out.find("Yes: tarvcmd can forward to /TarvSharedValue now"),
            std::string::npos)
      << check.out;
  EXPECT_NE(check.out.find("and with nothing there, /TarvSharedValue"),
            std::string::npos)
      << check.out;
  ASSERT_EQ(Forward({"from", "tarvcmd"}).status, 0);
  ASSERT_TRUE(listener.WaitFor("from tarvcmd\n")) << listener.seen().out;
  EXPECT_EQ(SendInAChild("from the library"), TarvOk);
  Finished run = listener.Wait();
  EXPECT_EQ(run.out, "from tarvcmd\nfrom the library\n");
  EXPECT_FALSE(ObjectExists());
}

// With XDG_RUNTIME_DIR unset, the user's folder under /run/user serves.
TEST_F(ProcessTest, StandardRuntimeFolderServesWhenTheVariableIsUnset) {
  if (!PrivateRunUser()) {
    printf("(no /run here, so no /run/user of this run's own)\n");
    return;
  }
  std::string folder = StandardRuntimeFolders + std::to_string(geteuid());
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0) << folder;
  std::string path = folder + "/" + SharedObjectName;
  ChildProcess listener(WithFolder(tarvlisten, {"--count", "1"}, nullptr));
  EXPECT_TRUE(listener.WaitFor("listening on " + path + ";"))
      << listener.seen().err;
  EXPECT_TRUE(Exists(path));
  EXPECT_EQ(RunToEnd(WithFolder(tarvcmd, {"unset"}, nullptr)).status, 0);
  EXPECT_EQ(listener.Wait().out, "unset\n");
  EXPECT_FALSE(Exists(path));
  EXPECT_FALSE(ObjectExists());
  rmdir(folder.c_str());
}

// Another user has taken the shared name first. That stops no receiver
// that has a runtime folder, the library's or tarvlisten, and its object
// stays as it was; the check says that the name is held, and that the
// user's own receiver is not stopped by it.
TEST_F(ProcessTest, AnotherUsersSharedNameStopsNoReceiverWithAFolder) {
  int other = UnusedUser();
  if (other < 0) {
    printf("(not root: no other user to be here)\n");
    return;
  }
  Bytes theirs = Pattern(4096);
  CreateObject(theirs, 0600, Where::Shared);
  ASSERT_EQ(chown(objectPath.c_str(), static_cast<uid_t>(other),
                  static_cast<gid_t>(other)),
            0);
  Finished check = Check();
  EXPECT_EQ(check.status, 1);
  for (const std::string& words :
       {"Another user, " + std::to_string(other) +
            ", holds the name /TarvSharedValue, which all users share.",
        std::string("It does not stop your own receiver, which makes its "
                    "object in your runtime folder, ") +
            PrivateRuntimeFolder()})
    EXPECT_NE(check.out.find(words), std::string::npos) << check.out;

  // A third user, without a folder, may not even open it; the check tells
  // whose it is all the same, and that it stops that user's receiver.
  ASSERT_GE(Nobody(), 0);
  ASSERT_EQ(chown(objectPath.c_str(), static_cast<uid_t>(Nobody()),
                  static_cast<gid_t>(-1)),
            0);
  check = Check(other);
  EXPECT_EQ(check.status, 1);
  for (const std::string& words :
       {std::string("permission denied"),
        std::string("Another user, nobody, holds the name /TarvSharedValue"),
        std::string("Your own receiver cannot start while it does"),
        std::string("as there is no runtime folder")})
    EXPECT_NE(check.out.find(words), std::string::npos) << check.out;

  ChildProcess listener({tarvlisten, {"--count", "1"}});
  ASSERT_TRUE(listener.WaitFor("listening on " + folderObjectPath))
      << listener.seen().err;
  ASSERT_EQ(Forward({"past", "the", "squatter"}).status, 0);
  EXPECT_EQ(listener.Wait().out, "past the squatter\n");

  TarvHandle receiver = 0;
  ASSERT_EQ(TarvCreateReceiver(&receiver), TarvOk);
  EXPECT_TRUE(Exists(folderObjectPath));
  EXPECT_EQ(TarvClose(receiver), TarvOk);
  EXPECT_EQ(ReadFile(objectPath), theirs);
}

// Two users' receivers at once, each in its own runtime folder: each gets
// its own user's forwards and none of the other's, and each user's check
// finds its own.
TEST_F(ProcessTest, TwoUsersReceiversEachGetTheirOwnForwards) {
  int other = UnusedUser();
  if (other < 0) {
    printf("(not root: no other user to be here)\n");
    return;
  }
  std::string theirFolder = MakeFolder("runtime-other", other);
  std::string theirPath = theirFolder + "/" + SharedObjectName;
  constexpr int Rounds = 5;
  ChildProcess ours({tarvlisten, {"--count", std::to_string(Rounds)}});
  ChildProcess theirs(WithFolder(tarvlisten,
                                 {"--count", std::to_string(Rounds)},
                                 theirFolder.c_str(), other));
  ASSERT_TRUE(ours.WaitFor("listening on " + folderObjectPath))
      << ours.seen().err;
  ASSERT_TRUE(theirs.WaitFor("listening on " + theirPath)) << theirs.seen().err;
  Finished theirCheck =
      RunToEnd(WithFolder(tarvlisten, {"--check"}, theirFolder.c_str(), other));
  EXPECT_EQ(theirCheck.status, 0) << theirCheck.out;
  EXPECT_NE(theirCheck.out.find("Yes: tarvcmd can forward to " + theirPath),
            std::string::npos)
      << theirCheck.out;
  std::string ourWords, theirWords;
  for (int round = 0; round < Rounds; ++round) {
    std::string n = std::to_string(round);
    ASSERT_EQ(Forward({"ours", n}).status, 0);
    ASSERT_EQ(
        RunToEnd(WithFolder(tarvcmd, {"theirs", n}, theirFolder.c_str(), other))
            .status,
        0);
    ourWords += "ours " + n + "\n";
    theirWords += "theirs " + n + "\n";
    ASSERT_TRUE(ours.WaitFor(ourWords)) << ours.seen().out;
    ASSERT_TRUE(theirs.WaitFor(theirWords)) << theirs.seen().out;
  }
  EXPECT_EQ(ours.Wait().out, ourWords);
  EXPECT_EQ(theirs.Wait().out, theirWords);
  EXPECT_FALSE(Exists(theirPath));
  EXPECT_FALSE(Exists(objectPath)) << "a receiver used the shared name";
  rmdir(theirFolder.c_str());
}

// A folder of its own under the run's scratch folder, by its real path.
std::string MakeFolder(const std::string& name) {
  std::string path = scratch + "/" + name;
  EXPECT_EQ(mkdir(path.c_str(), 0755), 0) << path << ": " << strerror(errno);
  return path;
}

Launch FromFolder(const std::string& folder,
                  const std::vector<std::string>& arguments,
                  const std::vector<std::string>& environment = {}) {
  Launch launch{tarvcmd, arguments};
  launch.directory = folder;
  launch.environment = environment;
  return launch;
}

Finished ForwardFrom(const std::string& folder,
                     const std::vector<std::string>& arguments) {
  return RunToEnd(FromFolder(folder, arguments), 60000);
}

// Forwards as `launch` says and takes the command meanwhile, as the
// forward waits for its take; the forward must end well.
TakenWithContext ForwardAndTake(TarvHandle receiver, const Launch& launch) {
  ChildProcess forward(launch);
  TakenWithContext taken = TakeWithContext(receiver, 10000);
  Finished run = forward.Wait();
  EXPECT_EQ(run.status, 0) << run.err;
  return taken;
}

// Each argument arrives whole, as argv had it, with the forwarder's own
// folder and token; the block gets the joined text as ever.
TEST_F(ProcessTest, DeclaredReceiverGetsEachArgumentWholeWithItsFolder) {
  TarvHandle receiver = 0;
  ASSERT_EQ(TarvCreateReceiver(&receiver), TarvOk);
  const std::string folder =
      MakeFolder("dossier \xc3\xa9t\xc3\xa9 \xe6\x97\xa5");
  const struct {
    const char* what;
    std::vector<std::string> arguments, environment;
    const char* token;
    int32_t kind;
  } cases[] = {
      {"spaces and quotes",
       {"open", "my file.txt", "\"quoted\"", "it's"},
       {},
       "",
       TarvTokenNone},
      {"tabs, an empty one, a trailing backslash",
       {"a\tb", "", "C:\\dir\\", "\\"},
       {"XDG_ACTIVATION_TOKEN=wl-token-1"},
       "wl-token-1",
       TarvTokenActivation},
      {"names outside ASCII",
       {"caf\xc3\xa9", "\xe6\x97\xa5\xe6\x9c\xac", "\xff\xfe"},
       {"DESKTOP_STARTUP_ID=x11-id_TIME42"},
       "x11-id_TIME42",
       TarvTokenStartup},
      {"both tokens: the Wayland one",
       {"both"},
       {"DESKTOP_STARTUP_ID=x11", "XDG_ACTIVATION_TOKEN=wl"},
       "wl",
       TarvTokenActivation},
      {"an empty Wayland one: the X11 one",
       {"empty"},
       {"XDG_ACTIVATION_TOKEN=", "DESKTOP_STARTUP_ID=x11"},
       "x11",
       TarvTokenStartup},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TakenWithContext taken = ForwardAndTake(
        receiver, FromFolder(folder, c.arguments, c.environment));
    ASSERT_EQ(taken.status, TarvOk);
    std::string joined = c.arguments[0];
    for (size_t i = 1; i < c.arguments.size(); ++i)
      joined += " " + c.arguments[i];
    EXPECT_EQ(taken.text, joined);
    EXPECT_EQ(taken.count, TarvOk);
    EXPECT_EQ(taken.arguments, c.arguments);
    EXPECT_EQ(taken.directory, TarvOk);
    EXPECT_EQ(taken.directoryText, folder);
    EXPECT_EQ(taken.token, TarvOk);
    EXPECT_EQ(taken.tokenText, c.token);
    EXPECT_EQ(taken.kind, c.kind);
  }
  EXPECT_EQ(TarvClose(receiver), TarvOk);
}

// A relative name means the forwarder's folder: the receiver finds the
// file there, not in its own. A folder removed under the forwarder has no
// name, and says so; the rest of the context stands.
TEST_F(ProcessTest, RelativeNamesMeanTheForwardersFolder) {
  TarvHandle receiver = 0;
  ASSERT_EQ(TarvCreateReceiver(&receiver), TarvOk);
  std::string folder = MakeFolder("relative");
  std::string file = folder + "/notes.txt";
  FILE* notes = fopen(file.c_str(), "w");
  ASSERT_NE(notes, nullptr);
  fclose(notes);
  TakenWithContext taken =
      ForwardAndTake(receiver, FromFolder(folder, {"open", "notes.txt"}));
  ASSERT_EQ(taken.status, TarvOk);
  ASSERT_EQ(taken.arguments.size(), 2u);
  std::string resolved = taken.directoryText + "/" + taken.arguments[1];
  EXPECT_EQ(access(resolved.c_str(), F_OK), 0) << resolved;

  // A shell that stays in a folder removed meanwhile starts tarvcmd there.
  std::string gone = MakeFolder("gone");
  std::string script = "cd '" + gone + "' && rmdir '" + gone + "' && exec '" +
                       tarvcmd + "' from-nowhere";
  taken = ForwardAndTake(receiver, {"/bin/sh", {"-c", script}});
  ASSERT_EQ(taken.status, TarvOk);
  EXPECT_EQ(taken.text, "from-nowhere");
  EXPECT_EQ(taken.directory, TarvUnnamedDirectory);
  EXPECT_EQ(taken.arguments, std::vector<std::string>{"from-nowhere"});
  EXPECT_EQ(TarvClose(receiver), TarvOk);
}

// An argument list longer than the area is left out, and said so, while
// the block gets its first bytes as ever and the folder is still given. A
// forward that writes no context after it shows none, not the one before.
TEST_F(ProcessTest, WhatDoesNotFitIsLeftOutAndNoContextIsAnothers) {
  TarvHandle receiver = 0;
  ASSERT_EQ(TarvCreateReceiver(&receiver), TarvOk);
  std::string folder = MakeFolder("long");
  // Each under the kernel's limit for one argument, all over the area.
  std::vector<std::string> arguments(3, std::string(100000, 'x'));
  arguments[1][0] = 'y';
  TakenWithContext taken =
      ForwardAndTake(receiver, FromFolder(folder, arguments));
  ASSERT_EQ(taken.status, TarvOk);
  EXPECT_EQ(taken.text, std::string(MaxTextLength, 'x'));
  EXPECT_EQ(taken.count, TarvLeftOut);
  EXPECT_EQ(taken.directoryText, folder);

  taken = ForwardAndTake(receiver, FromFolder(folder, {"with", "context"}));
  ASSERT_EQ(taken.count, TarvOk);
  EXPECT_EQ(taken.arguments, (std::vector<std::string>{"with", "context"}));
  // The library's send of a text writes none, as an older tarvcmd.
  EXPECT_EQ(TarvSendCommand("without"), TarvOk);
  taken = TakeWithContext(receiver, 10000);
  EXPECT_EQ(taken.text, "without");
  EXPECT_EQ(taken.count, TarvNoContext);
  EXPECT_EQ(taken.directory, TarvNoContext);
  EXPECT_EQ(taken.token, TarvNoContext);
  EXPECT_EQ(TarvClose(receiver), TarvOk);
}

// Undoes tarvlisten --context's escapes.
std::string Unescaped(const std::string& value) {
  std::string bytes;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 3 < value.size() && value[i + 1] == 'x') {
      bytes +=
          static_cast<char>(std::stoi(value.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      bytes += value[i];
    }
  }
  return bytes;
}

// tarvlisten stands in asking for the context, says so in its check, and
// shows each command's as a line that a script reads back exactly.
TEST_F(ProcessTest, ListenerShowsTheContextInAFormReadBackExactly) {
  ChildProcess listener({tarvlisten, {"--context", "--count", "2"}});
  ASSERT_TRUE(listener.WaitFor("listening on")) << listener.seen().err;
  Finished check = Check();
  EXPECT_NE(check.out.find("  context:  asked for, in an area of " +
                           std::to_string(DefaultContextLength) + " bytes\n"),
            std::string::npos)
      << check.out;
  std::string folder = MakeFolder("listened \\ \xc3\xa9");
  const std::vector<std::string> arguments = {"open", "a b\tc", "", "back\\",
                                              "x=y\\x41"};
  EXPECT_EQ(
      RunToEnd(FromFolder(folder, arguments, {"XDG_ACTIVATION_TOKEN=wl 1"}))
          .status,
      0);
  ASSERT_TRUE(listener.WaitFor("\n")) << listener.seen().out;
  EXPECT_EQ(TarvSendCommand("plain"), TarvOk);
  Finished run = listener.Wait();
  EXPECT_EQ(run.status, 0);
  std::vector<std::string> lines;
  for (size_t at = 0; at < run.out.size();) {
    size_t end = run.out.find('\n', at);
    lines.push_back(run.out.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(lines.size(), 2u) << run.out;
  // Read back as a script would: split at spaces, then undo the escapes.
  std::vector<std::string> read;
  std::string directory, token, kind;
  size_t count = 0;
  for (size_t at = 0; at <= lines[0].size();) {
    size_t end = std::min(lines[0].find(' ', at), lines[0].size());
    std::string field = lines[0].substr(at, end - at);
    size_t equals = field.find('=');
    std::string name = field.substr(0, equals);
    std::string value =
        equals == std::string::npos ? "" : Unescaped(field.substr(equals + 1));
    if (name == "arg")
      read.push_back(value);
    else if (name == "argc")
      count = std::stoul(value);
    else if (name == "cwd")
      directory = value;
    else if (name == "token")
      token = value;
    else if (name == "token-kind")
      kind = value;
    at = end + 1;
  }
  EXPECT_EQ(count, arguments.size()) << lines[0];
  EXPECT_EQ(read, arguments) << lines[0];
  EXPECT_EQ(directory, folder) << lines[0];
  EXPECT_EQ(token, "wl 1") << lines[0];
  EXPECT_EQ(kind, "activation") << lines[0];
  EXPECT_EQ(lines[1], "text=plain no-context");
}

// The library's send of an argument list, from this process: its own
// folder and token.
TEST_F(ProcessTest, LibrarySendOfArgumentsGivesTheCallersContext) {
  TarvHandle receiver = 0;
  ASSERT_EQ(TarvCreateReceiver(&receiver), TarvOk);
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  const char* const arguments[] = {"second instance", "", "x\ty"};
  const char* token = getenv("XDG_ACTIVATION_TOKEN");
  std::thread taker([&] {
    TakenWithContext taken = TakeWithContext(receiver, 10000);
    EXPECT_EQ(taken.text, "second instance  x\ty");
    EXPECT_EQ(taken.arguments,
              std::vector<std::string>(arguments, arguments + 3));
    EXPECT_EQ(taken.directoryText, here);
    if (token == nullptr || token[0] == '\0') {
      EXPECT_NE(taken.kind, TarvTokenActivation);
    }
  });
  EXPECT_EQ(TarvSendArguments(3, arguments), TarvOk);
  taker.join();
  EXPECT_EQ(TarvClose(receiver), TarvOk);
}

// A hundred forwarders at once, each from a folder of its own with
// arguments of its own: each command that comes with a context gets its
// own, none another's.
TEST_F(ProcessTest, ForwardsAtOnceEachGetTheirOwnContext) {
  constexpr int Forwards = 100;
  TarvHandle receiver = 0;
  ASSERT_EQ(TarvCreateReceiver(&receiver), TarvOk);
  std::vector<std::string> folders;
  for (int i = 0; i < Forwards; ++i)
    folders.push_back(MakeFolder("at-once-" + std::to_string(i)));
  std::vector<TakenWithContext> taken;
  std::thread taking([&] {
    while (taken.size() < Forwards) {
      TakenWithContext one = TakeWithContext(receiver, 10000);
      if (one.status != TarvOk)
        break;
      taken.push_back(one);
    }
  });
  std::atomic<int> waiting{Forwards}, failed{0};
  std::vector<std::thread> forwarders;
  for (int i = 0; i < Forwards; ++i) {
    forwarders.emplace_back([&, i] {
      --waiting;
      while (waiting.load() > 0)
        std::this_thread::yield();
      std::string n = std::to_string(i);
      if (ForwardFrom(folders[i], {"at once", n, "folder " + n}).status != 0)
        ++failed;
    });
  }
  for (std::thread& forwarder : forwarders)
    forwarder.join();
  taking.join();
  EXPECT_EQ(failed.load(), 0);
  int without = 0;
  for (const TakenWithContext& one : taken) {
    if (one.count == TarvNoContext) {
      ++without;
      continue;
    }
    ASSERT_EQ(one.count, TarvOk) << one.text;
    ASSERT_EQ(one.arguments.size(), 3u) << one.text;
    EXPECT_EQ(one.text, one.arguments[0] + " " + one.arguments[1] + " " +
                            one.arguments[2]);
    EXPECT_EQ(one.directoryText, scratch + "/at-once-" + one.arguments[1]);
  }
  printf("%zu of %d taken, %d without a context\n", taken.size(), Forwards,
         without);
  // The receiver acknowledges, so a forward writes its context only once
  // the one before was taken: only one that waited out the pace, on a
  // machine too busy to run the receiver, can find its context overwritten.
  EXPECT_LT(without, Forwards / 10);
  EXPECT_EQ(TarvClose(receiver), TarvOk);
}

// Records that claim an area the object does not hold, or ask for none
// of it: the forward stores its command and writes nothing past the
// block, and lives.
TEST_F(ProcessTest, ForwarderWritesNoContextPastTheObject) {
  const struct {
    const char* what;
    size_t size;
    uint32_t asks, length;
  } cases[] = {
      {"an area a byte past the object", DeclaredObjectSize + 4096, AsksContext,
       4097},
      {"an area of the largest length", DeclaredObjectSize + 4096, AsksContext,
       0xFFFFFFFF},
      {"an area in an object of the record's page", DeclaredObjectSize,
       AsksContext, 64},
      {"an area that is not asked for", DeclaredObjectSize + 4096, AsksWake,
       4096},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes object(c.size, 0xA5);
    memset(&object[0], 0, BlockSize);
    memcpy(&object[RecordOffset], "TarvRecv", 8);
    auto put = [&](size_t at, uint32_t value) {
      memcpy(&object[at], &value, sizeof value);
    };
    put(VersionAt, 1);
    put(AsksAt, c.asks);
    put(ProcessIdAt, 1);
    put(PaceAt, 100);
    put(ContextLengthAt, c.length);
    int sign = PlantWithSign(object);
    ASSERT_GE(sign, 0);
    Finished run = Forward({"lands"});
    EXPECT_EQ(run.status, 0);
    struct stat status;
    ASSERT_EQ(fstat(sign, &status), 0);
    EXPECT_EQ(status.st_size, static_cast<off_t>(c.size));
    Bytes after(c.size);
    ASSERT_EQ(pread(sign, after.data(), after.size(), 0),
              static_cast<ssize_t>(c.size));
    close(sign);
    EXPECT_STREQ(reinterpret_cast<const char*>(&after[1]), "lands");
    EXPECT_TRUE(std::equal(object.begin() + BlockSize, object.end(),
                           after.begin() + BlockSize))
        << "the forward wrote past the block";
    RemoveObject();
  }
}

TEST(Executable, LoadsNothingButTheCLibrary) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "a sanitized build loads the sanitizers' libraries too";
#endif
  std::string command = "readelf -d '" + tarvcmd + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char line[512];
  while (fgets(line, sizeof line, pipe))
    output += line;
  pclose(pipe);
  std::vector<std::string> needed;
  for (size_t at = output.find("Shared library: ["); at != std::string::npos;
       at = output.find("Shared library: [", at + 1)) {
    size_t start = at + strlen("Shared library: [");
    needed.push_back(output.substr(start, output.find(']', start) - start));
  }
  ASSERT_FALSE(needed.empty()) << output;
  for (const std::string& library : needed)
    EXPECT_EQ(library.rfind("libc.so", 0), 0u) << library;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc < 3) {
    fprintf(stderr, "usage: %s TARVCMD TARVLISTEN [gtest options]\n", argv[0]);
    return 2;
  }
  // Absolute, as the tests start them in folders of their own.
  char* program = realpath(argv[1], nullptr);
  char* listener = realpath(argv[2], nullptr);
  if (program == nullptr || listener == nullptr) {
    perror(argv[1]);
    return 1;
  }
  tarvcmd = program;
  tarvlisten = listener;
  free(program);
  free(listener);
  for (int i = 3; i < argc; ++i) {
    if (strcmp(argv[i], "--plant-in-folder") == 0)
      plantAt = Where::Folder;
  }
  std::string why;
  if (!EnterPrivateShm(&why)) {
    fprintf(stderr,
            "%s: not run. These tests create and remove %s, the object a "
            "real receiver publishes, so they run only in a /dev/shm of "
            "their own, and this system gives none (%s). Run them as root, "
            "or where user namespaces are allowed.\n",
            argv[0], objectPath.c_str(), why.c_str());
    return 1;
  }
  folderObjectPath =
      std::string(PrivateRuntimeFolder()) + "/" + SharedObjectName;
  char folder[] = "/tmp/tarvcmd-test-XXXXXX";
  if (mkdtemp(folder) == nullptr || chmod(folder, 0755) != 0) {
    perror(folder);
    return 1;
  }
  scratch = folder;
  tarvcmdForAll = std::string(folder) + "/tarvcmd";
  tarvlistenForAll = std::string(folder) + "/tarvlisten";
  std::string copy = "cp '" + tarvcmd + "' '" + tarvlisten + "' " + folder;
  int status = system(copy.c_str()) == 0 ? RUN_ALL_TESTS() : 1;
  std::string remove = std::string("rm -rf ") + folder;
  if (system(remove.c_str()) != 0)
    perror(folder);
  return status;
}
