// The process tests of receivers: the library's receiver, watch and send
// against the programs and against what may befall the object; receivers
// that declare themselves, bursts to them, and one killed, replaced, raced
// for or hung; receivers that start or close as commands come; and the
// records that a forward meets.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/futex.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "block_model.h"
#include "child_process.h"
#include "forward_context.h"
#include "host_fault-posix.h"
#include "process_test-posix.h"
#include "receiver_record.h"
#include "shared_command_block.h"
#include "taker.h"
#include "tarv.h"

namespace {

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
// A forward whose pace ran out leaves its command in the block untaken;
// the next waits for that take, within its own pace, before it stores
// over it, so that a receiver late by less than that loses neither.
TEST_F(ProcessTest, ForwardWaitsForTheTakeOfTheCommandBeforeIt) {
  constexpr int Pace = 400;
  TarvHandle receiver = 0;
  ASSERT_EQ(TarvCreateReceiverWith(&receiver, Pace, 0), TarvOk);
  EXPECT_EQ(Forward({"first"}).status, 0);
  ChildProcess second({tarvcmd, {"second"}});
  std::this_thread::sleep_for(std::chrono::milliseconds(Pace / 2));
  for (const char* expected : {"first", "second"}) {
    char text[64];
    int32_t missed = -1;
    ASSERT_EQ(TarvWaitForCommand(receiver, 2 * Pace, text, sizeof text, nullptr,
                                 nullptr, &missed),
              TarvOk)
        << expected;
    EXPECT_STREQ(text, expected);
    EXPECT_EQ(missed, 0) << expected;
  }
  EXPECT_EQ(second.Wait().status, 0);
  EXPECT_EQ(TarvClose(receiver), TarvOk);
}

// A receiver's close wakes a forward that waits for its take, through
// the futex of Takes that the forward waits on, which is then told at
// once that nobody will take its command.
TEST_F(ProcessTest, ClosingReceiverWakesAForwardWaitingForItsTake) {
  TarvHandle receiver = 0;
  ASSERT_EQ(TarvCreateReceiver(&receiver), TarvOk);
  int fd = open(folderObjectPath.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  void* record =
      mmap(nullptr, DeclaredObjectSize, PROT_READ, MAP_SHARED, fd, 0);
  close(fd);
  ASSERT_NE(record, MAP_FAILED);
  const unsigned char* bytes = static_cast<const unsigned char*>(record);
  uint32_t takes = ReadTakes(bytes);
  long woken = -1;
  std::thread waiter([&] {
    struct timespec timeout = {10, 0};
    woken = syscall(SYS_futex, bytes + TakesAt, FUTEX_WAIT,
                    static_cast<int>(takes), &timeout, nullptr, 0);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto closed = std::chrono::steady_clock::now();
  EXPECT_EQ(TarvClose(receiver), TarvOk);
  waiter.join();
  EXPECT_EQ(woken, 0) << "the wait ran out, or was never made";
  EXPECT_LT(std::chrono::steady_clock::now() - closed, std::chrono::seconds(5));
  munmap(record, DeclaredObjectSize);
}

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

}  // namespace
