// The C API over the fake platform: each call's way through, what it
// gives the caller, what it holds and gives back, and its status.

#include "tarv.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "fake_listen_platform.h"
#include "shared_command_block.h"
#include "shared_lock.h"

namespace {

const ObjectFacts Mine = {true, ObjectKind::Regular, 1000, 0600, 4096, 1000};

class Api : public ::testing::Test {
 protected:
  void SetUp() override {
    fake = FakeSystem();
    listener = FakeListener();
  }
};

// What one take gave.
struct Taken {
  TarvStatus status;
  std::string text;
  int32_t length = -1, sequence = -1, missed = -1;
};

Taken Take(TarvHandle handle, int32_t capacity = 100) {
  // Untouched, it reads as `capacity` hashes.
  std::vector<char> buffer(static_cast<size_t>(capacity) + 1, '#');
  buffer.back() = '\0';
  Taken taken;
  taken.status = TarvTakeCommand(handle, buffer.data(), capacity, &taken.length,
                                 &taken.sequence, &taken.missed);
  taken.text = buffer.data();
  return taken;
}

TEST_F(Api, ReceiverTakesEachCommandWithItsSequenceAndTheMissedOnes) {
  fake.object[0] = 252;  // as a receiver's block may be after a restart
  TarvHandle receiver = 0;
  ASSERT_EQ(TarvCreateReceiver(&receiver), TarvOk);
  EXPECT_GT(receiver, 0);
  const struct {
    std::vector<const char*> stored;
    TarvStatus status;
    const char* text;
    int32_t sequence, missed;
  } steps[] = {
      {{}, TarvNothingNew, "", -1, -1},
      {{"one"}, TarvOk, "one", 253, 0},
      {{}, TarvNothingNew, "", -1, -1},
      {{"two", "three"}, TarvOk, "three", 0, 1},  // across the wrap
      {{"same"}, TarvOk, "same", 1, 0},
      {{"same"}, TarvOk, "same", 2, 0},
  };
  for (const auto& step : steps) {
    for (const char* text : step.stored)
      FakeStore(text);
    Taken taken = Take(receiver);
    EXPECT_EQ(taken.status, step.status) << step.text;
    EXPECT_EQ(taken.text,
              step.status == TarvOk ? step.text : std::string(100, '#'))
        << step.text;
    EXPECT_EQ(taken.sequence, step.sequence) << step.text;
    EXPECT_EQ(taken.missed, step.missed) << step.text;
  }
  EXPECT_EQ(TarvClose(receiver), TarvOk);
  EXPECT_EQ(Calls(), "create remove");
}

TEST_F(Api, TextIsCutToTheBufferAndItsFullLengthTold) {
  const struct {
    size_t stored;
    int32_t capacity;
    size_t given;
  } cases[] = {{5, 1, 0},          {5, 2, 1},          {5, 5, 4},
               {5, 6, 5},          {5, 100, 5},        {0, 1, 0},
               {2999, 3000, 2999}, {2999, 2999, 2998}, {3500, 4000, 2999}};
  for (const auto& c : cases) {
    SetUp();
    TarvHandle receiver = 0;
    ASSERT_EQ(TarvCreateReceiver(&receiver), TarvOk);
    FakeStore(std::string(c.stored, 'x'));
    Taken taken = Take(receiver, c.capacity);
    EXPECT_EQ(taken.status, TarvOk) << c.capacity;
    EXPECT_EQ(taken.text, std::string(c.given, 'x')) << c.capacity;
    EXPECT_EQ(taken.length,
              static_cast<int32_t>(c.stored < 2999 ? c.stored : 2999))
        << c.capacity;
    EXPECT_EQ(TarvClose(receiver), TarvOk);
  }
}

TEST_F(Api, OutParametersMayBeNull) {
  TarvHandle receiver = 0;
  ASSERT_EQ(TarvCreateReceiver(&receiver), TarvOk);
  FakeStore("one");
  char text[8];
  EXPECT_EQ(
      TarvTakeCommand(receiver, text, sizeof text, nullptr, nullptr, nullptr),
      TarvOk);
  EXPECT_STREQ(text, "one");
  EXPECT_EQ(TarvClose(receiver), TarvOk);
}

TEST_F(Api, ACreateThatFailsHoldsNothing) {
  const struct {
    Creation creation;
    TarvStatus status;
    int32_t systemError;
  } cases[] = {{Creation::Exists, TarvExists, 0},
               {Creation::Failed, TarvCreateFailed, 28}};
  for (const auto& c : cases) {
    SetUp();
    listener.creation = c.creation;
    TarvHandle receiver = 5;
    EXPECT_EQ(TarvCreateReceiver(&receiver), c.status);
    EXPECT_EQ(receiver, 5);
    EXPECT_EQ(TarvSystemError(), c.systemError);
    EXPECT_EQ(Calls(), "create");
    // Nothing is held: the next one may be made.
    listener.creation = Creation::Created;
    ASSERT_EQ(TarvCreateReceiver(&receiver), TarvOk);
    EXPECT_EQ(TarvClose(receiver), TarvOk);
  }
}

TEST_F(Api, WatchReadsARunningReceiversObjectAndEndsWhenItIsLost) {
  fake.facts = {true, ObjectKind::Regular, 1001, 0644, BlockSize, 1000};
  FakeStore("before");
  TarvHandle watch = 0;
  ASSERT_EQ(TarvWatchReceiver(&watch), TarvOk);
  EXPECT_EQ(Take(watch).status, TarvNothingNew);
  FakeStore("one");
  EXPECT_EQ(Take(watch).text, "one");
  listener.gone = true;
  FakeStore("two");
  EXPECT_EQ(Take(watch).status, TarvObjectLost);
  listener.gone = false;
  // Lost while the command was read: what was read is not given.
  fake.viewLooks = 0;
  fake.viewLostFromLook = 2;
  FakeStore("zeros");
  Taken torn = Take(watch);
  EXPECT_EQ(torn.status, TarvObjectLost);
  EXPECT_EQ(torn.length, -1);
  fake.viewLost = true;
  EXPECT_EQ(Take(watch).status, TarvObjectLost);
  EXPECT_EQ(TarvClose(watch), TarvOk);
  EXPECT_EQ(Calls(), "open-read map-read unmap close");
}

// Each reason why an object cannot be watched, or written, as its status;
// and what the open took is given back.
TEST_F(Api, WatchAndSendTellWhyNot) {
  const struct {
    const char* what;
    void (*arrange)();
    TarvStatus watch, send;
    const char* sendCalls;
  } cases[] = {
      {"no object", [] { fake.openProblem = ObjectProblem::Missing; },
       TarvNoReceiver, TarvNoReceiver, "open"},
      {"one in another session",
       [] {
         fake.openProblem = ObjectProblem::Missing;
         listener.otherSession = true;
       },
       TarvNoReceiver, TarvOtherSession, "open"},
      {"refused", [] { fake.openProblem = ObjectProblem::AccessDenied; },
       TarvAccessDenied, TarvAccessDenied, "open"},
      {"a symlink", [] { fake.openProblem = ObjectProblem::Symlink; },
       TarvSymlink, TarvSymlink, "open"},
      {"a FIFO",
       [] { fake.facts = {true, ObjectKind::Fifo, 1000, 0600, 0, 1000}; },
       TarvNotRegular, TarvNotRegular, "open close"},
      {"another's",
       [] { fake.facts = {true, ObjectKind::Regular, 1001, 0600, 4096, 1000}; },
       TarvOk, TarvOtherOwner, "open close"},
      {"writable by others",
       [] { fake.facts = {true, ObjectKind::Regular, 1000, 0620, 4096, 1000}; },
       TarvOk, TarvWritableByOthers, "open close"},
      {"too small",
       [] { fake.facts = {true, ObjectKind::Regular, 1000, 0600, 100, 1000}; },
       TarvTooSmall, TarvTooSmall, "open close"},
      {"unmappable", [] { fake.mapFails = true; }, TarvMapFailed, TarvMapFailed,
       "open map close"},
      {"other failure", [] { fake.openProblem = ObjectProblem::OpenFailed; },
       TarvOpenFailed, TarvOpenFailed, "open"},
  };
  for (const auto& c : cases) {
    SetUp();
    c.arrange();
    TarvHandle watch = 0;
    EXPECT_EQ(TarvWatchReceiver(&watch), c.watch) << c.what;
    if (c.watch == TarvOk) {
      EXPECT_EQ(TarvClose(watch), TarvOk);
    }
    fake.calls.clear();
    EXPECT_EQ(TarvSendCommand("cmd"), c.send) << c.what;
    EXPECT_EQ(Calls(), c.sendCalls) << c.what;
    EXPECT_EQ(fake.object, std::vector<unsigned char>(BlockSize)) << c.what;
  }
}

TEST_F(Api, SendStoresInTurnAsTarvcmdDoesAfterLettingAnyoneToTheFront) {
  fake.facts = Mine;
  const struct {
    std::string text;
    size_t stored;
  } cases[] = {
      {"open C:\\notes.txt", 17}, {"", 0}, {std::string(4000, 'y'), 2999}};
  for (const auto& c : cases) {
    fake.calls.clear();
    uint8_t before = fake.object[0];
    EXPECT_EQ(TarvSendCommand(c.text.c_str()), TarvOk);
    EXPECT_EQ(Calls(), "open map allow-foreground lock-open wait:" +
                           std::to_string(LockWaitSlice) +
                           " unmap unlock-after:" +
                           std::to_string(StoreInterval) + " close");
    EXPECT_EQ(fake.object[0], NextSequence(before));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&fake.object[1])),
              c.text.substr(0, c.stored));
  }
}

TEST_F(Api, CheckGivesTheStatusAndTheWords) {
  const struct {
    void (*arrange)();
    TarvStatus status;
    const char* words;
  } cases[] = {
      {[] { fake.facts = Mine; }, TarvOk,
       "Yes: tarvcmd can forward to /Name now.\n"
       "  size:     4096 bytes\n"
       "  owner:    alice, mode 0600\n"
       "  sequence: 0\n"
       "  command:  \n"
       "  lock:     free, so a forward stores at once\n"},
      {[] { fake.openProblem = ObjectProblem::Missing; }, TarvNoReceiver,
       "No: there is no shared object /Name.\n"
       "Is the receiving application running? Start it, then try again.\n"},
  };
  for (const auto& c : cases) {
    SetUp();
    c.arrange();
    char words[1000];
    int32_t length = 0;
    EXPECT_EQ(TarvCheckReceiver(words, sizeof words, &length), c.status);
    EXPECT_STREQ(words, c.words);
    EXPECT_EQ(length, static_cast<int32_t>(strlen(c.words)));
    // Cut to a smaller buffer, with the full length still told.
    EXPECT_EQ(TarvCheckReceiver(words, 4, &length), c.status);
    EXPECT_EQ(std::string(words), std::string(c.words, 3));
    EXPECT_EQ(length, static_cast<int32_t>(strlen(c.words)));
  }
}

// The wait looks, pauses a millisecond, and looks again until the time is
// up, with the timer's fine ticks asked for only while it pauses.
TEST_F(Api, WaitLooksEveryMillisecondUntilACommandOrTheTimeout) {
  const struct {
    int32_t timeout;
    int storeAtPause;  // 0: none
    TarvStatus status;
    size_t pauses;
  } cases[] = {{0, 0, TarvNothingNew, 0},   {1, 0, TarvNothingNew, 1},
               {20, 0, TarvNothingNew, 20}, {20, 3, TarvOk, 3},
               {20, 20, TarvOk, 20},        {20, 21, TarvNothingNew, 20}};
  for (const auto& c : cases) {
    SetUp();
    for (int i = 1; i <= 25; ++i)
      listener.pauses.push_back([i, &c] {
        if (i == c.storeAtPause)
          FakeStore("late");
        EXPECT_EQ(listener.fineTicks, 1);
      });
    TarvHandle receiver = 0;
    ASSERT_EQ(TarvCreateReceiver(&receiver), TarvOk);
    char text[10] = "";
    EXPECT_EQ(TarvWaitForCommand(receiver, c.timeout, text, sizeof text,
                                 nullptr, nullptr, nullptr),
              c.status)
        << c.timeout << " " << c.storeAtPause;
    EXPECT_EQ(listener.paused, c.pauses) << c.timeout << " " << c.storeAtPause;
    EXPECT_EQ(listener.fineTicks, 0);
    // A wait of no time is one look, and costs the timer nothing.
    EXPECT_EQ(listener.fineTicksBegun, c.timeout > 0 ? 1 : 0);
    EXPECT_STREQ(text, c.status == TarvOk ? "late" : "");
    EXPECT_EQ(TarvClose(receiver), TarvOk);
  }
}

// Bad use gets a status, touches nothing and calls nothing.
TEST_F(Api, BadUseGetsAStatusAndDoesNothing) {
  TarvHandle receiver = 0;
  ASSERT_EQ(TarvCreateReceiver(&receiver), TarvOk);
  TarvHandle closed = 0;
  ASSERT_EQ(TarvWatchReceiver(&closed), TarvOk);
  ASSERT_EQ(TarvClose(closed), TarvOk);
  FakeStore("waiting");
  fake.calls.clear();
  char text[10] = "x";
  int32_t length = 7;
  const struct {
    const char* what;
    TarvStatus status;
    TarvStatus expected;
  } cases[] = {
      {"create into null", TarvCreateReceiver(nullptr), TarvBadArgument},
      {"a second receiver", TarvCreateReceiver(&closed), TarvBusy},
      {"watch into null", TarvWatchReceiver(nullptr), TarvBadArgument},
      {"take into null",
       TarvTakeCommand(receiver, nullptr, 10, &length, nullptr, nullptr),
       TarvBadArgument},
      {"take into no room",
       TarvTakeCommand(receiver, text, 0, &length, nullptr, nullptr),
       TarvBadArgument},
      {"take into less than none",
       TarvTakeCommand(receiver, text, -1, &length, nullptr, nullptr),
       TarvBadArgument},
      {"take from a closed handle",
       TarvTakeCommand(closed, text, 10, &length, nullptr, nullptr),
       TarvBadHandle},
      {"take from no handle",
       TarvTakeCommand(0, text, 10, &length, nullptr, nullptr), TarvBadHandle},
      {"take from a made-up handle",
       TarvTakeCommand(-7, text, 10, &length, nullptr, nullptr), TarvBadHandle},
      {"take from the next handle",
       TarvTakeCommand(receiver + 2, text, 10, &length, nullptr, nullptr),
       TarvBadHandle},
      {"wait a negative time",
       TarvWaitForCommand(receiver, -1, text, 10, &length, nullptr, nullptr),
       TarvBadArgument},
      {"wait into null",
       TarvWaitForCommand(receiver, 0, nullptr, 10, &length, nullptr, nullptr),
       TarvBadArgument},
      {"wait into no room",
       TarvWaitForCommand(receiver, 5, text, 0, &length, nullptr, nullptr),
       TarvBadArgument},
      {"wait on a closed handle",
       TarvWaitForCommand(closed, 5, text, 10, &length, nullptr, nullptr),
       TarvBadHandle},
      {"close a closed handle", TarvClose(closed), TarvBadHandle},
      {"close no handle", TarvClose(0), TarvBadHandle},
      {"send null", TarvSendCommand(nullptr), TarvBadArgument},
      {"check into null", TarvCheckReceiver(nullptr, 10, &length),
       TarvBadArgument},
      {"check into no room", TarvCheckReceiver(text, 0, &length),
       TarvBadArgument},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.status, c.expected) << c.what;
  EXPECT_STREQ(text, "x");
  EXPECT_EQ(length, 7);
  EXPECT_EQ(Calls(), "");
  EXPECT_EQ(listener.paused, 0u);
  // The receiver is as it was.
  EXPECT_EQ(Take(receiver).text, "waiting");
  EXPECT_EQ(TarvClose(receiver), TarvOk);
}

// A watch, a send and a check in one process, each with an object of its
// own: the send lands in the object that the watch sees.
TEST_F(Api, AWatchASendAndACheckGoTogether) {
  fake.facts = Mine;
  TarvHandle watch = 0;
  ASSERT_EQ(TarvWatchReceiver(&watch), TarvOk);
  TarvHandle second = 0;
  EXPECT_EQ(TarvWatchReceiver(&second), TarvBusy);
  EXPECT_EQ(TarvSendCommand("cmd"), TarvOk);
  char words[100];
  EXPECT_EQ(TarvCheckReceiver(words, sizeof words, nullptr), TarvOk);
  EXPECT_EQ(Take(watch).text, "cmd");
  EXPECT_EQ(TarvClose(watch), TarvOk);
}

// A store that went into private pages, since the object shrank under
// the view, reached no receiver.
TEST_F(Api, SendIntoAnObjectThatShrankIsNotDone) {
  fake.facts = Mine;
  fake.viewLost = true;
  EXPECT_EQ(TarvSendCommand("lost"), TarvObjectLost);
  fake.viewLost = false;
  EXPECT_EQ(TarvSendCommand("kept"), TarvOk);
}

// A receiver's own object may shrink or lose its name to a peer too: its
// takes say so from then on.
TEST_F(Api, AReceiverWhoseObjectIsLostSaysSo) {
  bool* const losses[] = {&fake.viewLost, &listener.gone};
  for (bool* lose : losses) {
    SetUp();
    TarvHandle receiver = 0;
    ASSERT_EQ(TarvCreateReceiver(&receiver), TarvOk);
    FakeStore("one");
    *lose = true;
    EXPECT_EQ(Take(receiver).status, TarvObjectLost);
    char text[10];
    EXPECT_EQ(TarvWaitForCommand(receiver, 5, text, sizeof text, nullptr,
                                 nullptr, nullptr),
              TarvObjectLost);
    EXPECT_EQ(TarvClose(receiver), TarvOk);
  }
}

TEST(TarvStatusText, NamesEveryStatusApartAndNoOther) {
  std::vector<std::string> seen;
  for (TarvStatus status = TarvOk; status <= TarvBusy; ++status) {
    std::string text = TarvStatusText(status);
    EXPECT_NE(text, "unknown status") << status;
    for (const std::string& other : seen)
      EXPECT_NE(text, other) << status;
    seen.push_back(text);
  }
  for (TarvStatus status : {-1, TarvBusy + 1, 1000})
    EXPECT_STREQ(TarvStatusText(status), "unknown status") << status;
}

}  // namespace
