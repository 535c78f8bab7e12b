#include "shared_object.h"

#include <gtest/gtest.h>

#include "fake_platform.h"
#include "shared_command_block.h"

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

}  // namespace
