// ForwardCommandLine over a fake platform, so that every path runs without
// the system. The fake is the platform for this whole test program.

#include "forward_command_line.h"

#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform.h"
#include "shared_command_block.h"

namespace {

struct FakeSystem {
  std::vector<std::string> arguments;
  bool objectExists = true;
  bool mapFails = false;
  std::vector<unsigned char> object = std::vector<unsigned char>(BlockSize);
  std::vector<std::string> calls;
  int handle = 0;  // only its address is handed out
};

FakeSystem fake;

std::string Calls() {
  std::string all;
  for (const std::string& call : fake.calls)
    all += (all.empty() ? "" : " ") + call;
  return all;
}

class ForwardCommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override { fake = FakeSystem(); }
};

TEST_F(ForwardCommandLineTest, StoresTheJoinedArgumentsAndReleasesInOrder) {
  fake.arguments = {"open", "C:\\my notes.txt"};
  fake.object[0] = 41;
  ForwardCommandLine();
  EXPECT_EQ(Calls(), "count open map argument:1 argument:2 unmap close");
  EXPECT_EQ(fake.object[0], 42);
  EXPECT_STREQ(reinterpret_cast<char*>(&fake.object[1]),
               "open C:\\my notes.txt");
}

TEST_F(ForwardCommandLineTest, WithoutArgumentsNothingIsOpened) {
  ForwardCommandLine();
  EXPECT_EQ(Calls(), "count");
  EXPECT_EQ(fake.object, std::vector<unsigned char>(BlockSize));
}

TEST_F(ForwardCommandLineTest, WhenTheOpenFailsNothingIsMapped) {
  fake.arguments = {"a"};
  fake.objectExists = false;
  ForwardCommandLine();
  EXPECT_EQ(Calls(), "count open");
}

TEST_F(ForwardCommandLineTest, WhenTheMapFailsTheHandleIsClosed) {
  fake.arguments = {"a"};
  fake.mapFails = true;
  ForwardCommandLine();
  EXPECT_EQ(Calls(), "count open map close");
  EXPECT_EQ(fake.object, std::vector<unsigned char>(BlockSize));
}

TEST_F(ForwardCommandLineTest, OverLongCommandIsStoredCut) {
  fake.arguments = {std::string(2000, 'a'), std::string(2000, 'b'), "c"};
  ForwardCommandLine();
  std::string expected = std::string(2000, 'a') + " " + std::string(998, 'b');
  EXPECT_EQ(reinterpret_cast<char*>(&fake.object[1]), expected);
  // The third argument cannot reach the stored bytes, so it is not read.
  EXPECT_EQ(Calls(), "count open map argument:1 argument:2 unmap close");
}

}  // namespace

int ArgumentCount() {
  fake.calls.push_back("count");
  return static_cast<int>(fake.arguments.size());
}

size_t CopyArgument(int index, char* out, size_t capacity) {
  fake.calls.push_back("argument:" + std::to_string(index));
  const std::string& argument = fake.arguments.at(index - 1);
  memcpy(out, argument.data(), std::min(capacity, argument.size()));
  return argument.size();
}

ObjectHandle OpenSharedObject() {
  fake.calls.push_back("open");
  return fake.objectExists ? &fake.handle : nullptr;
}

void* MapSharedObject(ObjectHandle handle) {
  fake.calls.push_back("map");
  EXPECT_EQ(handle, &fake.handle);
  return fake.mapFails ? nullptr : fake.object.data();
}

void UnmapSharedObject(void* view) {
  fake.calls.push_back("unmap");
  EXPECT_EQ(view, fake.object.data());
}

void CloseSharedObject(ObjectHandle handle) {
  fake.calls.push_back("close");
  EXPECT_EQ(handle, &fake.handle);
}
