#include "shared_object.h"

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "fake_platform.h"
#include "forward_context.h"
#include "shared_command_block.h"
#include "shared_lock.h"

namespace {

// Each condition on its own, with every other fact as a good object has
// it, so that no check hides behind another. A watch only reads, so it
// minds the kind and the size alone.
TEST(JudgeObjectToWrite, RefusesEachBadFactOnItsOwn) {
  const ObjectFacts good = {true, ObjectKind::Regular, 1000,
                            0600, BlockSize,           1000};
  using P = ObjectProblem;
  const struct {
    const char* what;
    void (*change)(ObjectFacts*);
    ObjectProblem toWrite, toWatch;
  } cases[] = {
      {"a good object", [](ObjectFacts*) {}, P::None, P::None},
      {"a larger one", [](ObjectFacts* f) { f->size = 1 << 20; }, P::None,
       P::None},
      {"read-only for others", [](ObjectFacts* f) { f->mode = 0644; }, P::None,
       P::None},
      {"owner read-only", [](ObjectFacts* f) { f->mode = 0400; }, P::None,
       P::None},
      {"root's own", [](ObjectFacts* f) { f->owner = f->processUser = 0; },
       P::None, P::None},
      {"unknown facts", [](ObjectFacts* f) { *f = ObjectFacts(); }, P::None,
       P::None},
      {"a directory", [](ObjectFacts* f) { f->kind = ObjectKind::Directory; },
       P::NotRegular, P::NotRegular},
      {"a FIFO", [](ObjectFacts* f) { f->kind = ObjectKind::Fifo; },
       P::NotRegular, P::NotRegular},
      {"a socket", [](ObjectFacts* f) { f->kind = ObjectKind::Other; },
       P::NotRegular, P::NotRegular},
      {"another user's", [](ObjectFacts* f) { f->owner = 1001; }, P::OtherOwner,
       P::None},
      {"root's, for a user", [](ObjectFacts* f) { f->owner = 0; },
       P::OtherOwner, P::None},
      {"a user's, for root", [](ObjectFacts* f) { f->processUser = 0; },
       P::OtherOwner, P::None},
      {"group-writable", [](ObjectFacts* f) { f->mode = 0620; },
       P::WritableByOthers, P::None},
      {"others-writable", [](ObjectFacts* f) { f->mode = 0602; },
       P::WritableByOthers, P::None},
      {"one byte short", [](ObjectFacts* f) { f->size = BlockSize - 1; },
       P::TooSmall, P::TooSmall},
      {"empty", [](ObjectFacts* f) { f->size = 0; }, P::TooSmall, P::TooSmall},
  };
  for (const auto& c : cases) {
    ObjectFacts facts = good;
    c.change(&facts);
    EXPECT_EQ(JudgeObjectToWrite(facts), c.toWrite) << c.what;
    EXPECT_EQ(JudgeObjectToWatch(facts), c.toWatch) << c.what;
  }
}

class ReachSharedObjectTest : public ::testing::Test {
 protected:
  void SetUp() override { fake = FakeSystem(); }
};

TEST_F(ReachSharedObjectTest, HoldsBothOrNeitherAndSaysWhy) {
  const auto ReadWrite = ObjectAccess::ReadWrite,
             ReadOnly = ObjectAccess::ReadOnly;
  const struct {
    const char* what;
    ObjectAccess access;
    void (*arrange)();
    bool reached;
    ObjectProblem problem;
    const char* calls;
  } cases[] = {
      {"a good object", ReadWrite, [] {}, true, ObjectProblem::None,
       "open map"},
      {"no object", ReadWrite,
       [] { fake.openProblem = ObjectProblem::Missing; }, false,
       ObjectProblem::Missing, "open"},
      {"access refused", ReadWrite,
       [] { fake.openProblem = ObjectProblem::AccessDenied; }, false,
       ObjectProblem::AccessDenied, "open"},
      {"too small", ReadWrite,
       [] { fake.facts = {true, ObjectKind::Regular, 0, 0600, 100, 0}; }, false,
       ObjectProblem::TooSmall, "open close"},
      {"a map that fails", ReadWrite, [] { fake.mapFails = true; }, false,
       ObjectProblem::MapFailed, "open map close"},
      {"another's, to watch", ReadOnly,
       [] { fake.facts = {true, ObjectKind::Regular, 1, 0666, BlockSize, 0}; },
       true, ObjectProblem::None, "open-read map-read"},
      {"another's, to write", ReadWrite,
       [] { fake.facts = {true, ObjectKind::Regular, 1, 0666, BlockSize, 0}; },
       false, ObjectProblem::OtherOwner, "open close"},
      {"too small to watch", ReadOnly,
       [] { fake.facts = {true, ObjectKind::Regular, 0, 0600, 100, 0}; }, false,
       ObjectProblem::TooSmall, "open-read close"},
      {"a map to watch that fails", ReadOnly, [] { fake.mapFails = true; },
       false, ObjectProblem::MapFailed, "open-read map-read close"},
  };
  for (const auto& c : cases) {
    fake = FakeSystem();
    c.arrange();
    ReachedObject reached;
    ObjectReport report;
    EXPECT_EQ(ReachSharedObject(c.access, &reached, &report), c.reached)
        << c.what;
    EXPECT_EQ(report.problem, c.problem) << c.what;
    EXPECT_EQ(Calls(), c.calls) << c.what;
    EXPECT_EQ(reached.view != nullptr, c.reached) << c.what;
    EXPECT_EQ(reached.handle != nullptr, c.reached) << c.what;
  }
}

TEST_F(ReachSharedObjectTest, ReleasesTheViewBeforeTheHandle) {
  ReachedObject reached;
  ObjectReport report;
  ASSERT_TRUE(ReachSharedObject(ObjectAccess::ReadWrite, &reached, &report));
  ReleaseSharedObject(reached);
  EXPECT_EQ(Calls(), "open map unmap close");
}

// How long a forward waits for the lock, told by the waits it makes, a
// slice each: as long as the holders keep storing, and LockWaitLimit after
// the last store at the most. Whatever the wait, the command is stored
// once, and the lock is let go only when it was taken.
TEST_F(ReachSharedObjectTest, StoreInTurnWaitsWhileStoresLand) {
  constexpr int Limit = LockWaitLimit / LockWaitSlice;  // waits
  // A store in every so many waits keeps the queue moving.
  constexpr int Inside = Limit > 1 ? Limit - 1 : 1;
  const struct {
    const char* what;
    int heldWaits, storesEvery, stores;
    LockWait atLast;
    int waits;  // made in all
    bool taken;
    int burst = 1;  // stores each time, each taken at once
  } cases[] = {
      {"a free lock", 0, 0, 0, LockWait::Taken, 1, true},
      {"let go just in time", Limit - 1, 0, 0, LockWait::Taken, Limit, true},
      {"a holder that stores nothing", 1000, 0, 0, LockWait::Taken, Limit,
       false},
      {"a queue that keeps moving", 600, 1, 600, LockWait::Taken, 601, true},
      {"stores just inside the limit", 600, Inside, 600, LockWait::Taken, 601,
       true},
      // Each store starts the limit again.
      {"a still slice after every store", 40, 2, 1000, LockWait::Taken, 41,
       true},
      {"a store just too late", 1000, Limit + 1, 600, LockWait::Taken, Limit,
       false},
      {"a queue that stops", 1000, Inside, 3, LockWait::Taken,
       3 * Inside + Limit, false},
      {"a lock that fails", 3, 1, 600, LockWait::Failed, 4, false},
      // A receiver that takes each command at once lets 255 stores land
      // in a slice: the sequence reads the same at every look, while its
      // takes move on.
      {"a queue whose sequence wraps in a slice", 600, 1, 600, LockWait::Taken,
       601, true, 255},
      {"a wrapping queue that stops", 1000, 1, 3, LockWait::Taken, 3 + Limit,
       false, 255},
  };
  for (const auto& c : cases) {
    fake = FakeSystem();
    fake.object[0] = 7;
    fake.lockHeldWaits = c.heldWaits;
    fake.holderStoresEvery = c.storesEvery;
    fake.holderStores = c.stores;
    fake.lockAtLast = c.atLast;
    fake.holderBurst = c.burst;
    fake.receiverTakesHolders = c.burst > 1;
    ReachedObject reached;
    ObjectReport report;
    ASSERT_TRUE(ReachSharedObject(ObjectAccess::ReadWrite, &reached, &report));
    SharedCommandBlock work;
    EXPECT_EQ(StoreInTurn(reached, "mine", 4, &work, Front::AsDeclared, nullptr,
                          LeftUntaken::ForTheNext),
              Stored::Landed);
    std::string calls = "open map lock-open";
    for (int i = 0; i < c.waits; ++i)
      calls += " wait:" + std::to_string(LockWaitSlice);
    calls +=
        c.taken ? " unmap unlock-after:25 close" : " unmap lock-close close";
    EXPECT_EQ(Calls(), calls) << c.what;
    int holders = c.storesEvery == 0
                      ? 0
                      : std::min(c.stores, std::min(c.waits, c.heldWaits) /
                                               c.storesEvery);
    holders *= c.burst;
    // The sequence runs 0 to 254.
    EXPECT_EQ(fake.object[0], (7 + holders + 1) % 255) << c.what;
    EXPECT_STREQ(reinterpret_cast<char*>(&fake.object[1]), "mine") << c.what;
    if (c.taken) {
      EXPECT_EQ(fake.sequenceAtLock, (7 + holders) % 255) << c.what;
      // What the wait left may end once the store is made.
      EXPECT_EQ(fake.lockWaitEnds, 1) << c.what;
      EXPECT_EQ(fake.sequenceAtWaitEnd, fake.object[0]) << c.what;
    } else {
      EXPECT_EQ(fake.lockWaitEnds, 0) << c.what;
    }
  }
}

TEST_F(ReachSharedObjectTest, StoreInTurnStoresWithoutALockThatIsNone) {
  fake.lockOpenFails = true;
  ReachedObject reached;
  ObjectReport report;
  ASSERT_TRUE(ReachSharedObject(ObjectAccess::ReadWrite, &reached, &report));
  SharedCommandBlock work;
  StoreInTurn(reached, "go", 2, &work, Front::AsDeclared, nullptr,
              LeftUntaken::ForTheNext);
  EXPECT_EQ(Calls(), "open map lock-open unmap close");
  EXPECT_EQ(fake.object[0], 1);
}

// A look at the lock tries it once and gives it back at once.
TEST_F(ReachSharedObjectTest, SharedLockNowTriesOnceAndLetsGo) {
  const struct {
    const char* what;
    bool openFails;
    LockWait wait;
    LockState state;
    const char* calls;
  } cases[] = {
      {"free", false, LockWait::Taken, LockState::Free,
       "lock-open wait:0 unlock-after:0"},
      {"held", false, LockWait::Held, LockState::Held,
       "lock-open wait:0 lock-close"},
      {"failing", false, LockWait::Failed, LockState::Unknown,
       "lock-open wait:0 lock-close"},
      {"none", true, LockWait::Taken, LockState::Unknown, "lock-open"},
  };
  for (const auto& c : cases) {
    fake = FakeSystem();
    fake.lockOpenFails = c.openFails;
    fake.lockAtLast = c.wait;
    ReachedObject reached = {&fake.handle, fake.object.data()};
    EXPECT_EQ(SharedLockNow(reached), c.state) << c.what;
    EXPECT_EQ(Calls(), c.calls) << c.what;
  }
}

}  // namespace

namespace {

// A forward to a receiver that declared itself does what its record asks
// and nothing more: the front before the store, a wake after it, and the
// lock held until the take, its pace at the most, in place of the
// spacing, but not for a receiver that is gone or a take it cannot wait
// for. A command stored before and not yet taken is waited for first,
// within the same pace. Nothing is stored for a receiver that has left,
// nor for a claim that a claimant left in turn.
TEST(StoreInTurn, DoesWhatADeclaredReceiverAsks) {
  const uint32_t All = AsksWake | AsksAcknowledgement | AsksFront;
  const struct {
    const char* what;
    uint32_t asks;  // 0: no record
    void (*arrange)();
    Front front;
    const char* between;  // calls between the lock's wait and the unmap
    const char* release;  // and after it
    Stored stored = Stored::Landed;
    int sequence = 1;  // the block's after it; the command is in it from 1
  } cases[] = {
      {"everything", All, [] {}, Front::AsDeclared,
       "front:77 runs:77 wake take-sign:100", "unlock-after:0 close"},
      {"a wake alone", AsksWake, [] {}, Front::AsDeclared,
       "runs:77 wake runs:77", "unlock-after:25 close"},
      {"the front alone", AsksFront, [] {}, Front::AnyWhenUndeclared,
       "front:77 runs:77 runs:77", "unlock-after:25 close"},
      {"an acknowledgement alone", AsksAcknowledgement, [] {},
       Front::AnyWhenUndeclared, "runs:77 take-sign:100",
       "unlock-after:0 close"},
      {"a receiver that takes nothing in its pace", All,
       [] { fake.receiverTakes = false; }, Front::AsDeclared,
       "front:77 runs:77 wake take-sign:100 runs:77 take-sign:100 runs:77 "
       "take-sign:100 runs:77",
       "unlock-after:0 close"},
      {"a take that cannot be waited for", All,
       [] { fake.takeSignFails = true; }, Front::AsDeclared,
       "front:77 runs:77 wake take-sign:100 runs:77", "unlock-after:25 close"},
      {"a command before, taken first", All, [] { FakeStore("before"); },
       Front::AsDeclared, "front:77 runs:77 take-sign:100 wake take-sign:100",
       "unlock-after:0 close", Stored::Landed, 2},
      // Waited for, with the forward's own, within one pace.
      {"a command before, never taken", All,
       [] {
         FakeStore("before");
         fake.receiverTakes = false;
       },
       Front::AsDeclared,
       "front:77 runs:77 take-sign:100 runs:77 take-sign:100 runs:77 "
       "take-sign:100 runs:77 wake",
       "unlock-after:0 close", Stored::Landed, 2},
      {"a command before, whose receiver ends", All,
       [] {
         FakeStore("before");
         fake.receiverTakes = false;
         fake.atTakeWait = [] { fake.receiverRuns = false; };
       },
       Front::AsDeclared, "front:77 runs:77 take-sign:100 runs:77",
       "unlock-after:0 close", Stored::Untaken, 1},
      // Gone: nothing stored for it.
      {"a receiver gone since the open", All, [] { fake.receiverRuns = false; },
       Front::AsDeclared, "front:77 runs:77", "unlock-after:0 close",
       Stored::Untaken, 0},
      {"a receiver that closed", All,
       [] { LeaveReceiverRecord(fake.object.data(), 77); }, Front::AsDeclared,
       "", "unlock-after:0 close", Stored::Untaken, 0},
      {"a claim left by a claimant that ended", All,
       [] {
         ClaimReceiverRecord(
             fake.object.data(),
             ReadReceiverRecord(fake.object.data(), fake.object.size()));
       },
       Front::AsDeclared, "", "unlock-after:0 close", Stored::Untaken, 0},
      // Without the lock a claim may be at work, and its claimant takes
      // what is stored meanwhile; nobody is waited for.
      {"a claim, with the lock passed by", All,
       [] {
         ClaimReceiverRecord(
             fake.object.data(),
             ReadReceiverRecord(fake.object.data(), fake.object.size()));
         fake.lockHeldWaits = 1000;
         fake.lockAtLast = LockWait::Held;
       },
       Front::AsDeclared, "", "lock-close close"},
      {"a lock passed by", All,
       [] {
         fake.lockHeldWaits = 1000;
         fake.lockAtLast = LockWait::Held;
       },
       Front::AsDeclared, "front:77 runs:77 wake runs:77", "lock-close close"},
      {"no record, for tarvcmd", 0, [] {}, Front::AsDeclared, "",
       "unlock-after:25 close"},
      {"no record, for the library", 0, [] {}, Front::AnyWhenUndeclared,
       "front:any", "unlock-after:25 close"},
  };
  for (const auto& c : cases) {
    fake = FakeSystem();
    if (c.asks != 0)
      DeclareFakeReceiver(c.asks);
    c.arrange();
    ReachedObject reached;
    ObjectReport report;
    ASSERT_TRUE(ReachSharedObject(ObjectAccess::ReadWrite, &reached, &report));
    fake.calls.clear();
    SharedCommandBlock work;
    EXPECT_EQ(StoreInTurn(reached, "cmd", 3, &work, c.front, nullptr,
                          LeftUntaken::ForTheNext),
              c.stored)
        << c.what;
    std::string waits;
    for (int i = 0; i < fake.lockWaits; ++i)
      waits += " wait:" + std::to_string(LockWaitSlice);
    // The front comes before the wait for the lock, the rest after it.
    std::string between = c.between, front;
    for (const char* asked : {"front:77", "front:any"}) {
      size_t at = between.find(asked);
      if (at != std::string::npos) {
        front = std::string(asked) + " ";
        between.erase(at, strlen(asked) + (between.size() > strlen(asked)));
      }
    }
    EXPECT_EQ(Calls(), front + "lock-open" + waits +
                           (between.empty() ? "" : " " + between) + " unmap " +
                           c.release)
        << c.what;
    EXPECT_EQ(fake.object[0], c.sequence) << c.what;
    if (c.sequence != 0 && c.stored == Stored::Landed) {
      EXPECT_STREQ(reinterpret_cast<char*>(&fake.object[1]), "cmd") << c.what;
    }
    // The pace holds both waits.
    EXPECT_LE(fake.clock, 300u) << c.what;
  }
}

// A forward writes a receiver's context only in turn: two that wrote one
// area at once, passing a holder that stores nothing, could leave a
// mixture of both that reads as whole.
TEST(StoreInTurn, WritesAContextOnlyInTurn) {
  for (bool passed : {false, true}) {
    fake = FakeSystem();
    DeclareFakeContextReceiver(AsksWake | AsksAcknowledgement, 4096);
    if (passed) {
      fake.lockHeldWaits = 1000;
      fake.lockAtLast = LockWait::Held;
    }
    ReachedObject reached;
    ObjectReport report;
    ASSERT_TRUE(ReachSharedObject(ObjectAccess::ReadWrite, &reached, &report));
    const ContextSource source = {
        nullptr, 0, nullptr,
        [](const void*, char*, size_t) -> size_t { return 0; },
        [](const void*, char*, size_t, uint32_t* kind) -> size_t {
          *kind = TokenNone;
          return 0;
        }};
    SharedCommandBlock work;
    EXPECT_EQ(StoreInTurn(reached, "cmd", 3, &work, Front::AsDeclared, &source,
                          LeftUntaken::ForTheNext),
              Stored::Landed);
    uint32_t generation;
    memcpy(&generation, &fake.object[ContextOffset], 4);
    EXPECT_EQ(generation, passed ? 0u : 2u) << passed;
  }
}

// A command whose receiver closed or ended while the forward waited for
// its take, and that no receiver took, is told so: nobody will take it.
// One that the receiver took, or that a receiver which took the object
// over meanwhile will take, has landed. The library's send, which says
// so, withdraws it, so that no receiver that takes the object over takes
// it after all; tarvcmd leaves it to that one.
TEST(StoreInTurn, TellsACommandThatItsReceiverLeftUntaken) {
  const struct {
    const char* what;
    bool takes;
    void (*during)();
    Stored stored;
  } cases[] = {
      {"taken", true, [] {}, Stored::Landed},
      {"not taken in the pace", false, [] {}, Stored::Landed},
      {"taken, then closed", true,
       [] { LeaveReceiverRecord(fake.object.data(), 77); }, Stored::Landed},
      {"closed untaken", false,
       [] { LeaveReceiverRecord(fake.object.data(), 77); }, Stored::Untaken},
      {"ended untaken", false, [] { fake.receiverRuns = false; },
       Stored::Untaken},
      {"taken over by another, which takes on from the last take", false,
       [] {
         ReceiverRecord next =
             ReadReceiverRecord(fake.object.data(), fake.object.size());
         next.processId = 78;
         next.processStart = 5;
         WriteReceiverRecord(fake.object.data(), next);
         fake.receiverRuns = false;
       },
       Stored::Landed},
  };
  for (LeftUntaken untaken :
       {LeftUntaken::ForTheNext, LeftUntaken::Withdrawn}) {
    for (const auto& c : cases) {
      fake = FakeSystem();
      DeclareFakeReceiver(AsksWake | AsksAcknowledgement | CountsTakes);
      PublishTake(fake.object.data(), 0);
      fake.receiverTakes = c.takes;
      fake.atTakeWait = c.during;
      ReachedObject reached;
      ObjectReport report;
      ASSERT_TRUE(
          ReachSharedObject(ObjectAccess::ReadWrite, &reached, &report));
      SharedCommandBlock work;
      EXPECT_EQ(StoreInTurn(reached, "cmd", 3, &work, Front::AsDeclared,
                            nullptr, untaken),
                c.stored)
          << c.what;
      bool withdrawn =
          c.stored == Stored::Untaken && untaken == LeftUntaken::Withdrawn;
      EXPECT_EQ(ReadTaken(fake.object.data()), c.takes || withdrawn ? 1 : 0)
          << c.what;
      EXPECT_EQ(ReadTakes(fake.object.data()), c.takes ? 2u : 1u) << c.what;
    }
  }
}

// A forward finds a receiver that no longer runs through its record, and
// stores nothing for it.
TEST(ReachToForward, LeavesAReceiverThatIsGone) {
  const struct {
    const char* what;
    bool declared, closed, runs, reached;
    const char* calls;
  } cases[] = {
      {"no record", false, false, false, true, "open map"},
      {"a receiver that runs", true, false, true, true, "open map runs:77"},
      {"a receiver that is gone", true, false, false, false,
       "open map runs:77 unmap close"},
      // Its record is left to the next one, which takes over what came
      // after its last take; no more comes.
      {"a receiver that closed", true, true, true, false,
       "open map unmap close"},
  };
  for (const auto& c : cases) {
    fake = FakeSystem();
    if (c.declared)
      DeclareFakeReceiver(AsksWake);
    if (c.closed)
      LeaveReceiverRecord(fake.object.data(), 77);
    fake.receiverRuns = c.runs;
    ReachedObject reached;
    ObjectReport report;
    EXPECT_EQ(ReachToForward(&reached, &report), c.reached) << c.what;
    EXPECT_EQ(report.problem,
              c.reached ? ObjectProblem::None : ObjectProblem::ReceiverGone)
        << c.what;
    EXPECT_EQ(report.receiver.processId, c.declared && !c.closed ? 77u : 0u)
        << c.what;
    EXPECT_EQ(Calls(), c.calls) << c.what;
  }
}

}  // namespace
