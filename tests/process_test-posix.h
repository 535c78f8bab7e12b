#ifndef TARVCMD_TESTS_PROCESS_TEST_POSIX_H_
#define TARVCMD_TESTS_PROCESS_TEST_POSIX_H_

// What the process tests on POSIX share: the programs under test, the
// places of the object, the helpers that plant, read and remove it, and
// the fixture that every test starts in, all defined in
// process_test-posix.cc beside the run's entry. The tests are in a file
// for each subject, process_test_<subject>-posix.cc, all in the one
// program, so that a test's name says nothing of its file.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "block_model.h"
#include "child_process.h"
#include "tarv.h"

extern std::string tarvcmd;
extern std::string tarvlisten;
// A folder of this run's own, for the forwarders' working directories.
extern std::string scratch;

// Where glibc keeps shared-memory objects, for planting odd things under
// the name.
extern const std::string objectPath;
// Where receivers make it: in this run's own runtime folder.
extern std::string folderObjectPath;

// Where the test plants its objects: under the shared name, as a receiver
// of the last release has it, or in the runtime folder (--plant-in-folder).
enum class Where { Shared, Folder };
extern Where plantAt;

const std::string& PathOf(Where where);

// The object as the programs name it.
std::string NameOf(Where where);

// Opens the planted object with `flags`; below 0 when there is none.
int OpenObject(int flags, Where where = plantAt);

// Copies of both programs that any user may run, wherever the build
// lies, for the runs as another user.
extern std::string tarvcmdForAll;
extern std::string tarvlistenForAll;

Finished Forward(const std::vector<std::string>& arguments, int user = -1,
                 int milliseconds = 20000);

Finished Check(int user = -1);

bool Exists(const std::string& path);

// Whether an object stands in either place.
bool ObjectExists();

// A receiver's object of `contents.size()` bytes holding `contents`.
void CreateObject(const Bytes& contents, mode_t mode = 0600,
                  Where where = plantAt);

// The bytes of the file at `path`, read without following a symlink or
// waiting on a FIFO; empty when there is nothing to read.
Bytes ReadFile(const std::string& path);

// What stands where a forward finds it: in the folder, or else under the
// shared name.
Bytes ReadObject();

// A read-only view of the planted object's block, as a receiver has it;
// null when there is none.
const unsigned char* MapToRead();

void RemoveObject();

int Nobody();

// The library's send of `text`, in a child process run as `user` (-1: as
// we are), and what it told.
TarvStatus SendInAChild(const char* text, int user = -1);

// Makes the object hold `object`, and holds its receiver's sign, as a
// receiver that runs does: the descriptor that holds it, or -1.
int PlantWithSign(const Bytes& object);

// Every test starts with no object under the name, and leaves none. An
// object that was there before the test is not the test's to remove.
class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(ObjectExists())
        << objectPath << " or " << folderObjectPath
        << " exists already in this run's own folders: an "
        << "earlier test left it behind.";
    ours_ = true;
  }
  void TearDown() override {
    if (ours_)
      RemoveObject();
  }

 private:
  bool ours_ = false;
};

#endif  // TARVCMD_TESTS_PROCESS_TEST_POSIX_H_
