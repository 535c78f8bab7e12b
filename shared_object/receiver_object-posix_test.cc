// The receiver's create and remove against the system itself, in a
// runtime folder of the test's own.

#include <dirent.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "object_names.h"
#include "object_place.h"
#include "object_platform.h"

// Whether the test runs with O_TMPFILE refused, as on a file system that
// makes none (refused_tmpfile-posix_test.cc says so).
extern "C" {
__attribute__((weak)) bool tmpfileRefused = false;
}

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
  // What the folder holds, by name.
  std::vector<std::string> Entries() {
    std::vector<std::string> names;
    DIR* folder = opendir(folder_.c_str());
    if (folder == nullptr)
      return names;
    while (struct dirent* entry = readdir(folder)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..")
        names.push_back(name);
    }
    closedir(folder);
    return names;
  }
  std::string folder_, object_;
  ObjectPlace place_;
};

// Made, the object is only this process's until it is given its name: no
// forward can find it smaller than it is, or without its record, and one
// that ends before naming it leaves nothing behind.
TEST_F(ReceiverObjectTest, CreatesWithoutANameUntilItIsWhole) {
  ReachedObject created;
  int error = 0;
  ASSERT_EQ(CreateSharedObject(place_, 4096, &created, &error),
            Creation::Created)
      << strerror(error);
  EXPECT_FALSE(Exists(object_));
  EXPECT_EQ(Entries().size(), tmpfileRefused ? 1u : 0u);
  static_cast<unsigned char*>(created.view)[4095] = 7;
  ASSERT_EQ(NameSharedObject(place_, created, &error), Creation::Created)
      << strerror(error);
  struct stat status;
  ASSERT_EQ(lstat(object_.c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_EQ(status.st_size, 4096);
  EXPECT_EQ(Entries(), std::vector<std::string>{SharedObjectName});
  EXPECT_TRUE(NameStandsFor(place_, created.handle));
  // Another made meanwhile does not get the name, and leaves nothing.
  ReachedObject second;
  ASSERT_EQ(CreateSharedObject(place_, 4096, &second, &error),
            Creation::Created);
  EXPECT_EQ(NameSharedObject(place_, second, &error), Creation::Exists);
  EXPECT_EQ(error, EEXIST);
  EXPECT_EQ(Entries(), std::vector<std::string>{SharedObjectName});
  RemoveSharedObject(place_, created);
  EXPECT_FALSE(Exists(object_));

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ReachedObject made;
    int ignored;
    _exit(CreateSharedObject(place_, 4096, &made, &ignored) == Creation::Created
              ? 0
              : 1);
  }
  int ended = 0;
  ASSERT_EQ(waitpid(child, &ended, 0), child);
  EXPECT_EQ(ended, 0);
  EXPECT_FALSE(Exists(object_));
  // Where the file system makes no O_TMPFILE file, the name of its own
  // is left, which no forward looks at.
  EXPECT_EQ(Entries().size(), tmpfileRefused ? 1u : 0u);
  for (const std::string& name : Entries())
    unlink((folder_ + "/" + name).c_str());
}

TEST_F(ReceiverObjectTest, RemovesOnlyItsOwn) {
  ReachedObject created;
  int error = 0;
  ASSERT_EQ(CreateSharedObject(place_, 4096, &created, &error),
            Creation::Created);
  ASSERT_EQ(NameSharedObject(place_, created, &error), Creation::Created);
  // Removed by hand, and another made in its place: not ours to remove.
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

  // Nor one put there between the create and the name.
  ASSERT_EQ(rmdir(folder_.c_str()), 0);
  ASSERT_EQ(mkdir(folder_.c_str(), 0700), 0);
  FindObjectPlace(&place_);
  ASSERT_EQ(CreateSharedObject(place_, 4096, &created, &error),
            Creation::Created);
  ASSERT_EQ(rename(folder_.c_str(), moved.c_str()), 0);
  ASSERT_EQ(mkdir(folder_.c_str(), 0700), 0);
  EXPECT_EQ(NameSharedObject(place_, created, &error), Creation::Failed);
  EXPECT_EQ(error, ESTALE);
  EXPECT_TRUE(Entries().empty());
  EXPECT_FALSE(Exists(moved + "/" + SharedObjectName));
  ASSERT_EQ(system(("rm -rf " + moved).c_str()), 0);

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
