// tarvcmd and tarvlisten as real processes against a real shared object.
// The paths of both programs come as the first two arguments.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "block_model.h"
#include "stress_reader.h"
#include "shared_command_block.h"

namespace {

// Set by main before the tests run, and put in front of the arguments at each start.
std::string tarvcmd;
std::string tarvlisten;

// Where glibc keeps shared-memory objects, for planting odd things under
// the name.
const std::string objectPath = std::string("/dev/shm") + PosixSharedObjectName;

struct Finished {
  int status = -1;  // exit status, or -1 when killed or timed out
  std::string output;  // stdout and stderr together
};

// Starts `argv` with an empty environment, no input, and stdout and stderr
// both on `output` (on /dev/null when it is -1); `parentEnd`, if any, is
// closed in the child. Returns the pid, or -1.
pid_t Spawn(const std::vector<std::string>& argv, int output,
            int parentEnd = -1) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (output < 0) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  } else {
    posix_spawn_file_actions_adddup2(&actions, output, 1);
    posix_spawn_file_actions_adddup2(&actions, output, 2);
  }
  // The child would otherwise inherit the parent's end of the pipe as well, and hold it open for
  // as long as it runs.
  if (parentEnd >= 0)
    posix_spawn_file_actions_addclose(&actions, parentEnd);
  std::vector<char*> args;
  for (const std::string& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  // The list holds pointers into the strings of `argv`, which outlive the spawn, and must end in a
  // null pointer.
  args.push_back(nullptr);
  char* environment[] = {nullptr};
  pid_t pid;
  int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(),
                            environment);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number and need not set errno.
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << argv[0] << ": " << strerror(spawned);
    return -1;
  }
  return pid;
}

// Runs `argv` with no input, an empty environment and a time limit.
Finished RunProcess(const std::vector<std::string>& argv, double seconds = 10) {
  int pipeFds[2];
  EXPECT_EQ(pipe(pipeFds), 0);
  pid_t pid = Spawn(argv, pipeFds[1], pipeFds[0]);
  // The parent must give up its own write end, or the pipe would never reach its end and the loop
  // below would run into the deadline.
  close(pipeFds[1]);
  Finished finished;
  if (pid < 0) {
    close(pipeFds[0]);
    return finished;
  }
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(static_cast<int>(seconds * 1000));
  int status = 0;
  bool exited = false;
  bool drained = false;  // the pipe reached its end
  // Both conditions are needed: a process may exit with output still in the pipe, and one that
  // writes more than the pipe holds cannot exit until someone reads. So the loop reads and looks
  // for the exit in turn.
  while (!exited || !drained) {
    struct pollfd fd = {pipeFds[0], POLLIN, 0};
    if (!drained && poll(&fd, 1, 5) > 0) {
      char buffer[4096];
      ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
      if (got > 0)
        finished.output.append(buffer, static_cast<size_t>(got));
      else
        drained = true;
    } else if (drained) {
      // Once the pipe has ended, poll no longer paces the loop, so a short sleep does.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!exited && waitpid(pid, &status, WNOHANG) == pid)
      exited = true;
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << argv[0] << " did not end within " << seconds << " s";
      // The kill is followed by a blocking wait, so no zombie is left behind. The caller gets
      // status -1 and whatever output had come by then.
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      close(pipeFds[0]);
      return finished;
    }
  }
  close(pipeFds[0]);
  if (WIFEXITED(status))
    finished.status = WEXITSTATUS(status);
  return finished;
}

Finished Forward(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), tarvcmd);
  return RunProcess(arguments);
}


bool ObjectExists() {
  int fd = shm_open(PosixSharedObjectName, O_RDONLY, 0);
  if (fd >= 0)
    close(fd);
  return fd >= 0;
}

// Every test starts with no object under the name, and leaves none.
class ProcessTest : public ::testing::Test {
 protected:
  // An object that is there already would be mistaken for the test's own, so the test body does
  // not run then.
  void SetUp() override {
    ASSERT_FALSE(ObjectExists())
        << PosixSharedObjectName << " exists already: a receiver is running "
        << "or a test left it behind. Stop the receiver or remove "
        << objectPath << ", then run the tests again.";
  }
  void TearDown() override {
    shm_unlink(PosixSharedObjectName);
    // What is left under the name may also be a symlink, a FIFO or a folder. The calls that do not
    // fit what is there fail without effect.
    unlink(objectPath.c_str());
    rmdir(objectPath.c_str());
  }

  // A receiver's object of `size` bytes holding `contents`.
  void CreateObject(const Bytes& contents, mode_t mode = 0600) {
    int fd = shm_open(PosixSharedObjectName, O_RDWR | O_CREAT | O_EXCL, mode);
    ASSERT_GE(fd, 0) << strerror(errno);
    // The umask takes bits from the mode given to shm_open: with 022, a wanted 0620 would become
    // 0600, and the object would no longer be writable by the group. fchmod sets the mode exactly.
    ASSERT_EQ(fchmod(fd, mode), 0);
    // The write also gives the object its size, so empty `contents` make an object of no bytes.
    ASSERT_EQ(write(fd, contents.data(), contents.size()),
              static_cast<ssize_t>(contents.size()));
    close(fd);
  }

  Bytes ReadObject() {
    int fd = shm_open(PosixSharedObjectName, O_RDONLY, 0);
    EXPECT_GE(fd, 0);
    // Asks for 100 bytes more than a block, so an object that has grown gives a longer result and
    // no longer equals the expected bytes. A shorter one gives just the bytes it has.
    Bytes bytes(BlockSize + 100);
    ssize_t got = fd < 0 ? 0 : pread(fd, bytes.data(), bytes.size(), 0);
    if (fd >= 0)
      close(fd);
    bytes.resize(got < 0 ? 0 : static_cast<size_t>(got));
    return bytes;
  }
};

// Arguments are joined with one space and nothing is quoted or escaped, so empty ones still leave
// their spaces: "", "x", "" gives " x ". Bytes that are not valid UTF-8 must pass unchanged. The
// last case joins to 2000 + 1 + 2000 = 4001 characters.
TEST_F(ProcessTest, StoresTheArgumentsAsTheyCame) {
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
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(ReadObject(), Expected(before, c.text)) << c.text.substr(0, 40);
    // The next round creates the object with O_EXCL, so this one must be gone.
    shm_unlink(PosixSharedObjectName);
  }
}

TEST_F(ProcessTest, RunsInARowAdvanceTheSequenceAndKeepOldTails) {
  Bytes block = Pattern(BlockSize);
  // Starting at 252 takes the four runs across the wrap, which skips 255. The repeated "short"
  // shows that the same text still advances the sequence. The model is carried from run to run, so
  // the tail of the long first command is checked too.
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

TEST_F(ProcessTest, WithoutArgumentsTheBlockStaysAsItWas) {
  Bytes before = Pattern(BlockSize);
  CreateObject(before);
  Finished run = Forward({});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(ReadObject(), before);
}

TEST_F(ProcessTest, WithoutAReceiverEndsAtOnceAndCreatesNothing) {
  auto start = std::chrono::steady_clock::now();
  Finished run = Forward({"anyone", "there?"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "");
  // Far below the ten seconds that RunProcess allows, so a forwarder that waits for a receiver is
  // noticed.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_FALSE(ObjectExists());
}

// The first two objects have the right size but a mode that lets others write, the rest have a
// good mode but no room for a block. The forwarder must end in silence with status 0 for all of
// them, and the comparison covers the object's length as well as its bytes.
TEST_F(ProcessTest, LeavesObjectsItMustNotWriteAlone) {
  const struct {
    const char* what;
    size_t size;
    mode_t mode;
  } cases[] = {
      {"writable by group", BlockSize, 0620},
      {"writable by others", BlockSize, 0602},
      {"empty", 0, 0600},
      {"one byte", 1, 0600},
      {"one byte short", BlockSize - 1, 0600},
  };
  for (const auto& c : cases) {
    Bytes before = Pattern(c.size);
    CreateObject(before, c.mode);
    Finished run = Forward({"secret", "command"});
    EXPECT_EQ(run.status, 0) << c.what;
    EXPECT_EQ(run.output, "") << c.what;
    EXPECT_EQ(ReadObject(), before) << c.what;
    shm_unlink(PosixSharedObjectName);
  }
}

TEST_F(ProcessTest, LeavesAnotherUsersObjectAlone) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to give the object to another user";
  struct passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  Bytes before = Pattern(BlockSize);
  CreateObject(before);
  // Root is not held back by the file's mode, so an untouched block shows that the forwarder
  // itself looked at the owner.
  ASSERT_EQ(chown(objectPath.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  EXPECT_EQ(Forward({"to", "whom"}).status, 0);
  EXPECT_EQ(ReadObject(), before);
}

TEST_F(ProcessTest, LeavesThingsPlantedUnderTheNameAlone) {
  struct stat dir;
  if (stat("/dev/shm", &dir) != 0)
    GTEST_SKIP() << "no /dev/shm to plant things in";

  // A symlink: its target must stay as it was.
  std::string target = "/dev/shm/tarvcmd-test-target-" + std::to_string(getpid());
  Bytes before = Pattern(BlockSize);
  // The target has the size, owner and mode of a good object, so the link itself is all there is
  // to refuse.
  int fd = open(target.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, before.data(), before.size()),
            static_cast<ssize_t>(before.size()));
  close(fd);
  ASSERT_EQ(symlink(target.c_str(), objectPath.c_str()), 0);
  Finished run = Forward({"follow", "me"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "");
  Bytes after(BlockSize);
  fd = open(target.c_str(), O_RDONLY);
  ASSERT_EQ(read(fd, after.data(), after.size()),
            static_cast<ssize_t>(after.size()));
  close(fd);
  unlink(target.c_str());
  EXPECT_EQ(after, before);
  unlink(objectPath.c_str());

  // A FIFO must neither block the forwarder nor be fed.
  ASSERT_EQ(mkfifo(objectPath.c_str(), 0600), 0);
  // Opening a FIFO can block until its other end is opened. Such a hang would end at RunProcess's
  // time limit and fail the test.
  run = Forward({"into", "the", "pipe"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "");
  unlink(objectPath.c_str());

  ASSERT_EQ(mkdir(objectPath.c_str(), 0700), 0);
  run = Forward({"into", "the", "folder"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "");
  rmdir(objectPath.c_str());
}

TEST_F(ProcessTest, ObjectRemovedBetweenRunsIsNotCreatedAgain) {
  Bytes before = Pattern(BlockSize);
  CreateObject(before);
  ASSERT_EQ(Forward({"first"}).status, 0);
  EXPECT_EQ(ReadObject(), Expected(before, "first"));
  shm_unlink(PosixSharedObjectName);
  EXPECT_EQ(Forward({"second"}).status, 0);
  EXPECT_FALSE(ObjectExists());
}

// Runs tarvcmd with `arguments`, output to /dev/null; its exit status, or -1.
int ForwardQuietly(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), tarvcmd);
  pid_t pid = Spawn(arguments, -1);
  int status;
  // With no pipe to drain, a plain blocking wait is enough. A failed start is told as -1 without
  // waiting, as waitpid(-1) would wait for any child, including those of other threads.
  if (pid < 0 || waitpid(pid, &status, 0) != pid)
    return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Eight forwarders storing at once while a reader watches. The block is a
// single slot with no lock: commands sent faster than they are read are
// lost, and a read can catch a store in the middle. What must hold is the
// shape of the block and that every forwarder ends well.
TEST_F(ProcessTest, EightForwardersAtOnceLeaveAWellFormedBlock) {
  constexpr int Forwarders = 8, Commands = 200;
  Bytes before = Pattern(BlockSize);
  before[0] = 0;
  CreateObject(before);
  int fd = shm_open(PosixSharedObjectName, O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  void* view = mmap(nullptr, BlockSize, PROT_READ, MAP_SHARED, fd, 0);
  // The mapping stays valid after its descriptor is closed.
  close(fd);
  ASSERT_NE(view, MAP_FAILED);

  std::atomic<bool> stop{false};
  StressTally tally;
  // `tally` is written by this thread alone and read after the join, so it needs no lock.
  std::thread reader([&] {
    tally = WatchBlock(static_cast<const unsigned char*>(view), stop,
                       Forwarders * Commands);
  });
  std::atomic<int> failures{0};
  std::vector<std::thread> forwarders;
  // One deadline is shared by all eight workers and looked at before each command. A worker that
  // finds it passed counts one failure and stops, however many commands it had left.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int worker = 0; worker < Forwarders; ++worker) {
    forwarders.emplace_back([&, worker] {
      for (int index = 0; index < Commands; ++index) {
        if (std::chrono::steady_clock::now() > deadline) {
          ++failures;
          return;
        }
        // The command is cut at its first space into two arguments, which tarvcmd joins with a
        // space again: "a b c" goes as "a" and "b c" and is stored as "a b c". The text must
        // therefore hold a space.
        std::string command = StressCommand(worker, index);
        if (ForwardQuietly({command.substr(0, command.find(' ')),
                            command.substr(command.find(' ') + 1)}) != 0)
          ++failures;
      }
    });
  }
  for (std::thread& forwarder : forwarders)
    forwarder.join();
  // The reader is told to stop after the last forwarder has ended, so it can see the final store,
  // and is joined before the unmapping, as it reads the view until then.
  stop = true;
  reader.join();
  munmap(view, BlockSize);

  // These counts depend on timing, so they are printed and not checked.
  printf("%d commands: %d seen whole, %d reads torn, %d missed\n",
         Forwarders * Commands, tally.whole, tally.torn, tally.missed);
  EXPECT_EQ(failures.load(), 0);
  Bytes after = ReadObject();
  EXPECT_TRUE(WellFormed(after, before[BlockSize - 1]));
}

// tarvlisten, started in the background with its output in a pipe.
class Listener {
 public:
  explicit Listener(std::vector<std::string> options) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    options.insert(options.begin(), tarvlisten);
    pid_ = Spawn(options, fds[1], fds[0]);
    // With the write end closed here, the pipe ends when the listener does, and WaitFor can return
    // early instead of running out its time.
    close(fds[1]);
    output_ = fds[0];
  }
  // SIGKILL gives the listener no chance to remove its object. A listener local to a test goes
  // before TearDown runs, which then removes what is left.
  ~Listener() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(output_);
  }

  // Reads output until it holds `text` or the time runs out.
  bool WaitFor(const std::string& text, int milliseconds = 5000) {
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(milliseconds);
    while (seen_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      struct pollfd fd = {output_, POLLIN, 0};
      if (poll(&fd, 1, 10) > 0) {
        char buffer[4096];
        ssize_t got = read(output_, buffer, sizeof buffer);
        if (got <= 0)
          return false;
        seen_.append(buffer, static_cast<size_t>(got));
      }
    }
    return true;
  }

  // Waits for the exit and returns its status, -1 on a time-out.
  int Wait(int milliseconds = 5000) {
    // Counts the sleeps and not the clock: 5000 ms means 1000 looks, 5 ms apart, so the real wait
    // can be somewhat longer.
    for (int waited = 0; waited < milliseconds; waited += 5) {
      int status;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        // The process is reaped, and the system may give its pid to another. Zero keeps Signal and
        // the destructor from sending anything to it.
        pid_ = 0;
        // The text is a byte not expected in the output, so the reading goes on to the pipe's end
        // or to 200 ms.
        WaitFor("\x01", 200);  // collect what is left in the pipe
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The pid is kept, so the destructor still kills and reaps the process.
    return -1;
  }

  void Signal(int signal) {
    if (pid_ > 0)
      kill(pid_, signal);
  }
  const std::string& seen() const { return seen_; }

 private:
  pid_t pid_ = 0;
  int output_ = -1;
  std::string seen_;
};

const char Ready[] = "listening on /TarvSharedValue";

TEST_F(ProcessTest, ListenerPrintsEachCommandAndStopsAfterCount) {
  Listener listener({"--count", "3"});
  // A command sent before the object exists is dropped without an error, so the listener must be
  // ready first.
  ASSERT_TRUE(listener.WaitFor(Ready)) << listener.seen();
  const std::vector<std::string> commands[] = {
      {"open", "C:\\my notes.txt"}, {"again"}, {"again"}};
  std::string expected;
  for (const auto& arguments : commands) {
    ASSERT_EQ(Forward(arguments).status, 0);
    std::string text = arguments[0];
    for (size_t i = 1; i < arguments.size(); ++i)
      text += " " + arguments[i];
    expected += text + "\n";
    // Waiting for each command before sending the next matters, as the block holds one at a time.
    // `expected` grows with each round: the third waits for "again\nagain\n" at its end, so the
    // second "again" cannot be mistaken for the first.
    ASSERT_TRUE(listener.WaitFor(expected)) << listener.seen();
  }
  EXPECT_EQ(listener.Wait(), 0);
  EXPECT_FALSE(ObjectExists());
}

TEST_F(ProcessTest, ListenerRemovesTheObjectOnSignals) {
  for (int signal : {SIGINT, SIGTERM}) {
    // A listener for each signal: the second can start only if the first has removed its object.
    Listener listener({});
    ASSERT_TRUE(listener.WaitFor(Ready)) << listener.seen();
    EXPECT_TRUE(ObjectExists());
    listener.Signal(signal);
    EXPECT_EQ(listener.Wait(), 0) << signal;
    EXPECT_FALSE(ObjectExists()) << signal;
  }
}

TEST_F(ProcessTest, ListenerNeverTakesOverAnExistingObject) {
  Bytes before = Pattern(BlockSize);
  CreateObject(before);
  Finished run = RunProcess({tarvlisten});
  // The listener must fail with a message, and leave the block byte for byte as the other receiver
  // had it.
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("already exists"), std::string::npos)
      << run.output;
  EXPECT_EQ(ReadObject(), before);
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
    // A line with "Shared library: [libc.so.6]" gives "libc.so.6". The check below looks at the
    // start of the name alone, so the version behind it does not matter.
    size_t start = at + strlen("Shared library: [");
    needed.push_back(output.substr(start, output.find(']', start) - start));
  }
  for (const std::string& library : needed)
    EXPECT_EQ(library.rfind("libc.so", 0), 0u) << library;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // InitGoogleTest has taken its own options out of `argv` by now, so the two paths are at 1 and 2
  // wherever those options stood.
  if (argc < 3) {
    fprintf(stderr, "usage: %s TARVCMD TARVLISTEN [gtest options]\n", argv[0]);
    return 2;
  }
  tarvcmd = argv[1];
  tarvlisten = argv[2];
  return RUN_ALL_TESTS();
}
