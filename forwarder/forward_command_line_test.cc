#include "forward_command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "block_publication.h"
#include "context_reading.h"
#include "fake_platform.h"
#include "forward_context.h"
#include "receiver_record.h"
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

// A receiver that asks for the context gets it under the lock, before
// the store, for the sequence that the store gives: the arguments as the
// context takes them, the directory and the token.
TEST_F(ForwardCommandLineTest, WritesTheContextUnderTheLockBeforeTheStore) {
  DeclareFakeContextReceiver(0, 4096);
  fake.arguments = {"open", "my file.txt", ""};
  fake.contextArguments = {"open", "my file.txt", ""};
  fake.environment = {{"DESKTOP_STARTUP_ID", "x11-id"}};
  fake.object[0] = 41;
  ForwardCommandLine();
  EXPECT_EQ(Calls(),
            "count open map mapped-length runs:77 argument:1 argument:2 "
            "argument:3 "
            "lock-open wait:" +
                std::to_string(LockWaitSlice) +
                " runs:77 directory context-argument:1 context-argument:2 "
                "context-argument:3 runs:77 unmap unlock-after:25 close");
  ForwardContext context;
  ASSERT_TRUE(
      ReadForwardContext(fake.object.data() + ContextOffset, 4096, &context));
  EXPECT_EQ(context.sequence, 42);
  EXPECT_EQ(fake.object[0], 42);
  EXPECT_EQ(context.arguments, fake.contextArguments);
  EXPECT_EQ(context.directory, "/home/me/work");
  EXPECT_EQ(context.token, "x11-id");
  EXPECT_EQ(context.tokenKind, TokenStartup);
  EXPECT_EQ(context.flags, 0u);
}

// Where the system tells no size, as Windows, the view's own pages bound
// the area: a forward writes the context only where they hold it.
TEST_F(ForwardCommandLineTest, BoundsTheAreaByThePagesMappedWhereNoSizeIsTold) {
  for (size_t mapped : {ContextOffset + 4096, ContextOffset + 4095}) {
    fake = FakeSystem();
    DeclareFakeContextReceiver(0, 4096);
    fake.facts = ObjectFacts();
    fake.mappedLength = mapped;
    fake.arguments = {"a"};
    ForwardCommandLine();
    ForwardContext context;
    EXPECT_EQ(
        ReadForwardContext(fake.object.data() + ContextOffset, 4096, &context),
        mapped == ContextOffset + 4096)
        << mapped;
  }
}

// The context's arguments are the system's own for it (on Windows, UTF-8
// where the block gets the code page), and what does not fit is left out
// while the block gets its text as ever.
TEST_F(ForwardCommandLineTest, LeavesOutArgumentsThatDoNotFitTheArea) {
  const struct {
    const char* what;
    std::vector<std::string> arguments, contextArguments;
    size_t area;
    uint32_t flags;
    size_t count;
  } cases[] = {
      {"names of their own", {"caf?"}, {"caf\xc3\xa9"}, 4096, 0, 1},
      {"too long for the area",
       {std::string(3000, 'a')},
       {},
       1024,
       ContextArgumentsLeftOut,
       0},
  };
  for (const auto& c : cases) {
    fake = FakeSystem();
    DeclareFakeContextReceiver(0, c.area);
    fake.arguments = c.arguments;
    fake.contextArguments = c.contextArguments;
    fake.environment = {{"XDG_ACTIVATION_TOKEN", "wl"},
                        {"DESKTOP_STARTUP_ID", "x11"}};
    ForwardCommandLine();
    EXPECT_EQ(reinterpret_cast<char*>(&fake.object[1]),
              c.arguments[0].substr(0, MaxTextLength))
        << c.what;
    ForwardContext context;
    ASSERT_TRUE(ReadForwardContext(fake.object.data() + ContextOffset, c.area,
                                   &context))
        << c.what;
    EXPECT_EQ(context.flags, c.flags) << c.what;
    ASSERT_EQ(context.arguments.size(), c.count) << c.what;
    if (c.count > 0) {
      EXPECT_EQ(context.arguments, c.contextArguments) << c.what;
    }
    EXPECT_EQ(context.token, "wl") << c.what;
    EXPECT_EQ(context.tokenKind, TokenActivation) << c.what;
  }
}

// An object that does not ask, or whose area runs past the object, gets
// the block alone: nothing past the record is written, and no context is
// taken from the system.
TEST_F(ForwardCommandLineTest, WritesNoContextWhereNoneIsAskedOrCanBe) {
  const struct {
    const char* what;
    void (*arrange)();
  } cases[] = {
      {"an undeclared object", [] {}},
      {"a declared one that does not ask", [] { DeclareFakeReceiver(0); }},
      {"an area past the object",
       [] {
         DeclareFakeContextReceiver(0, 4096);
         PublishWord(fake.object.data(), ContextLengthAt, 4097);
       }},
      {"an object whose size is not told",
       [] {
         DeclareFakeContextReceiver(0, 4096);
         fake.facts = ObjectFacts();
       }},
      {"a receiver that closed",
       [] {
         DeclareFakeContextReceiver(0, 4096);
         LeaveReceiverRecord(fake.object.data(), 77);
       }},
  };
  for (const auto& c : cases) {
    fake = FakeSystem();
    c.arrange();
    fake.arguments = {"a", "b"};
    std::vector<unsigned char> before = fake.object;
    ForwardCommandLine();
    EXPECT_EQ(Calls().find("directory"), std::string::npos) << c.what;
    EXPECT_TRUE(std::equal(before.begin() + BlockSize, before.end(),
                           fake.object.begin() + BlockSize))
        << c.what;
  }
}

}  // namespace
