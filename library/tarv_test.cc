// The C API over the fake platform: each call's way through, what it
// gives the caller, what it holds and gives back, and its status.

#include "tarv.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "block_publication.h"
#include "fake_listen_platform.h"
#include "forward_context.h"
#include "receiver.h"
#include "receiver_record.h"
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
  // As a receiver's block may be, once it takes over the object of one
  // that closed.
  fake.object[0] = 252;
  DeclareFakeReceiver(AsksWake);
  LeaveReceiverRecord(fake.object.data(), 77);
  listener.creation = Creation::Exists;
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
  // The claim is made in turn with the forwards; the close wakes a
  // forward that waits for a take.
  EXPECT_EQ(Calls(),
            "create open map lock-open wait:5000 sign unlock-after:0 "
            "taken:253 taken:0 taken:1 taken:2 taken:2 remove");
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
    const char* calls;
  } cases[] = {
      // What stands there has no record: it is looked at and left alone.
      {Creation::Exists, TarvExists, 0, "create open map unmap close"},
      {Creation::Failed, TarvCreateFailed, 28, "create"}};
  for (const auto& c : cases) {
    SetUp();
    listener.creation = c.creation;
    TarvHandle receiver = 5;
    EXPECT_EQ(TarvCreateReceiver(&receiver), c.status);
    EXPECT_EQ(receiver, 5);
    EXPECT_EQ(TarvSystemError(), c.systemError);
    EXPECT_EQ(Calls(), c.calls);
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
    EXPECT_EQ(fake.object, FakeSystem().object) << c.what;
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
    EXPECT_EQ(
        Calls(),
        "open map front:any lock-open wait:" + std::to_string(LockWaitSlice) +
            " unmap unlock-after:" + std::to_string(StoreInterval) + " close");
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
       "  receiver: undeclared, so forwards come 25 ms apart and it must "
       "look that often\n"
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

// The wait sleeps until a store, or for LookInterval at the most, looks,
// and sleeps again until the time is up: the last sleep is what is left.
TEST_F(Api, WaitSleepsBetweenLooksUntilACommandOrTheTimeout) {
  using Waits = std::vector<int>;
  const struct {
    int32_t timeout;
    int32_t options;
    int storeAtWait;  // 0: none
    TarvStatus status;
    Waits waits;
  } cases[] = {
      {0, 0, 0, TarvNothingNew, {}},
      {1, 0, 0, TarvNothingNew, {1}},
      {20, 0, 0, TarvNothingNew, {15, 5}},
      {50, 0, 2, TarvOk, {15, 15}},
      {45, 0, 3, TarvOk, {15, 15, 15}},
      {45, 0, 4, TarvNothingNew, {15, 15, 15}},
      {2500, TarvWakesAlone, 0, TarvNothingNew, {1000, 1000, 500}},
      {2500, TarvUndeclared, 0, TarvNothingNew, Waits(166, 15)},
  };
  for (const auto& c : cases) {
    SetUp();
    for (int i = 1; i <= 200; ++i)
      listener.pauses.push_back([i, &c] {
        if (i == c.storeAtWait)
          FakeStore("late");
      });
    TarvHandle receiver = 0;
    ASSERT_EQ(TarvCreateReceiverWith(&receiver, 0, c.options), TarvOk);
    char text[10] = "";
    EXPECT_EQ(TarvWaitForCommand(receiver, c.timeout, text, sizeof text,
                                 nullptr, nullptr, nullptr),
              c.status)
        << c.timeout << " " << c.storeAtWait;
    Waits expected = c.waits;
    if (c.options == TarvUndeclared)
      expected.push_back(2500 - 166 * 15);
    EXPECT_EQ(listener.waits, expected) << c.timeout << " " << c.storeAtWait;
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

// The record a receiver writes, for each way to make one.
TEST_F(Api, AReceiverDeclaresItselfAsItIsMade) {
  const uint32_t All = AsksWake | AsksAcknowledgement | AsksFront |
                       CountsTakes | AsksContext | AsksAnswer;
  const size_t WithContext = ContextOffset + DefaultContextLength;
  const struct {
    const char* what;
    int32_t pace, options;
    void (*arrange)();
    size_t size;
    bool declared;
    uint32_t asks;
    int recordedPace;
    const char* calls;
  } cases[] = {
      {"by default", 0, 0, [] {}, WithContext, true, All, DefaultPace,
       "create sign name"},
      {"without the front", 0, TarvNoFront, [] {}, WithContext, true,
       All & ~AsksFront, DefaultPace, "create sign name"},
      {"without the context", 0, TarvWithoutContext, [] {}, DeclaredObjectSize,
       true, All & ~AsksContext, DefaultPace, "create sign name"},
      {"without answers", 0, TarvWithoutAnswers, [] {}, WithContext, true,
       All & ~AsksAnswer, DefaultPace, "create sign name"},
      // Its answers' way cannot be had.
      {"no channel for answers", 0, 0, [] { listener.answerChannel = false; },
       WithContext, true, All & ~AsksAnswer, DefaultPace, "create sign name"},
      {"woken alone", 250, TarvWakesAlone, [] {}, WithContext, true, All, 250,
       "create sign name"},
      {"too fast a pace", 10, 0, [] {}, WithContext, true, All, MinimumPace,
       "create sign name"},
      {"too slow a pace", 60000, 0, [] {}, WithContext, true, All, MaximumPace,
       "create sign name"},
      // A ticket is taken while its forward holds the lock to the take:
      // no answers without an acknowledgement.
      {"events squatted", 0, 0,
       [] { listener.wakeSignal = listener.takenSignal = false; }, WithContext,
       true, AsksFront | CountsTakes | AsksContext, DefaultPace,
       "create sign name"},
      {"undeclared", 0, TarvUndeclared, [] {}, BlockSize, false, 0, 0,
       "create name"},
      // Forwarders would take it for gone.
      {"a sign that cannot be held", 0, 0, [] { listener.signHeld = false; },
       WithContext, false, 0, 0, "create sign name"},
  };
  for (const auto& c : cases) {
    SetUp();
    c.arrange();
    TarvHandle receiver = 0;
    ASSERT_EQ(TarvCreateReceiverWith(&receiver, c.pace, c.options), TarvOk)
        << c.what;
    EXPECT_EQ(listener.createdSize, c.size) << c.what;
    ReceiverRecord record =
        ReadReceiverRecord(fake.object.data(), fake.object.size());
    EXPECT_EQ(Declared(record), c.declared) << c.what;
    EXPECT_EQ(record.asks, c.asks) << c.what;
    EXPECT_EQ(record.pace, c.recordedPace) << c.what;
    EXPECT_EQ(record.contextLength,
              (c.asks & AsksContext) != 0 ? DefaultContextLength : 0)
        << c.what;
    if (c.declared) {
      EXPECT_EQ(record.processId, 4242u) << c.what;
      EXPECT_EQ(record.processStart, 0x1122334455667788ull) << c.what;
    }
    EXPECT_EQ(Calls(), c.calls) << c.what;
    EXPECT_EQ(TarvClose(receiver), TarvOk);
    // Closed, it leaves the record to the next one.
    EXPECT_EQ(
        ReadReceiverRecord(fake.object.data(), fake.object.size()).processId,
        0u)
        << c.what;
  }
  TarvHandle receiver = 0;
  for (int32_t options : {32, TarvUndeclared | TarvNoFront,
                          TarvUndeclared | TarvWithoutContext, -1})
    EXPECT_EQ(TarvCreateReceiverWith(&receiver, 0, options), TarvBadArgument)
        << options;
  EXPECT_EQ(TarvCreateReceiverWith(&receiver, -1, 0), TarvBadArgument);
}

// A new object is whole before any forward finds it: its record is
// written before it gets its name, and where its name comes with it, as
// on Windows, while the receiver holds the lock that forwards take before
// they read the record in turn. A name that another took meanwhile sends
// the receiver to that object, as to any that exists.
TEST_F(Api, ANewObjectIsWholeBeforeAnyForwardFindsIt) {
  const struct {
    const char* what;
    void (*arrange)();
    TarvStatus status;
    const char* calls;
  } cases[] = {
      {"named once whole", [] {}, TarvOk, "create sign name"},
      {"made under its name, in turn", [] { fake.lockBeforeObject = true; },
       TarvOk, "lock-open:new wait:5000 create sign name unlock-after:0"},
      {"its name taken meanwhile, by one that runs",
       [] {
         listener.naming = Creation::Exists;
         listener.atName = [] { DeclareFakeReceiver(AsksWake); };
       },
       TarvExists, "create sign name open map runs:77 unmap close"},
      {"its name not to be had", [] { listener.naming = Creation::Failed; },
       TarvCreateFailed, "create sign name"},
  };
  for (const auto& c : cases) {
    SetUp();
    fake.facts = Mine;
    static bool wholeAtName;
    wholeAtName = false;
    c.arrange();
    auto arranged = listener.atName;
    listener.atName = [arranged] {
      ReceiverRecord record =
          ReadReceiverRecord(fake.object.data(), fake.object.size());
      wholeAtName = Declared(record) && record.processId == 4242;
      if (arranged)
        arranged();
    };
    TarvHandle receiver = 0;
    EXPECT_EQ(TarvCreateReceiver(&receiver), c.status) << c.what;
    EXPECT_EQ(Calls(), c.calls) << c.what;
    EXPECT_TRUE(wholeAtName) << c.what;
    if (c.status == TarvOk) {
      EXPECT_EQ(TarvClose(receiver), TarvOk) << c.what;
    } else {
      EXPECT_EQ(TarvClose(receiver), TarvBadHandle) << c.what;
      EXPECT_EQ(TarvCreateReceiver(&receiver), c.status) << c.what;
    }
  }
}

// A receiver that takes an object over starts from the take that the
// record tells once it has claimed it: a command that its forward
// withdrew in the meantime, as the receiver before had left it untaken,
// is not its to take.
TEST_F(Api, AReceiverTakesOverFromWhatTheRecordSaysAtItsClaim) {
  for (bool withdrawn : {false, true}) {
    SetUp();
    DeclareFakeReceiver(AsksWake | AsksAcknowledgement | CountsTakes);
    FakeStore("for the one before");
    fake.receiverRuns = false;
    listener.creation = Creation::Exists;
    if (withdrawn)
      listener.atNameLook = [] { WithdrawCommand(fake.object.data(), 1); };
    TarvHandle receiver = 0;
    ASSERT_EQ(TarvCreateReceiver(&receiver), TarvOk) << withdrawn;
    Taken taken = Take(receiver);
    EXPECT_EQ(taken.status, withdrawn ? TarvNothingNew : TarvOk) << withdrawn;
    if (!withdrawn) {
      EXPECT_EQ(taken.text, "for the one before");
    }
    EXPECT_EQ(TarvClose(receiver), TarvOk);
  }
}

// An object under the name is taken over only when its record says that
// a receiver made it, and that one has closed or no longer runs; then at
// once.
TEST_F(Api, AReceiverTakesOverOnlyWhatAReceiverThatIsGoneLeft) {
  const struct {
    const char* what;
    void (*arrange)();
    TarvStatus status;
    const char* calls;
  } cases[] = {
      {"a receiver that is gone",
       [] {
         DeclareFakeReceiver(AsksWake);
         fake.receiverRuns = false;
       },
       TarvOk,
       "create open map runs:77 lock-open wait:5000 runs:77 sign "
       "unlock-after:0"},
      {"a receiver that closed",
       [] {
         DeclareFakeReceiver(AsksWake);
         LeaveReceiverRecord(fake.object.data(), 77);
       },
       TarvOk, "create open map lock-open wait:5000 sign unlock-after:0"},
      // Every claimant holds the lock and the sign: one found in turn,
      // with the sign free, was left by a claimant that ended.
      {"a claim left by a claimant that ended",
       [] {
         DeclareFakeReceiver(AsksWake);
         fake.receiverRuns = false;
         ClaimReceiverRecord(
             fake.object.data(),
             ReadReceiverRecord(fake.object.data(), fake.object.size()));
       },
       TarvOk, "create open map lock-open wait:5000 sign unlock-after:0"},
      {"a receiver that runs", [] { DeclareFakeReceiver(AsksWake); },
       TarvExists, "create open map runs:77 unmap close"},
      {"one whose sign another took first",
       [] {
         DeclareFakeReceiver(AsksWake);
         fake.receiverRuns = false;
         listener.signHeld = false;
       },
       TarvExists,
       "create open map runs:77 lock-open wait:5000 runs:77 sign "
       "unlock-after:0 unmap close"},
      {"no record", [] {}, TarvExists, "create open map unmap close"},
      // A claimant of an older version claims without the lock: of two
      // that race, the record goes to the first to claim it, even where
      // that one has written its own by the time the other claims.
      {"one that another receiver claims first",
       [] {
         DeclareFakeReceiver(AsksWake);
         fake.receiverRuns = false;
         listener.atNameLook = [] {
           ClaimReceiverRecord(
               fake.object.data(),
               ReadReceiverRecord(fake.object.data(), fake.object.size()));
         };
       },
       TarvExists,
       "create open map runs:77 lock-open wait:5000 runs:77 sign "
       "unlock-after:0 unmap close"},
      {"one that another receiver has taken over meanwhile",
       [] {
         DeclareFakeReceiver(AsksWake);
         fake.receiverRuns = false;
         listener.atNameLook = [] {
           ReceiverRecord left =
               ReadReceiverRecord(fake.object.data(), fake.object.size());
           ClaimReceiverRecord(fake.object.data(), left);
           left.processId = 5000;
           WriteReceiverRecord(fake.object.data(), left);
         };
       },
       TarvExists,
       "create open map runs:77 lock-open wait:5000 runs:77 sign "
       "unlock-after:0 unmap close"},
      {"another user's",
       [] {
         DeclareFakeReceiver(AsksWake);
         fake.receiverRuns = false;
         fake.facts = {true, ObjectKind::Regular, 1001, 0600, 4096, 1000};
       },
       TarvExists, "create open close"},
  };
  for (const auto& c : cases) {
    SetUp();
    FakeStore("left behind");
    c.arrange();
    listener.creation = Creation::Exists;
    std::vector<unsigned char> before = fake.object;
    TarvHandle receiver = 0;
    EXPECT_EQ(TarvCreateReceiver(&receiver), c.status) << c.what;
    EXPECT_EQ(Calls(), c.calls) << c.what;
    ReceiverRecord record =
        ReadReceiverRecord(fake.object.data(), fake.object.size());
    if (c.status != TarvOk) {
      if (!listener.atNameLook) {
        EXPECT_EQ(fake.object, before) << c.what;
      }
      EXPECT_NE(record.processId, 4242u) << c.what;
      continue;
    }
    EXPECT_EQ(record.processId, 4242u) << c.what;
    EXPECT_EQ(record.asks, AsksWake | AsksAcknowledgement | AsksFront |
                               CountsTakes | AsksAnswer);
    // What was stored for the one that is gone is not taken.
    EXPECT_EQ(Take(receiver).status, TarvNothingNew) << c.what;
    FakeStore("for the new one");
    EXPECT_EQ(Take(receiver).text, "for the new one") << c.what;
    EXPECT_EQ(TarvClose(receiver), TarvOk);
  }
}

// A command that landed in the object a receiver ends up with is its to
// take: one stored into a new object before its record was written, as
// into an undeclared one, and one stored after the last take of the
// receiver before, for which a forward may wait still: the receiver that
// takes over does not write that one's sequence as taken.
TEST_F(Api, AReceiverTakesWhatLandedBeforeItsRecord) {
  const struct {
    const char* what;
    void (*arrange)();
  } cases[] = {
      {"stored as the object is made",
       [] { listener.atCreate = [] { FakeStore("early"); }; }},
      {"stored for a receiver that is gone, untaken",
       [] {
         DeclareFakeReceiver(AsksWake | AsksAcknowledgement);
         FakeStore("early");
         fake.receiverRuns = false;
         listener.creation = Creation::Exists;
       }},
      {"stored for a receiver that closed, untaken",
       [] {
         DeclareFakeReceiver(AsksWake | AsksAcknowledgement);
         FakeStore("early");
         LeaveReceiverRecord(fake.object.data(), 77);
         listener.creation = Creation::Exists;
       }},
  };
  for (const auto& c : cases) {
    SetUp();
    c.arrange();
    TarvHandle receiver = 0;
    ASSERT_EQ(TarvCreateReceiver(&receiver), TarvOk) << c.what;
    EXPECT_EQ(ReadTaken(fake.object.data()), 0) << c.what;
    Taken taken = Take(receiver);
    EXPECT_EQ(taken.status, TarvOk) << c.what;
    EXPECT_EQ(taken.text, "early") << c.what;
    EXPECT_EQ(taken.sequence, 1) << c.what;
    EXPECT_EQ(taken.missed, 0) << c.what;
    EXPECT_EQ(ReadTaken(fake.object.data()), 1) << c.what;
    EXPECT_EQ(TarvClose(receiver), TarvOk);
  }
}

// A receiver started while the one before it closes, or while its object
// goes, waits for that and takes the object over or makes a new one; it
// is refused only once the one before has been closing for longer than
// CloseWaitLimit.
TEST_F(Api, AReceiverStartedAsTheOneBeforeClosesGetsTheObject) {
  const struct {
    const char* what;
    void (*arrange)();
    TarvStatus status;
    const char* calls;  // null: too many to name
  } cases[] = {
      {"its sign let go soon",
       [] {
         listener.signHeld = false;
         listener.atPause = [] { listener.signHeld = true; };
       },
       TarvOk,
       "create open map lock-open wait:5000 sign unlock-after:0 unmap "
       "close pause:1 create open map lock-open wait:5000 sign "
       "unlock-after:0"},
      {"its name removed soon",
       [] {
         listener.signHeld = false;
         listener.atPause = [] {
           listener.signHeld = true;
           listener.creation = Creation::Created;
         };
       },
       TarvOk,
       "create open map lock-open wait:5000 sign unlock-after:0 unmap "
       "close pause:1 create sign name"},
      {"its name removed before the open",
       [] {
         fake.openProblem = ObjectProblem::Missing;
         listener.atPause = [] {
           fake.openProblem = ObjectProblem::None;
           listener.creation = Creation::Created;
         };
       },
       TarvOk, "create open pause:1 create sign name"},
      {"its name removed before the name is looked at",
       [] {
         listener.nameStands = false;
         listener.atPause = [] { listener.creation = Creation::Created; };
       },
       TarvOk,
       "create open map lock-open wait:5000 sign unlock-after:0 unmap "
       "close pause:1 create sign name"},
      {"closing for too long", [] { listener.signHeld = false; }, TarvExists,
       nullptr},
      // A claimant holds the lock: without it, a claim found may be at
      // work, and is waited for, never taken.
      {"claimed, with the lock held all along",
       [] {
         ClaimReceiverRecord(
             fake.object.data(),
             ReadReceiverRecord(fake.object.data(), fake.object.size()));
         fake.lockHeldWaits = 1 << 20;
         fake.lockAtLast = LockWait::Held;
       },
       TarvExists, nullptr},
  };
  for (const auto& c : cases) {
    SetUp();
    DeclareFakeReceiver(AsksWake);
    LeaveReceiverRecord(fake.object.data(), 77);
    listener.creation = Creation::Exists;
    c.arrange();
    TarvHandle receiver = 0;
    EXPECT_EQ(TarvCreateReceiver(&receiver), c.status) << c.what;
    if (c.calls != nullptr) {
      EXPECT_EQ(Calls(), c.calls) << c.what;
    }
    EXPECT_LE(listener.clock, CloseWaitLimit) << c.what;
    if (c.status == TarvOk) {
      EXPECT_EQ(
          ReadReceiverRecord(fake.object.data(), fake.object.size()).processId,
          4242u)
          << c.what;
      EXPECT_EQ(TarvClose(receiver), TarvOk);
    } else {
      EXPECT_EQ(listener.clock, CloseWaitLimit) << c.what;
    }
  }
}

// Where the user has a runtime folder, the receiver makes its object
// there, takes over only what is there, and removes only that: the shared
// name, whoever holds it, is never looked at.
TEST_F(Api, AReceiverWithARuntimeFolderNeverTouchesTheSharedName) {
  const struct {
    const char* what;
    Creation creation;
    bool gone;  // the receiver of an object there is gone
    TarvStatus status;
    const char* calls;
  } cases[] = {
      {"made anew", Creation::Created, false, TarvOk,
       "look:/run/user/1000 create:/run/user/1000/TarvSharedValue sign "
       "name:/run/user/1000/TarvSharedValue taken:0 "
       "remove:/run/user/1000/TarvSharedValue"},
      {"taken over", Creation::Exists, true, TarvOk,
       "look:/run/user/1000 create:/run/user/1000/TarvSharedValue "
       "open:/run/user/1000/TarvSharedValue map runs:77 lock-open wait:5000 "
       "runs:77 sign unlock-after:0 taken:0 "
       "remove:/run/user/1000/TarvSharedValue"},
      {"another's that runs", Creation::Exists, false, TarvExists,
       "look:/run/user/1000 create:/run/user/1000/TarvSharedValue "
       "open:/run/user/1000/TarvSharedValue map runs:77 unmap close"},
  };
  for (const auto& c : cases) {
    SetUp();
    fake.folders = true;
    fake.folderFacts = {{"/run/user/1000", FakeFolder()}};
    fake.inFolderFacts = {true, ObjectKind::Regular, 1000, 0600, 4096, 1000};
    // Under the shared name, another user's object.
    fake.facts = {true, ObjectKind::Regular, 1001, 0600, 4096, 1000};
    DeclareFakeReceiver(AsksWake);
    fake.receiverRuns = !c.gone;
    listener.creation = c.creation;
    TarvHandle receiver = 0;
    EXPECT_EQ(TarvCreateReceiver(&receiver), c.status) << c.what;
    if (c.status == TarvOk) {
      EXPECT_EQ(TarvClose(receiver), TarvOk) << c.what;
    }
    EXPECT_EQ(Calls(), c.calls) << c.what;
  }
}

// A receiver that takes over an object with an area asks for what it
// holds, and never gives the context left there to a command of its own.
TEST_F(Api, AReceiverThatTakesOverAnAreaGivesNoContextLeftThere) {
  DeclareFakeContextReceiver(AsksWake, 8192);
  fake.receiverRuns = false;
  listener.creation = Creation::Exists;
  // Left for the command that comes next.
  WriteForwardContext(fake.object.data() + ContextOffset, 8192,
                      NextSequence(fake.object[0]),
                      {nullptr, 0, nullptr,
                       [](const void*, char*, size_t) { return size_t{0}; },
                       [](const void*, char*, size_t, uint32_t* kind) {
                         *kind = TokenNone;
                         return size_t{0};
                       }});
  TarvHandle receiver = 0;
  ASSERT_EQ(TarvCreateReceiver(&receiver), TarvOk);
  ReceiverRecord record =
      ReadReceiverRecord(fake.object.data(), fake.object.size());
  EXPECT_NE(record.asks & AsksContext, 0u);
  EXPECT_EQ(record.contextLength, 8192u);
  FakeStore("from an older forwarder");
  ASSERT_EQ(Take(receiver).status, TarvOk);
  int32_t count = -1;
  EXPECT_EQ(TarvContextArgumentCount(receiver, &count), TarvNoContext);
  EXPECT_EQ(TarvClose(receiver), TarvOk);
}

// A declared receiver's takes tell the forward that waits, and so does
// its close; a watch's, and an undeclared receiver's, tell nobody.
TEST_F(Api, OnlyAReceiverThatAsksForItAcknowledgesItsTakes) {
  const struct {
    const char* what;
    bool watch;
    int32_t options;
    const char* calls;
  } cases[] = {
      {"a declared receiver", false, 0,
       "create sign name taken:1 taken:1 remove"},
      {"an undeclared one", false, TarvUndeclared, "create name remove"},
      {"a watch", true, 0, "open-read map-read unmap close"},
  };
  for (const auto& c : cases) {
    SetUp();
    fake.facts = Mine;
    TarvHandle handle = 0;
    ASSERT_EQ(c.watch ? TarvWatchReceiver(&handle)
                      : TarvCreateReceiverWith(&handle, 0, c.options),
              TarvOk);
    FakeStore("one");
    EXPECT_EQ(Take(handle).text, "one") << c.what;
    EXPECT_EQ(Take(handle).status, TarvNothingNew) << c.what;
    EXPECT_EQ(TarvClose(handle), TarvOk);
    EXPECT_EQ(Calls(), c.calls) << c.what;
  }
}

// A send to a declared receiver waits for its take and lets it to the
// front; to one that is gone it stores nothing, and says so.
TEST_F(Api, SendToADeclaredReceiverWaitsForItsTake) {
  fake.facts = Mine;
  DeclareFakeReceiver(AsksWake | AsksAcknowledgement | AsksFront);
  EXPECT_EQ(TarvSendCommand("taken"), TarvOk);
  EXPECT_EQ(Calls(),
            "open map runs:77 front:77 lock-open wait:" +
                std::to_string(LockWaitSlice) +
                " runs:77 wake take-sign:100 unmap unlock-after:0 close");
  fake.calls.clear();
  fake.receiverRuns = false;
  std::vector<unsigned char> before = fake.object;
  EXPECT_EQ(TarvSendCommand("for nobody"), TarvReceiverGone);
  EXPECT_EQ(Calls(), "open map runs:77 unmap close");
  EXPECT_EQ(fake.object, before);
}

// What the context calls gave of the command taken last.
struct GivenContext {
  TarvStatus count, directory, token;
  std::vector<std::string> arguments;
  std::string directoryText, tokenText;
  int32_t kind = -1;
};

std::string CopiedBy(TarvStatus(TARV_CALL* call)(TarvHandle, char*, int32_t,
                                                 int32_t*),
                     TarvHandle handle, TarvStatus* status) {
  char text[300];
  int32_t length = -1;
  *status = call(handle, text, sizeof text, &length);
  return *status == TarvOk ? std::string(text, length) : "";
}

GivenContext ContextOf(TarvHandle handle) {
  GivenContext given;
  int32_t count = -1;
  given.count = TarvContextArgumentCount(handle, &count);
  for (int32_t i = 0; given.count == TarvOk && i < count; ++i) {
    char text[300];
    int32_t length = -1;
    EXPECT_EQ(TarvContextArgument(handle, i, text, sizeof text, &length),
              TarvOk);
    given.arguments.emplace_back(text, length);
  }
  given.directoryText =
      CopiedBy(TarvContextDirectory, handle, &given.directory);
  char token[300];
  int32_t length = -1;
  given.token =
      TarvContextToken(handle, token, sizeof token, &length, &given.kind);
  if (given.token == TarvOk)
    given.tokenText.assign(token, length);
  return given;
}

// A send of an argument list reaches a receiver that asks for the
// context with each argument whole, the sender's directory and token;
// a command with no context after it shows none, and one left out says
// so.
TEST_F(Api, AReceiverGetsEachCommandsOwnContext) {
  TarvHandle receiver = 0;
  ASSERT_EQ(TarvCreateReceiver(&receiver), TarvOk);
  fake.facts = Mine;
  fake.facts.size = fake.object.size();
  fake.environment = {{"XDG_ACTIVATION_TOKEN", "wl-7"}};
  const char* const arguments[] = {"open", "my file.txt", "", "a\"b\\"};
  ASSERT_EQ(TarvSendArguments(4, arguments), TarvOk);
  EXPECT_NE(Calls().find("directory"), std::string::npos);
  Taken taken = Take(receiver);
  ASSERT_EQ(taken.status, TarvOk);
  EXPECT_EQ(taken.text, "open my file.txt  a\"b\\");
  GivenContext given = ContextOf(receiver);
  EXPECT_EQ(given.count, TarvOk);
  EXPECT_EQ(given.arguments,
            std::vector<std::string>(arguments, arguments + 4));
  EXPECT_EQ(given.directory, TarvOk);
  EXPECT_EQ(given.directoryText, "/home/me/work");
  EXPECT_EQ(given.token, TarvOk);
  EXPECT_EQ(given.tokenText, "wl-7");
  EXPECT_EQ(given.kind, TarvTokenActivation);
  // Past the last one, and a buffer too short: its full length.
  char text[4];
  int32_t length = -1;
  EXPECT_EQ(TarvContextArgument(receiver, 4, text, sizeof text, &length),
            TarvBadArgument);
  EXPECT_EQ(TarvContextArgument(receiver, 1, text, sizeof text, &length),
            TarvOk);
  EXPECT_STREQ(text, "my ");
  EXPECT_EQ(length, 11);

  // A forward that writes none: its command shows none, and neither does
  // the next once the sequence comes round to the context's again.
  for (int i = 0; i < 256; ++i) {
    FakeStore("old");
    ASSERT_EQ(Take(receiver).status, TarvOk);
    GivenContext none = ContextOf(receiver);
    ASSERT_EQ(none.count, TarvNoContext) << i;
    EXPECT_EQ(none.directory, TarvNoContext);
    EXPECT_EQ(none.token, TarvNoContext);
  }

  // Left out, and a directory with no name.
  fake.directoryUnnamed = true;
  fake.environment.clear();
  std::string longOne(DefaultContextLength, 'x');
  const char* const tooLong[] = {"a", longOne.c_str()};
  ASSERT_EQ(TarvSendArguments(2, tooLong), TarvOk);
  ASSERT_EQ(Take(receiver, 4000).status, TarvOk);
  given = ContextOf(receiver);
  EXPECT_EQ(given.count, TarvLeftOut);
  EXPECT_EQ(TarvContextArgument(receiver, 0, text, sizeof text, &length),
            TarvLeftOut);
  EXPECT_EQ(given.directory, TarvUnnamedDirectory);
  EXPECT_EQ(given.token, TarvOk);
  EXPECT_EQ(given.tokenText, "");
  EXPECT_EQ(given.kind, TarvTokenNone);

  // No arguments at all: a command with no text, and a context.
  ASSERT_EQ(TarvSendArguments(0, nullptr), TarvOk);
  ASSERT_EQ(Take(receiver).status, TarvOk);
  int32_t count = -1;
  EXPECT_EQ(TarvContextArgumentCount(receiver, &count), TarvOk);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(TarvClose(receiver), TarvOk);
}

// A receiver made without the context, or a watch of one, has none to
// give; bad arguments give nothing.
TEST_F(Api, ContextCallsSayWhyThereIsNone) {
  TarvHandle receiver = 0;
  ASSERT_EQ(TarvCreateReceiverWith(&receiver, 0, TarvWithoutContext), TarvOk);
  fake.facts = Mine;
  fake.facts.size = fake.object.size();
  int32_t count = -1;
  EXPECT_EQ(TarvContextArgumentCount(receiver, &count), TarvNoContext);
  const char* const arguments[] = {"a"};
  ASSERT_EQ(TarvSendArguments(1, arguments), TarvOk);
  EXPECT_EQ(Calls().find("directory"), std::string::npos);
  ASSERT_EQ(Take(receiver).status, TarvOk);
  EXPECT_EQ(TarvContextArgumentCount(receiver, &count), TarvNoContext);
  EXPECT_EQ(count, -1);
  char text[10];
  EXPECT_EQ(TarvContextArgumentCount(receiver, nullptr), TarvBadArgument);
  EXPECT_EQ(TarvContextArgument(receiver, -1, text, sizeof text, nullptr),
            TarvBadArgument);
  EXPECT_EQ(TarvContextDirectory(receiver, text, 0, nullptr), TarvBadArgument);
  EXPECT_EQ(TarvContextToken(receiver, nullptr, 10, nullptr, nullptr),
            TarvBadArgument);
  EXPECT_EQ(TarvContextArgumentCount(receiver + 1000, &count), TarvBadHandle);
  const char* const withNull[] = {"a", nullptr};
  EXPECT_EQ(TarvSendArguments(2, withNull), TarvBadArgument);
  EXPECT_EQ(TarvSendArguments(-1, arguments), TarvBadArgument);
  EXPECT_EQ(TarvSendArguments(1, nullptr), TarvBadArgument);
  EXPECT_EQ(TarvClose(receiver), TarvOk);
}

TEST_F(Api, CheckTellsOfTheReceiverThatDeclaredItself) {
  fake.facts = Mine;
  DeclareFakeReceiver(AsksWake | AsksAcknowledgement | AsksFront);
  char words[2000];
  EXPECT_EQ(TarvCheckReceiver(words, sizeof words, nullptr), TarvOk);
  EXPECT_NE(strstr(words,
                   "  receiver: process 77, which asks for a wake, its turn "
                   "to take each command and the front, at a pace of 300 "
                   "ms\n"),
            nullptr)
      << words;
  fake.receiverRuns = false;
  EXPECT_EQ(TarvCheckReceiver(words, sizeof words, nullptr), TarvReceiverGone);
  EXPECT_STREQ(words,
               "No: /Name was left by a receiver that no longer runs (process "
               "77), so a command would not arrive.\n"
               "Start the receiving application again: it takes the object "
               "over.\n");
  LeaveReceiverRecord(fake.object.data(), 77);
  EXPECT_EQ(TarvCheckReceiver(words, sizeof words, nullptr), TarvReceiverGone);
  EXPECT_STREQ(words,
               "No: /Name was left by a receiver that has closed, so a "
               "command would not arrive.\n"
               "Start the receiving application again: it takes the object "
               "over.\n");
}

// The check says whether a declared receiver asks for the context, and
// how large its area is, and when the object does not hold that area.
TEST_F(Api, CheckTellsWhetherTheReceiverAsksForTheContext) {
  const struct {
    const char* what;
    void (*arrange)();
    const char* line;
  } cases[] = {
      {"asked", [] { DeclareFakeContextReceiver(AsksWake, 8192); },
       "  context:  asked for, in an area of 8192 bytes\n"},
      {"not asked", [] { DeclareFakeReceiver(AsksWake); },
       "  context:  not asked for\n"},
      {"past the object",
       [] {
         DeclareFakeContextReceiver(AsksWake, 8192);
         PublishWord(fake.object.data(), ContextLengthAt, 8196);
       },
       "  context:  asked for, but its area of 8196 bytes does not fit the "
       "object, so forwards write none\n"},
  };
  for (const auto& c : cases) {
    SetUp();
    fake.facts = Mine;
    c.arrange();
    char words[2000];
    EXPECT_EQ(TarvCheckReceiver(words, sizeof words, nullptr), TarvOk);
    EXPECT_NE(strstr(words, c.line), nullptr) << c.what << ": " << words;
  }
}

TEST(TarvStatusText, NamesEveryStatusApartAndNoOther) {
  std::vector<std::string> seen;
  for (TarvStatus status = TarvOk; status <= TarvTooLong; ++status) {
    std::string text = TarvStatusText(status);
    EXPECT_NE(text, "unknown status") << status;
    for (const std::string& other : seen)
      EXPECT_NE(text, other) << status;
    seen.push_back(text);
  }
  for (TarvStatus status : {-1, TarvTooLong + 1, 1000})
    EXPECT_STREQ(TarvStatusText(status), "unknown status") << status;
}

}  // namespace
