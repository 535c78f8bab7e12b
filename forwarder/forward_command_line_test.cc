#include "forward_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_platform.h"
#include "shared_command_block.h"
#include "shared_lock.h"

namespace {

class ForwardCommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override { fake = FakeSystem(); }
};

// The store is made under the lock, and the lock is held for the spacing
// once the view is given back, and let go before the handle.
TEST_F(ForwardCommandLineTest, StoresTheJoinedArgumentsUnderTheLock) {
  fake.arguments = {"open", "C:\\my notes.txt"};
  fake.object[0] = 41;
  ForwardCommandLine();
  EXPECT_EQ(Calls(), "count open map argument:1 argument:2 lock-open wait:" +
                         std::to_string(LockWaitSlice) +
                         " unmap unlock-after:25 close");
  EXPECT_EQ(fake.sequenceAtLock, 41);
  EXPECT_EQ(fake.sequenceAtUnmap, 42);
  EXPECT_STREQ(reinterpret_cast<char*>(&fake.object[1]),
               "open C:\\my notes.txt");
}

TEST_F(ForwardCommandLineTest, StoresWithoutALockThatCannotBeHad) {
  fake.arguments = {"go"};
  fake.lockOpenFails = true;
  ForwardCommandLine();
  EXPECT_EQ(Calls(), "count open map argument:1 lock-open unmap close");
  EXPECT_EQ(fake.object[0], 1);
  EXPECT_STREQ(reinterpret_cast<char*>(&fake.object[1]), "go");
}

TEST_F(ForwardCommandLineTest, WithoutArgumentsNothingIsOpened) {
  ForwardCommandLine();
  EXPECT_EQ(Calls(), "count");
  EXPECT_EQ(fake.object, FakeSystem().object);
}

TEST_F(ForwardCommandLineTest, WhenTheObjectCannotBeWrittenNothingIsStored) {
  const struct {
    const char* what;
    void (*arrange)();
    const char* calls;
  } cases[] = {
      {"no object", [] { fake.openProblem = ObjectProblem::Missing; },
       "count open"},
      {"someone else's object",
       [] {
         fake.facts = {true, ObjectKind::Regular, 1000, 0600, BlockSize, 0};
       },
       "count open close"},
      {"a map that fails", [] { fake.mapFails = true; },
       "count open map close"},
  };
  for (const auto& c : cases) {
    fake = FakeSystem();
    fake.arguments = {"a"};
    c.arrange();
    ForwardCommandLine();
    EXPECT_EQ(Calls(), c.calls) << c.what;
    EXPECT_EQ(fake.object, FakeSystem().object) << c.what;
  }
}

TEST_F(ForwardCommandLineTest, OverLongCommandIsStoredCut) {
  fake.arguments = {std::string(2000, 'a'), std::string(2000, 'b'), "c"};
  ForwardCommandLine();
  std::string expected = std::string(2000, 'a') + " " + std::string(998, 'b');
  EXPECT_EQ(reinterpret_cast<char*>(&fake.object[1]), expected);
  // The third argument cannot reach the stored bytes, so it is not read.
  EXPECT_EQ(Calls(), "count open map argument:1 argument:2 lock-open wait:" +
                         std::to_string(LockWaitSlice) +
                         " unmap unlock-after:25 close");
}

}  // namespace
