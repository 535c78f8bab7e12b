// The process tests of many instances of one application at once, each
// of which tries to become the receiver and, refused, hands its command to
// the one that did, as tarv.h's single-instance pattern does: around a
// receiver's start, its takeover, its close and its restart, every command
// whose sender was told TarvOk is taken once, and every one whose sender
// was told TarvReceiverGone by nobody.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "block_model.h"
#include "child_process.h"
#include "process_test-posix.h"
#include "receiver_record.h"
#include "shared_command_block.h"
#include "tarv.h"

namespace {

// How an instance ended: as the receiver, having handed its command over,
// or with the status that the pattern does not go on from.
enum : int { BecameReceiver = 200, HandedOver = 201, NoStart = 202 };

void Sleep(std::chrono::microseconds time) {
  std::this_thread::sleep_for(time);
}

// Whether `descriptor` has been closed at its other end, or says more.
bool Closed(int descriptor, int milliseconds) {
  struct pollfd look = {descriptor, POLLIN, 0};
  return poll(&look, 1, milliseconds) == 1;
}

// One instance of the single-instance pattern, in a child: it waits until
// `go` is closed and `delay` more, then becomes the receiver or hands
// "open i<id>" over. As the receiver, it first spends `startup` on its own
// start, then takes every command until `stop` is closed, and writes each
// that it took to `report`, a line each.
[[noreturn]] void RunInstance(int id, int go, int stop, int report,
                              std::chrono::microseconds delay,
                              std::chrono::milliseconds startup) {
  alarm(60);
  char byte;
  if (read(go, &byte, 1) != 0)
    _exit(NoStart);
  Sleep(delay);
  std::string own = "i" + std::to_string(id);
  const char* arguments[] = {"open", own.c_str()};
  for (;;) {
    TarvHandle receiver = 0;
    TarvStatus status = TarvCreateReceiver(&receiver);
    if (status == TarvOk) {
      Sleep(startup);
      char text[BlockSize];
      std::string taken;
      for (bool stopping = false;;) {
        status = TarvWaitForCommand(receiver, stopping ? 0 : 20, text,
                                    sizeof text, nullptr, nullptr, nullptr);
        if (status == TarvOk)
          taken += std::string(text) + "\n";
        else if (status != TarvNothingNew)
          _exit(status);
        else if (stopping)
          break;
        else
          stopping = Closed(stop, 0);
      }
      TarvClose(receiver);
      if (write(report, taken.data(), taken.size()) !=
          static_cast<ssize_t>(taken.size()))
        _exit(NoStart);
      _exit(BecameReceiver);
    }
    if (status == TarvExists)
      status = TarvSendArguments(2, arguments);
    if (status == TarvOk)
      _exit(HandedOver);
    if (status != TarvNoReceiver && status != TarvReceiverGone &&
        status != TarvUnderSharedName)
      _exit(status);
  }
}

// What one round of `count` instances gave.
struct Round {
  std::map<int, int> endings;        // how each instance ended, by id
  std::multiset<std::string> taken;  // what the receiver took
};

// Starts `count` instances together, the one that becomes the receiver
// taking its first command `startup` after its own start, their starts
// spread over `spread`; stops the receiver once every other has ended.
Round RaceInstances(int count, std::chrono::microseconds spread,
                    std::chrono::milliseconds startup) {
  int go[2], stop[2], report[2];
  EXPECT_EQ(pipe(go), 0);
  EXPECT_EQ(pipe(stop), 0);
  EXPECT_EQ(pipe(report), 0);
  std::map<pid_t, int> ids;
  for (int id = 0; id < count; ++id) {
    pid_t child = fork();
    if (child == 0) {
      close(go[1]);
      close(stop[1]);
      close(report[0]);
      RunInstance(id, go[0], stop[0], report[1], spread * id / count, startup);
    }
    ids[child] = id;
  }
  close(go[0]);
  close(stop[0]);
  close(report[1]);
  close(go[1]);  // all go at once
  Round round;
  bool stopped = false;
  while (round.endings.size() < ids.size()) {
    int status = 0;
    pid_t ended = waitpid(-1, &status, 0);
    if (ended < 0)
      break;
    round.endings[ids[ended]] =
        WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    // Once every instance but the receiver has ended, it is told to stop.
    if (!stopped && round.endings.size() + 1 == ids.size()) {
      close(stop[1]);
      stopped = true;
    }
  }
  if (!stopped)
    close(stop[1]);
  std::string all;
  char buffer[4096];
  for (ssize_t got; (got = read(report[0], buffer, sizeof buffer)) > 0;)
    all.append(buffer, static_cast<size_t>(got));
  close(report[0]);
  for (size_t start = 0, end;
       (end = all.find('\n', start)) != std::string::npos; start = end + 1)
    round.taken.insert(all.substr(start, end - start));
  return round;
}

// Holds a round to the rule: one receiver, and every other instance's
// command, handed over, taken by it once.
bool EachTakenOnce(const Round& round, int count, std::string* why) {
  int receivers = 0;
  std::multiset<std::string> sent;
  for (const auto& [id, ending] : round.endings) {
    if (ending == BecameReceiver)
      ++receivers;
    else if (ending == HandedOver)
      sent.insert("open i" + std::to_string(id));
    else
      *why += "instance " + std::to_string(id) + " ended with " +
              std::to_string(ending) + "; ";
  }
  if (receivers != 1)
    *why += std::to_string(receivers) + " receivers; ";
  if (static_cast<int>(round.endings.size()) != count)
    *why += "not every instance ended; ";
  if (round.taken != sent) {
    for (const std::string& text : sent)
      if (round.taken.count(text) != 1)
        *why += "'" + text + "' taken " +
                std::to_string(round.taken.count(text)) + " times; ";
    for (const std::string& text : round.taken)
      if (sent.count(text) == 0)
        *why += "'" + text + "' taken, not handed over; ";
  }
  return why->empty();
}

// As a file manager starts an application for each of 20 files: the one
// that becomes the receiver spends 100 ms on its own start before its
// first take, while the others hand their commands over, some while its
// object is made. Their starts come together, or spread over 2 or 20 ms.
TEST_F(ProcessTest, TwentyInstancesAtOnceHandEachCommandOverOnce) {
  constexpr int Instances = 20;
  const struct {
    int rounds;
    std::chrono::microseconds spread;
  } races[] = {
      {200, std::chrono::microseconds(0)},
      {100, std::chrono::microseconds(2000)},
      {100, std::chrono::microseconds(20000)},
  };
  for (const auto& race : races) {
    int bad = 0;
    for (int round = 0; round < race.rounds; ++round) {
      Round result =
          RaceInstances(Instances, race.spread, std::chrono::milliseconds(100));
      std::string why;
      if (!EachTakenOnce(result, Instances, &why)) {
        ++bad;
        ADD_FAILURE() << "spread " << race.spread.count() << " us, round "
                      << round << ": " << why;
      }
      ASSERT_FALSE(ObjectExists()) << round;
      if (bad > 5)
        break;
    }
    printf("%d rounds, starts spread over %lld us: %d lost or doubled\n",
           race.rounds, static_cast<long long>(race.spread.count()), bad);
  }
}

// An instance told that nobody will take its command becomes the
// receiver itself, as the pattern does, and handles its command from its
// own arguments: so it must never take that command as its first. Its
// receiver crashed, or closed, while the send waited for the take; the
// send is told at once, not once the pace has run out.
TEST_F(ProcessTest, AnInstanceToldReceiverGoneNeverTakesItsOwnCommand) {
  constexpr int Rounds = 100;
  constexpr int Pace = 2000;
  enum : int {
    Fine = 0,
    NotGone = 1,
    NotReceiver = 2,
    TookOwn = 3,
    NoLater = 4
  };
  for (bool crash : {true, false}) {
    SCOPED_TRACE(crash ? "crashed" : "closed");
    int bad = 0;
    std::chrono::steady_clock::duration slowest{};
    for (int round = 0; round < Rounds && bad <= 5; ++round) {
      int ready[2], close_[2], told[2];
      ASSERT_EQ(pipe(ready), 0);
      ASSERT_EQ(pipe(close_), 0);
      ASSERT_EQ(pipe(told), 0);
      pid_t first = fork();
      if (first == 0) {
        alarm(30);
        TarvHandle receiver = 0;
        if (TarvCreateReceiverWith(&receiver, Pace, 0) != TarvOk)
          _exit(NoStart);
        char byte = 'r';
        close(close_[1]);
        if (write(ready[1], &byte, 1) != 1 || read(close_[0], &byte, 1) != 0)
          _exit(NoStart);
        _exit(TarvClose(receiver) == TarvOk ? 0 : NoStart);
      }
      close(close_[0]);
      char byte;
      ASSERT_EQ(read(ready[0], &byte, 1), 1);
      pid_t second = fork();
      if (second == 0) {
        alarm(30);
        close(close_[1]);
        const char* mine[] = {"open", "mine"};
        TarvStatus status = TarvSendArguments(2, mine);
        if (write(told[1], &byte, 1) != 1 || status != TarvReceiverGone)
          _exit(NotGone);
        TarvHandle receiver = 0;
        if (TarvCreateReceiver(&receiver) != TarvOk)
          _exit(NotReceiver);
        // Its command was stored before the object was taken over.
        char text[BlockSize];
        status = TarvTakeCommand(receiver, text, sizeof text, nullptr, nullptr,
                                 nullptr);
        if (status != TarvNothingNew)
          _exit(TookOwn);
        if (write(told[1], &byte, 1) != 1)
          _exit(NoStart);
        status = TarvWaitForCommand(receiver, 10000, text, sizeof text, nullptr,
                                    nullptr, nullptr);
        TarvClose(receiver);
        _exit(status == TarvOk && strcmp(text, "later") == 0 ? Fine : NoLater);
      }
      close(told[1]);
      // Once the command is in the block, its receiver goes.
      for (int look = 0; look < 10000; ++look) {
        Bytes object = ReadFile(folderObjectPath);
        if (!object.empty() && object[0] != 0)
          break;
        Sleep(std::chrono::microseconds(100));
      }
      auto gone = std::chrono::steady_clock::now();
      if (crash)
        kill(first, SIGKILL);
      close(close_[1]);
      bool toldIt = read(told[0], &byte, 1) == 1;
      slowest = std::max(slowest, std::chrono::steady_clock::now() - gone);
      int status = 0;
      waitpid(first, &status, 0);
      if (toldIt && read(told[0], &byte, 1) == 1) {
        EXPECT_EQ(Forward({"later"}).status, 0);
      }
      ASSERT_EQ(waitpid(second, &status, 0), second);
      int ending = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      if (ending != Fine) {
        ++bad;
        ADD_FAILURE() << "round " << round << ": the instance ended with "
                      << ending;
      }
      close(ready[0]);
      close(ready[1]);
      close(told[0]);
      ASSERT_FALSE(ObjectExists()) << round;
    }
    printf("%s: the send told within %lld ms at the most\n",
           crash ? "crashed" : "closed",
           static_cast<long long>(
               std::chrono::duration_cast<std::chrono::milliseconds>(slowest)
                   .count()));
    // A close wakes the send, and a crash is seen within a tenth of a
    // second: well before the pace, however busy the machine.
    EXPECT_LT(slowest, std::chrono::milliseconds(Pace / 2));
  }
}

// A claim left by a claimant that crashed between clearing the magic and
// writing its own record, and the sign it held, let go with its process:
// the check says so, a forward stores nothing in it, and the next
// instance takes it over.
TEST_F(ProcessTest, AClaimLeftByACrashedClaimantIsTakenOver) {
  Bytes object(DeclaredObjectSize, 0);
  ReceiverRecord record;
  record.asks = AsksWake | AsksAcknowledgement | CountsTakes;
  record.processId = 999999;
  record.pace = 300;
  WriteReceiverRecord(object.data(), record);
  ClaimReceiverRecord(object.data(), record);
  CreateObject(object, 0600, Where::Folder);
  Finished check = Check();
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.out.find("ended as it took the object over"),
            std::string::npos)
      << check.out;
  EXPECT_EQ(Forward({"for", "nobody"}).status, 0);
  EXPECT_EQ(ReadObject(), object);
  std::unique_ptr<ChildProcess> next(new ChildProcess({tarvlisten, {}}));
  ASSERT_TRUE(next->WaitFor("listening on")) << next->seen().err;
  EXPECT_EQ(Forward({"for", "the", "next"}).status, 0);
  EXPECT_TRUE(next->WaitFor("for the next\n")) << next->seen().out;
  next->Signal(SIGTERM);
  EXPECT_EQ(next->Wait().status, 0);
  EXPECT_FALSE(ObjectExists());
}

// An instance refused while the first runs sends only once the first has
// closed: it must not take an undeclared object left under the shared
// name for the first, which made its object in the runtime folder. Its
// send says so, and it becomes the receiver.
TEST_F(ProcessTest, AStaleObjectUnderTheSharedNameIsNoReceiverToRestartFor) {
  CreateObject(Bytes(BlockSize, 0), 0600, Where::Shared);
  int ready[2], close_[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(close_), 0);
  pid_t first = fork();
  if (first == 0) {
    alarm(20);
    close(close_[1]);
    TarvHandle receiver = 0;
    char byte = 'r';
    if (TarvCreateReceiver(&receiver) != TarvOk ||
        write(ready[1], &byte, 1) != 1 || read(close_[0], &byte, 1) != 0)
      _exit(1);
    _exit(TarvClose(receiver) == TarvOk ? 0 : 1);
  }
  close(close_[0]);
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  ASSERT_TRUE(Exists(folderObjectPath));
  pid_t second = fork();
  if (second == 0) {
    alarm(20);
    close(close_[1]);
    TarvHandle receiver = 0;
    if (TarvCreateReceiver(&receiver) != TarvExists)
      _exit(1);
    if (write(ready[1], &byte, 1) != 1)
      _exit(2);
    while (Exists(folderObjectPath))
      Sleep(std::chrono::milliseconds(1));
    if (TarvSendCommand("second") != TarvUnderSharedName)
      _exit(3);
    if (TarvCreateReceiver(&receiver) != TarvOk)
      _exit(4);
    _exit(TarvClose(receiver) == TarvOk ? 0 : 5);
  }
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(close_[1]);
  int status = 0;
  ASSERT_EQ(waitpid(first, &status, 0), first);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(waitpid(second, &status, 0), second);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << WEXITSTATUS(status);
  close(ready[0]);
  close(ready[1]);
  EXPECT_NE(Check().out.find("left behind by a receiver that ended"),
            std::string::npos);
  unlink(objectPath.c_str());
}

}  // namespace
