/*
 * Checks the decision on an object's facts apart from the steps that act on it. JudgeObject gets
 * plain structs, while ReachSharedObject and ReleaseSharedObject run against a fake system that
 * can be told to fail. The calls the fake logs, compared as one string, show how far an attempt
 * got and what it released. The fake's state is shared by the fixture's tests, so it has to be
 * reset before each attempt.
 */
#include "shared_object.h"

#include <gtest/gtest.h>

#include "fake_platform.h"
#include "shared_command_block.h"

namespace {

// Each condition on its own, with every other fact as a good object has
// it, so that no check hides behind another.
TEST(JudgeObject, RefusesEachBadFactOnItsOwn) {
  // The size is exactly BlockSize, so the row one byte short tests the limit itself. Owner and
  // user are equal, so changing either one makes a mismatch.
  const ObjectFacts good = {true, ObjectKind::Regular, 1000,
                            0600, BlockSize,           1000};
  const struct {
    const char* what;
    // A plain function pointer suffices because the lambdas capture nothing.
    void (*change)(ObjectFacts*);
    ObjectProblem problem;
  } cases[] = {
      {"a good object", [](ObjectFacts*) {}, ObjectProblem::None},
      {"a larger one", [](ObjectFacts* f) { f->size = 1 << 20; },
       ObjectProblem::None},
      {"read-only for others", [](ObjectFacts* f) { f->mode = 0644; },
       ObjectProblem::None},
      {"owner read-only", [](ObjectFacts* f) { f->mode = 0400; },
       ObjectProblem::None},
      {"root's own", [](ObjectFacts* f) { f->owner = f->user = 0; },
       ObjectProblem::None},
      {"unknown facts", [](ObjectFacts* f) { *f = ObjectFacts(); },
       ObjectProblem::None},
      {"a directory", [](ObjectFacts* f) { f->kind = ObjectKind::Directory; },
       ObjectProblem::NotRegular},
      {"a FIFO", [](ObjectFacts* f) { f->kind = ObjectKind::Fifo; },
       ObjectProblem::NotRegular},
      {"a socket", [](ObjectFacts* f) { f->kind = ObjectKind::Other; },
       ObjectProblem::NotRegular},
      {"another user's", [](ObjectFacts* f) { f->owner = 1001; },
       ObjectProblem::OtherOwner},
      {"root's, for a user", [](ObjectFacts* f) { f->owner = 0; },
       ObjectProblem::OtherOwner},
      {"a user's, for root", [](ObjectFacts* f) { f->user = 0; },
       ObjectProblem::OtherOwner},
      {"group-writable", [](ObjectFacts* f) { f->mode = 0620; },
       ObjectProblem::WritableByOthers},
      {"others-writable", [](ObjectFacts* f) { f->mode = 0602; },
       ObjectProblem::WritableByOthers},
      {"one byte short", [](ObjectFacts* f) { f->size = BlockSize - 1; },
       ObjectProblem::TooSmall},
      {"empty", [](ObjectFacts* f) { f->size = 0; }, ObjectProblem::TooSmall},
  };
  for (const auto& c : cases) {
    // A fresh copy for each row, so one row's change cannot reach the next.
    ObjectFacts facts = good;
    c.change(&facts);
    EXPECT_EQ(JudgeObject(facts), c.problem) << c.what;
  }
}

class ReachSharedObjectTest : public ::testing::Test {
 protected:
  // `fake` is not a member of the fixture, so a new fixture object alone would not reset it.
  void SetUp() override { fake = FakeSystem(); }
};

// "open close" for the small object shows that it is judged before any mapping is tried. Its owner
// and user are both 0 and its mode is 0600, which leaves its size of 100 as the one reason to
// refuse it.
TEST_F(ReachSharedObjectTest, HoldsBothOrNeitherAndSaysWhy) {
  const struct {
    const char* what;
    void (*arrange)();
    bool reached;
    ObjectProblem problem;
    const char* calls;
  } cases[] = {
      {"a good object", [] {}, true, ObjectProblem::None, "open map"},
      {"no object", [] { fake.openProblem = ObjectProblem::Missing; }, false,
       ObjectProblem::Missing, "open"},
      {"access refused", [] { fake.openProblem = ObjectProblem::AccessDenied; },
       false, ObjectProblem::AccessDenied, "open"},
      {"too small",
       [] { fake.facts = {true, ObjectKind::Regular, 0, 0600, 100, 0}; }, false,
       ObjectProblem::TooSmall, "open close"},
      {"a map that fails", [] { fake.mapFails = true; }, false,
       ObjectProblem::MapFailed, "open map close"},
  };
  for (const auto& c : cases) {
    // SetUp runs once for the whole table, so without this a row would inherit the failure
    // arranged by an earlier one.
    fake = FakeSystem();
    c.arrange();
    ReachedObject reached;
    ObjectReport report;
    EXPECT_EQ(ReachSharedObject(&reached, &report), c.reached) << c.what;
    EXPECT_EQ(report.problem, c.problem) << c.what;
    EXPECT_EQ(Calls(), c.calls) << c.what;
    // After a failure both must be null, so the caller has nothing to release.
    EXPECT_EQ(reached.view != nullptr, c.reached) << c.what;
    EXPECT_EQ(reached.handle != nullptr, c.reached) << c.what;
  }
}

TEST_F(ReachSharedObjectTest, ReleasesTheViewBeforeTheHandle) {
  ReachedObject reached;
  ObjectReport report;
  // ASSERT ends the test here on failure, so nothing unreached is passed to the release.
  ASSERT_TRUE(ReachSharedObject(&reached, &report));
  ReleaseSharedObject(reached);
  EXPECT_EQ(Calls(), "open map unmap close");
}

}  // namespace
