// The process tests of forwards that meet: eight forwarders at once, forwards
// in a row and hundreds started at once against receivers that look on a
// timetable of their own, and so their spacing; the waits for a lock that
// is held; and forwards killed while they wait or hold it.

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "block_model.h"
#include "block_watcher.h"
#include "child_process.h"
#include "object_names.h"
#include "process_test-posix.h"
#include "receiver_record.h"
#include "shared_command_block.h"
#include "shared_lock.h"
#include "stress.h"

namespace {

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

}  // namespace
