// The process tests of the runtime folder: every folder that must be
// refused, the shared name and the standard folder in its stead, and other
// users beside this one.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "block_model.h"
#include "child_process.h"
#include "object_names.h"
#include "private_shm-posix.h"
#include "process_test-posix.h"
#include "shared_command_block.h"
#include "tarv.h"

namespace {

// A launch of `program` as `user` (-1: as we are) whose XDG_RUNTIME_DIR is
// `folder`, or unset when that is null.
Launch WithFolder(const std::string& program,
                  std::vector<std::string> arguments, const char* folder,
                  int user = -1) {
  Launch launch{user < 0
                    ? program
                    : (program == tarvcmd ? tarvcmdForAll : tarvlistenForAll),
                std::move(arguments)};
  launch.user = user;
  launch.ownEnvironment = true;
  if (folder != nullptr)
    launch.environment = {std::string("XDG_RUNTIME_DIR=") + folder};
  return launch;
}

// The names in `folder`, to see that nothing was written there.
std::set<std::string> Entries(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* entries = opendir(folder.c_str())) {
    while (struct dirent* entry = readdir(entries))
      names.insert(entry->d_name);
    closedir(entries);
  }
  return names;
}

// A user id that no account has, to run as another user; -1 unless we
// are root, who alone may switch to it.
int UnusedUser() {
  if (geteuid() != 0)
    return -1;
  for (int user = 54321; user < 60000; ++user) {
    if (getpwuid(static_cast<uid_t>(user)) == nullptr)
      return user;
  }
  return -1;
}

// A folder in this run's own /dev/shm for `user`, mode 0700.
std::string MakeFolder(const std::string& name, int user) {
  std::string folder = "/dev/shm/" + name;
  EXPECT_EQ(mkdir(folder.c_str(), 0700), 0) << folder;
  gid_t group = user == static_cast<int>(geteuid()) ? getegid()
                                                    : static_cast<gid_t>(user);
  EXPECT_EQ(chown(folder.c_str(), static_cast<uid_t>(user), group), 0);
  return folder;
}

// A symlink /dev/shm/link to the run's own runtime folder, which must stay
// as it was: `value`, the link named with or without a slash, or null.
const char* LinkToOwnFolder(std::string* kept, const char* value) {
  *kept = PrivateRuntimeFolder();
  return symlink(PrivateRuntimeFolder(), "/dev/shm/link") == 0 ? value
                                                               : nullptr;
}

// Every runtime folder that the rule must refuse, with the user's standard
// folder missing too: a receiver makes its object under the shared name
// instead and writes nothing in the folder, a forward reaches it there,
// and the check tells why. An object planted in the folder beforehand is
// never written.
TEST_F(ProcessTest, EachBadRuntimeFolderIsRefused) {
  ASSERT_FALSE(Exists(StandardRuntimeFolders + std::to_string(geteuid())));
  static const std::string tooLong = "/" + std::string(5000, 'x');
  const struct {
    const char* what;
    // Makes the folder; gives XDG_RUNTIME_DIR's value and the folder that
    // must stay as it was, or null when it cannot be had here.
    const char* (*make)(std::string* kept);
    std::string words;
  } cases[] = {
      {"missing", [](std::string*) { return "/dev/shm/none"; },
       "XDG_RUNTIME_DIR (/dev/shm/none) does not exist"},
      {"relative", [](std::string*) { return "dev/shm/runtime"; },
       "XDG_RUNTIME_DIR (dev/shm/runtime) is not an absolute path"},
      {"a symlink to the run's own folder",
       [](std::string* kept) { return LinkToOwnFolder(kept, "/dev/shm/link"); },
       "XDG_RUNTIME_DIR (/dev/shm/link) is a symlink"},
      {"a symlink, with a slash after it",
       [](std::string* kept) {
         return LinkToOwnFolder(kept, "/dev/shm/link/");
       },
       "XDG_RUNTIME_DIR (/dev/shm/link/) is a symlink"},
      {"another user's",
       [](std::string* kept) {
         if (UnusedUser() < 0)
           return static_cast<const char*>(nullptr);
         *kept = MakeFolder("theirs", UnusedUser());
         return "/dev/shm/theirs";
       },
       "XDG_RUNTIME_DIR (/dev/shm/theirs) is not the user's: it is owned by "},
      {"mode 0755",
       [](std::string* kept) {
         *kept = MakeFolder("open", static_cast<int>(geteuid()));
         return chmod(kept->c_str(), 0755) == 0 ? "/dev/shm/open" : nullptr;
       },
       "XDG_RUNTIME_DIR (/dev/shm/open) is open to group or others (mode "
       "0755"},
      {"a file",
       [](std::string*) {
         int fd = open("/dev/shm/file", O_WRONLY | O_CREAT, 0600);
         if (fd >= 0)
           close(fd);
         return fd >= 0 ? "/dev/shm/file" : nullptr;
       },
       "XDG_RUNTIME_DIR (/dev/shm/file) is not a directory"},
      {"a path too long", [](std::string*) { return tooLong.c_str(); },
       "XDG_RUNTIME_DIR is too long a path (5001 bytes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string kept;
    const char* folder = c.make(&kept);
    if (folder == nullptr) {
      printf("(%s: cannot be had here)\n", c.what);
      continue;
    }
    std::string planted = kept + "/" + SharedObjectName;
    Bytes before = Pattern(BlockSize);
    if (!kept.empty()) {
      int fd = open(planted.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
      ASSERT_GE(fd, 0) << planted;
      ASSERT_EQ(write(fd, before.data(), before.size()),
                static_cast<ssize_t>(before.size()));
      close(fd);
    }
    std::set<std::string> entries = Entries(kept);

    Finished forward = RunToEnd(WithFolder(tarvcmd, {"not", "here"}, folder));
    EXPECT_EQ(forward.status, 0);
    EXPECT_EQ(forward.out + forward.err, "");
    Finished check = RunToEnd(WithFolder(tarvlisten, {"--check"}, folder));
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.out.find(c.words), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("as there is no runtime folder"),
              std::string::npos)
        << check.out;

    ChildProcess listener(WithFolder(tarvlisten, {"--count", "1"}, folder));
    ASSERT_TRUE(listener.WaitFor("listening on /TarvSharedValue;"))
        << listener.seen().err;
    EXPECT_EQ(
        RunToEnd(WithFolder(tarvcmd, {"to", "the", "shared", "name"}, folder))
            .status,
        0);
    Finished listened = listener.Wait();
    EXPECT_EQ(listened.out, "to the shared name\n");
    EXPECT_FALSE(Exists(objectPath));
    EXPECT_EQ(Entries(kept), entries) << "the folder was written to";
    if (!kept.empty()) {
      EXPECT_EQ(ReadFile(planted), before) << "the object there was written";
      unlink(planted.c_str());
    }
    for (const char* made : {"/dev/shm/link", "/dev/shm/file"})
      unlink(made);
    for (const char* made : {"/dev/shm/theirs", "/dev/shm/open"})
      rmdir(made);
  }
}

// A receiver that finds no runtime folder, as one of the last release
// does, makes its object under the shared name, where a forward that has
// a folder still reaches it, looking in the folder first.
TEST_F(ProcessTest, ReceiverUnderTheSharedNameIsStillReached) {
  ChildProcess listener(WithFolder(tarvlisten, {"--count", "2"}, nullptr));
  ASSERT_TRUE(listener.WaitFor("listening on /TarvSharedValue;"))
      << listener.seen().err;
  Finished check = Check();
  EXPECT_EQ(check.status, 0);
  EXPECT_NE(check.out.find("Yes: tarvcmd can forward to /TarvSharedValue now"),
            std::string::npos)
      << check.out;
  EXPECT_NE(check.out.find("and with nothing there, /TarvSharedValue"),
            std::string::npos)
      << check.out;
  ASSERT_EQ(Forward({"from", "tarvcmd"}).status, 0);
  ASSERT_TRUE(listener.WaitFor("from tarvcmd\n")) << listener.seen().out;
  EXPECT_EQ(SendInAChild("from the library"), TarvOk);
  Finished run = listener.Wait();
  EXPECT_EQ(run.out, "from tarvcmd\nfrom the library\n");
  EXPECT_FALSE(ObjectExists());
}

// With XDG_RUNTIME_DIR unset, the user's folder under /run/user serves.
TEST_F(ProcessTest, StandardRuntimeFolderServesWhenTheVariableIsUnset) {
  if (!PrivateRunUser()) {
    printf("(no /run here, so no /run/user of this run's own)\n");
    return;
  }
  std::string folder = StandardRuntimeFolders + std::to_string(geteuid());
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0) << folder;
  std::string path = folder + "/" + SharedObjectName;
  ChildProcess listener(WithFolder(tarvlisten, {"--count", "1"}, nullptr));
  EXPECT_TRUE(listener.WaitFor("listening on " + path + ";"))
      << listener.seen().err;
  EXPECT_TRUE(Exists(path));
  EXPECT_EQ(RunToEnd(WithFolder(tarvcmd, {"unset"}, nullptr)).status, 0);
  EXPECT_EQ(listener.Wait().out, "unset\n");
  EXPECT_FALSE(Exists(path));
  EXPECT_FALSE(ObjectExists());
  rmdir(folder.c_str());
}

// Another user has taken the shared name first. That stops no receiver
// that has a runtime folder, the library's or tarvlisten, and its object
// stays as it was; the check says that the name is held, and that the
// user's own receiver is not stopped by it.
TEST_F(ProcessTest, AnotherUsersSharedNameStopsNoReceiverWithAFolder) {
  int other = UnusedUser();
  if (other < 0) {
    printf("(not root: no other user to be here)\n");
    return;
  }
  Bytes theirs = Pattern(4096);
  CreateObject(theirs, 0600, Where::Shared);
  ASSERT_EQ(chown(objectPath.c_str(), static_cast<uid_t>(other),
                  static_cast<gid_t>(other)),
            0);
  Finished check = Check();
  EXPECT_EQ(check.status, 1);
  for (const std::string& words :
       {"Another user, " + std::to_string(other) +
            ", holds the name /TarvSharedValue, which all users share.",
        std::string("It does not stop your own receiver, which makes its "
                    "object in your runtime folder, ") +
            PrivateRuntimeFolder()})
    EXPECT_NE(check.out.find(words), std::string::npos) << check.out;

  // A third user, without a folder, may not even open it; the check tells
  // whose it is all the same, and that it stops that user's receiver.
  ASSERT_GE(Nobody(), 0);
  ASSERT_EQ(chown(objectPath.c_str(), static_cast<uid_t>(Nobody()),
                  static_cast<gid_t>(-1)),
            0);
  check = Check(other);
  EXPECT_EQ(check.status, 1);
  for (const std::string& words :
       {std::string("permission denied"),
        std::string("Another user, nobody, holds the name /TarvSharedValue"),
        std::string("Your own receiver cannot start while it does"),
        std::string("as there is no runtime folder")})
    EXPECT_NE(check.out.find(words), std::string::npos) << check.out;

  ChildProcess listener({tarvlisten, {"--count", "1"}});
  ASSERT_TRUE(listener.WaitFor("listening on " + folderObjectPath))
      << listener.seen().err;
  ASSERT_EQ(Forward({"past", "the", "squatter"}).status, 0);
  EXPECT_EQ(listener.Wait().out, "past the squatter\n");

  TarvHandle receiver = 0;
  ASSERT_EQ(TarvCreateReceiver(&receiver), TarvOk);
  EXPECT_TRUE(Exists(folderObjectPath));
  EXPECT_EQ(TarvClose(receiver), TarvOk);
  EXPECT_EQ(ReadFile(objectPath), theirs);
}

// Two users' receivers at once, each in its own runtime folder: each gets
// its own user's forwards and none of the other's, and each user's check
// finds its own.
TEST_F(ProcessTest, TwoUsersReceiversEachGetTheirOwnForwards) {
  int other = UnusedUser();
  if (other < 0) {
    printf("(not root: no other user to be here)\n");
    return;
  }
  std::string theirFolder = MakeFolder("runtime-other", other);
  std::string theirPath = theirFolder + "/" + SharedObjectName;
  constexpr int Rounds = 5;
  ChildProcess ours({tarvlisten, {"--count", std::to_string(Rounds)}});
  ChildProcess theirs(WithFolder(tarvlisten,
                                 {"--count", std::to_string(Rounds)},
                                 theirFolder.c_str(), other));
  ASSERT_TRUE(ours.WaitFor("listening on " + folderObjectPath))
      << ours.seen().err;
  ASSERT_TRUE(theirs.WaitFor("listening on " + theirPath)) << theirs.seen().err;
  Finished theirCheck =
      RunToEnd(WithFolder(tarvlisten, {"--check"}, theirFolder.c_str(), other));
  EXPECT_EQ(theirCheck.status, 0) << theirCheck.out;
  EXPECT_NE(theirCheck.out.find("Yes: tarvcmd can forward to " + theirPath),
            std::string::npos)
      << theirCheck.out;
  std::string ourWords, theirWords;
  for (int round = 0; round < Rounds; ++round) {
    std::string n = std::to_string(round);
    ASSERT_EQ(Forward({"ours", n}).status, 0);
    ASSERT_EQ(
        RunToEnd(WithFolder(tarvcmd, {"theirs", n}, theirFolder.c_str(), other))
            .status,
        0);
    ourWords += "ours " + n + "\n";
    theirWords += "theirs " + n + "\n";
    ASSERT_TRUE(ours.WaitFor(ourWords)) << ours.seen().out;
    ASSERT_TRUE(theirs.WaitFor(theirWords)) << theirs.seen().out;
  }
  EXPECT_EQ(ours.Wait().out, ourWords);
  EXPECT_EQ(theirs.Wait().out, theirWords);
  EXPECT_FALSE(Exists(theirPath));
  EXPECT_FALSE(Exists(objectPath)) << "a receiver used the shared name";
  rmdir(theirFolder.c_str());
}

}  // namespace
