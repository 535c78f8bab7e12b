// tarvcmd and tarvlisten as real processes against a real shared object,
// in a /dev/shm and a runtime folder of this run's own. The paths of both
// programs come as the first two arguments; with --plant-in-folder, the
// objects that the tests plant for forwards go into the runtime folder,
// where this version's receivers make theirs, instead of under the shared
// name. Here are what the tests share and the run's entry; the tests are
// in process_test_<subject>-posix.cc.

#include "process_test-posix.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "object_names.h"
#include "private_shm-posix.h"
#include "receiver_record.h"
#include "shared_command_block.h"

// Run-wide state and helpers that plant, read, lock and remove the object the programs meet on,
// and start those programs against it. main fills in these paths in order, entering the private
// /dev/shm before it names the folder object, and all of it comes before the first test runs.
// Helpers that take no place of their own follow plantAt or look in both places.
std::string tarvcmd;
std::string tarvlisten;
std::string scratch;

// Joined with no slash between, so the shared name must bring its own leading one; the folder's
// path in main adds it.
const std::string objectPath = std::string("/dev/shm") + PosixSharedObjectName;
std::string folderObjectPath;

Where plantAt = Where::Shared;

const std::string& PathOf(Where where) {
  return where == Where::Shared ? objectPath : folderObjectPath;
}

std::string NameOf(Where where) {
  return where == Where::Shared ? PosixSharedObjectName : folderObjectPath;
}

int OpenObject(int flags, Where where) {
  return open(PathOf(where).c_str(), flags | O_CLOEXEC, 0600);
}

std::string tarvcmdForAll;
std::string tarvlistenForAll;

Finished Forward(const std::vector<std::string>& arguments, int user,
                 int milliseconds) {
  Launch launch{user < 0 ? tarvcmd : tarvcmdForAll, arguments};
  launch.user = user;
  return RunToEnd(launch, milliseconds);
}

Finished Check(int user) {
  Launch launch{user < 0 ? tarvlisten : tarvlistenForAll, {"--check"}};
  launch.user = user;
  return RunToEnd(launch);
}

// lstat does not follow links, so a planted symlink counts even when it points nowhere.
bool Exists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

bool ObjectExists() { return Exists(objectPath) || Exists(folderObjectPath); }

// O_EXCL fails the test rather than reuse a leftover, and fchmod sets the exact mode whatever the
// umask. A failed ASSERT returns from this helper only; the calling test runs on.
void CreateObject(const Bytes& contents, mode_t mode, Where where) {
  int fd = OpenObject(O_RDWR | O_CREAT | O_EXCL, where);
  ASSERT_GE(fd, 0) << strerror(errno);
  ASSERT_EQ(fchmod(fd, mode), 0);
  ASSERT_EQ(write(fd, contents.data(), contents.size()),
            static_cast<ssize_t>(contents.size()));
  close(fd);
}

// Reads at most DeclaredObjectSize bytes, so a longer file comes back cut. On a FIFO the open
// returns at once and pread fails, which gives no bytes.
Bytes ReadFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  Bytes bytes(DeclaredObjectSize);
  ssize_t got = fd < 0 ? 0 : pread(fd, bytes.data(), bytes.size(), 0);
  if (fd >= 0)
    close(fd);
  bytes.resize(got < 0 ? 0 : static_cast<size_t>(got));
  return bytes;
}

Bytes ReadObject() {
  return ReadFile(Exists(folderObjectPath) ? folderObjectPath : objectPath);
}

// The mapping outlives the closed descriptor, and the caller owns it.
const unsigned char* MapToRead() {
  int fd = OpenObject(O_RDONLY);
  if (fd < 0)
    return nullptr;
  void* view = mmap(nullptr, BlockSize, PROT_READ, MAP_SHARED, fd, 0);
  close(fd);
  return view == MAP_FAILED ? nullptr : static_cast<const unsigned char*>(view);
}

// unlink takes files, links and FIFOs, rmdir an empty directory; the call that does not fit fails
// harmlessly, as both do when nothing is there.
void RemoveObject() {
  for (const std::string& path : {objectPath, folderObjectPath}) {
    unlink(path.c_str());
    rmdir(path.c_str());
  }
}

// The -1 for a missing account means "as we are" to the helpers that take a user, so check it
// before passing it on.
int Nobody() {
  struct passwd* nobody = getpwnam("nobody");
  return nobody != nullptr ? static_cast<int>(nobody->pw_uid) : -1;
}

// An exit status keeps only 8 bits, so just 0 to 255 come back unchanged; 100 tells that setuid
// failed, -1 that the child did not exit normally. _exit keeps the child from running the parent's
// exit handlers.
TarvStatus SendInAChild(const char* text, int user) {
  pid_t child = fork();
  if (child == 0) {
    if (user >= 0 && setuid(static_cast<uid_t>(user)) != 0)
      _exit(100);
    _exit(TarvSendCommand(text));
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

// The lock belongs to the open file description, so it conflicts even with other opens in this
// process, and lasts until every copy of the returned descriptor is closed.
int PlantWithSign(const Bytes& object) {
  CreateObject(object);
  int sign = OpenObject(O_RDWR);
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_start = RecordOffset;
  lock.l_len = RecordSize;
  if (sign >= 0 && fcntl(sign, F_OFD_SETLK, &lock) != 0) {
    close(sign);
    return -1;
  }
  return sign;
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc < 3) {
    fprintf(stderr, "usage: %s TARVCMD TARVLISTEN [gtest options]\n", argv[0]);
    return 2;
  }
  // Absolute, as the tests start them in folders of their own.
  char* program = realpath(argv[1], nullptr);
  char* listener = realpath(argv[2], nullptr);
  if (program == nullptr || listener == nullptr) {
    perror(argv[1]);
    return 1;
  }
  tarvcmd = program;
  tarvlisten = listener;
  free(program);
  free(listener);
  for (int i = 3; i < argc; ++i) {
    if (strcmp(argv[i], "--plant-in-folder") == 0)
      plantAt = Where::Folder;
  }
  std::string why;
  if (!EnterPrivateShm(&why)) {
    fprintf(stderr,
            "%s: not run. These tests create and remove %s, the object a "
            "real receiver publishes, so they run only in a /dev/shm of "
            "their own, and this system gives none (%s). Run them as root, "
            "or where user namespaces are allowed.\n",
            argv[0], objectPath.c_str(), why.c_str());
    return 1;
  }
  folderObjectPath =
      std::string(PrivateRuntimeFolder()) + "/" + SharedObjectName;
  char folder[] = "/tmp/tarvcmd-test-XXXXXX";
  // mkdtemp makes the folder 0700; other users need 0755 to reach the copies in it.
  if (mkdtemp(folder) == nullptr || chmod(folder, 0755) != 0) {
    perror(folder);
    return 1;
  }
  scratch = folder;
  // cp keeps file names, so the resolved programs must be called tarvcmd and tarvlisten.
  tarvcmdForAll = std::string(folder) + "/tarvcmd";
  tarvlistenForAll = std::string(folder) + "/tarvlisten";
  std::string copy = "cp '" + tarvcmd + "' '" + tarvlisten + "' " + folder;
  int status = system(copy.c_str()) == 0 ? RUN_ALL_TESTS() : 1;
  std::string remove = std::string("rm -rf ") + folder;
  if (system(remove.c_str()) != 0)
    perror(folder);
  return status;
}
