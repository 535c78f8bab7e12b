// The receiver's create and remove against the system itself, in a
// runtime folder of the test's own.

#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "object_names.h"
#include "object_place.h"
#include "object_platform.h"

namespace {

class ReceiverObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/tarvcmd-runtime-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr) << strerror(errno);
    folder_ = folder;
    object_ = folder_ + "/" + SharedObjectName;
    setenv("XDG_RUNTIME_DIR", folder, 1);
    FindObjectPlace(&place_);
    ASSERT_TRUE(place_.inFolder);
    ASSERT_EQ(std::string(place_.path), object_);
  }
  void TearDown() override {
    unlink(object_.c_str());
    rmdir(folder_.c_str());
    unsetenv("XDG_RUNTIME_DIR");
  }
  bool Exists(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
  }
  std::string folder_, object_;
  ObjectPlace place_;
};

TEST_F(ReceiverObjectTest, CreatesInTheFolderAndRemovesOnlyItsOwn) {
  ReachedObject created;
  int error = 0;
  ASSERT_EQ(CreateSharedObject(place_, 4096, &created, &error),
            Creation::Created)
      << strerror(error);
  struct stat status;
  ASSERT_EQ(lstat(object_.c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_EQ(status.st_size, 4096);
  EXPECT_TRUE(NameStandsFor(place_, created.handle));
  ReachedObject second;
  EXPECT_EQ(CreateSharedObject(place_, 4096, &second, &error),
            Creation::Exists);
  RemoveSharedObject(place_, created);
  EXPECT_FALSE(Exists(object_));

  // Removed by hand, and another made in its place: not ours to remove.
  ASSERT_EQ(CreateSharedObject(place_, 4096, &created, &error),
            Creation::Created);
  ASSERT_EQ(unlink(object_.c_str()), 0);
  EXPECT_TRUE(SharedObjectGone(created.handle));
  FILE* other = fopen(object_.c_str(), "w");
  ASSERT_NE(other, nullptr);
  fclose(other);
  EXPECT_FALSE(NameStandsFor(place_, created.handle));
  RemoveSharedObject(place_, created);
  EXPECT_TRUE(Exists(object_));
}

// A folder put in the judged one's place between the look and the create
// is never written to: the create goes through a descriptor of the very
// folder that was judged, or fails.
TEST_F(ReceiverObjectTest, NeverCreatesInAFolderPutInTheJudgedOnesPlace) {
  const std::string moved = folder_ + ".judged";
  ASSERT_EQ(rename(folder_.c_str(), moved.c_str()), 0);
  ASSERT_EQ(mkdir(folder_.c_str(), 0700), 0);
  ReachedObject created;
  int error = 0;
  EXPECT_EQ(CreateSharedObject(place_, 4096, &created, &error),
            Creation::Failed);
  EXPECT_EQ(error, ESTALE);
  EXPECT_FALSE(Exists(object_));
  EXPECT_FALSE(Exists(moved + "/" + SharedObjectName));
  rmdir(moved.c_str());

  // A symlink there is not followed either.
  ASSERT_EQ(rmdir(folder_.c_str()), 0);
  ASSERT_EQ(mkdir(moved.c_str(), 0700), 0);
  ASSERT_EQ(symlink(moved.c_str(), folder_.c_str()), 0);
  EXPECT_EQ(CreateSharedObject(place_, 4096, &created, &error),
            Creation::Failed);
  EXPECT_FALSE(Exists(moved + "/" + SharedObjectName));
  unlink(folder_.c_str());
  rmdir(moved.c_str());
  ASSERT_EQ(mkdir(folder_.c_str(), 0700), 0);
}

}  // namespace
