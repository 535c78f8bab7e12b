// The receiver's own object on POSIX systems: created by the receiver,
// in the user's runtime folder or under the shared name, and removed
// again on close.

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/futex.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "descriptor_handle-posix.h"
#include "object_facts-posix.h"
#include "object_names.h"
#include "object_platform.h"
#include "receiver_record.h"
#include "shared_command_block.h"
#include "view_guard-posix.h"

namespace {

// Opens the object under its name at `place` with `flags`.
int OpenName(const ObjectPlace& place, int flags) {
  flags |= O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  return place.inFolder ? open(place.path, flags)
                        : shm_open(PosixSharedObjectName, flags, 0);
}

// Whether the name at `place` still stands for the object open at
// `descriptor`. Once that was removed, as by hand, another receiver may
// have made a new one under the name, which is not ours to remove.
bool NameIsOurs(const ObjectPlace& place, int descriptor) {
  struct stat ours, named;
  int under = OpenName(place, O_RDONLY);
  if (under < 0)
    return false;
  bool same = fstat(descriptor, &ours) == 0 && fstat(under, &named) == 0 &&
              ours.st_dev == named.st_dev && ours.st_ino == named.st_ino;
  close(under);
  return same;
}

void RemoveName(const ObjectPlace& place, int descriptor) {
  if (!NameIsOurs(place, descriptor))
    return;
  if (place.inFolder)
    unlink(place.path);
  else
    shm_unlink(PosixSharedObjectName);
}

// The folder that the object goes into, as a descriptor: the very one
// that was judged, so that no folder put in its place since is written
// to, or for the shared name the shm_open namespace's own.
int OpenFolder(const ObjectPlace& place) {
  constexpr int Flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  if (!place.inFolder)
    return open(SharedMemoryFolder, Flags);
  char folder[ObjectPathCapacity];
  for (size_t i = 0; i < place.folderLength; ++i)
    folder[i] = place.path[i];
  folder[place.folderLength] = '\0';
  int directory = open(folder, Flags);
  if (directory < 0)
    return -1;
  struct stat status;
  if (fstat(directory, &status) == 0 &&
      (status.st_dev != place.device || status.st_ino != place.inode)) {
    close(directory);
    errno = ESTALE;
    return -1;
  }
  return directory;
}

// Writes `number` in decimal at `at`, and returns where it ends.
char* PutDecimal(char* at, unsigned number) {
  char digits[12];
  int count = 0;
  do
    digits[count++] = static_cast<char>('0' + number % 10);
  while ((number /= 10) != 0);
  while (count > 0)
    *at++ = digits[--count];
  return at;
}

// Where the folder's file system makes no O_TMPFILE file, the object is
// made under a name of this process's own first, which no forwarder
// looks at.
struct OwnName {
  char text[sizeof ".TarvSharedValue-" + 12];
};

OwnName NameOfItsOwn() {
  OwnName name;
  char* at = name.text;
  for (const char* c = ".TarvSharedValue-"; *c != '\0'; ++c)
    *at++ = *c;
  *PutDecimal(at, static_cast<unsigned>(getpid())) = '\0';
  return name;
}

// Makes the object in `directory`, with no name, or else with its
// NameOfItsOwn; one of that name, left by a process of the same id, is
// taken away first.
int CreateWithoutName(int directory) {
  int descriptor = openat(directory, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (descriptor >= 0 || (errno != EOPNOTSUPP && errno != EISDIR))
    return descriptor;
  const int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  OwnName name = NameOfItsOwn();
  descriptor = openat(directory, name.text, flags, 0600);
  if (descriptor < 0 && errno == EEXIST) {
    unlinkat(directory, name.text, 0);
    descriptor = openat(directory, name.text, flags, 0600);
  }
  return descriptor;
}

// Links the object at `descriptor` under the name in `directory`: through
// /proc, which any process may, or else from its name of its own.
int LinkUnderName(int descriptor, int directory, const char* name) {
  struct stat status;
  if (fstat(descriptor, &status) != 0)
    return -1;
  if (status.st_nlink == 0) {
    char path[32] = "/proc/self/fd/";
    *PutDecimal(path + sizeof "/proc/self/fd/" - 1,
                static_cast<unsigned>(descriptor)) = '\0';
    if (linkat(AT_FDCWD, path, directory, name, AT_SYMLINK_FOLLOW) == 0)
      return 0;
    // Without /proc, only a process that may read any file may link it so.
    if (errno != ENOENT)
      return -1;
    return linkat(descriptor, "", directory, name, AT_EMPTY_PATH);
  }
  OwnName own = NameOfItsOwn();
  int linked = linkat(directory, own.text, directory, name, 0);
  int error = errno;
  unlinkat(directory, own.text, 0);
  errno = error;
  return linked;
}

long Futex(const void* word, int operation, int value,
           const struct timespec* timeout) {
  return syscall(SYS_futex, word, operation, value, timeout, nullptr, 0);
}

}  // namespace

Creation CreateSharedObject(const ObjectPlace& place, size_t size,
                            ReachedObject* created, int* systemError) {
  int directory = OpenFolder(place);
  int descriptor = directory < 0 ? -1 : CreateWithoutName(directory);
  int error = errno;
  if (directory >= 0)
    close(directory);
  if (descriptor < 0) {
    *systemError = error;
    return Creation::Failed;
  }
  // The umask may have taken the owner's bits; forwarders want exactly
  // these.
  void* view = MAP_FAILED;
  if (fchmod(descriptor, 0600) == 0 &&
      ftruncate(descriptor, static_cast<off_t>(size)) == 0)
    view =
        mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
  // A peer of the same user may shrink it under the receiver too.
  if (view != MAP_FAILED && !GuardView(view, size)) {
    munmap(view, size);
    view = MAP_FAILED;
    errno = ENOMEM;
  }
  if (view == MAP_FAILED) {
    *systemError = errno;
    close(descriptor);
    return Creation::Failed;
  }
  created->handle = DescriptorHandle(descriptor);
  created->view = view;
  created->length = size;
  return Creation::Created;
}

Creation NameSharedObject(const ObjectPlace& place,
                          const ReachedObject& created, int* systemError) {
  int descriptor = HandleDescriptor(created.handle);
  int directory = OpenFolder(place);
  int linked = directory < 0
                   ? -1
                   : LinkUnderName(descriptor, directory, SharedObjectName);
  int error = errno;
  if (directory >= 0)
    close(directory);
  if (linked == 0)
    return Creation::Created;
  *systemError = error;
  UnguardView(created.view);
  munmap(created.view, created.length);
  close(descriptor);
  return error == EEXIST ? Creation::Exists : Creation::Failed;
}

void RemoveSharedObject(const ObjectPlace& place,
                        const ReachedObject& created) {
  UnguardView(created.view);
  munmap(created.view, created.length);
  int descriptor = HandleDescriptor(created.handle);
  RemoveName(place, descriptor);
  close(descriptor);
}

// unlink and shm_unlink take the name's link away from the object, which
// lives on for those that hold it.
bool SharedObjectGone(ObjectHandle handle) {
  struct stat status;
  return fstat(HandleDescriptor(handle), &status) == 0 && status.st_nlink == 0;
}

bool ExistsInOtherSession() { return false; }

// An O_PATH descriptor needs no right to the object itself.
bool LookAtRefusedObject(const ObjectPlace& place, ObjectFacts* facts) {
  char shared[sizeof SharedMemoryFolder + sizeof PosixSharedObjectName];
  memcpy(shared, SharedMemoryFolder, sizeof SharedMemoryFolder - 1);
  memcpy(shared + sizeof SharedMemoryFolder - 1, PosixSharedObjectName,
         sizeof PosixSharedObjectName);
  int descriptor = open(place.inFolder ? place.path : shared,
                        O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0)
    return false;
  struct stat status;
  bool told = fstat(descriptor, &status) == 0;
  close(descriptor);
  if (!told)
    return false;
  *facts = FactsOf(status, place.user);
  return true;
}

bool NameStandsFor(const ObjectPlace& place, ObjectHandle handle) {
  return NameIsOurs(place, HandleDescriptor(handle));
}

// An OFD lock goes with the last descriptor of its open file description,
// so with the process, however it ends; ReceiverRuns looks for it.
bool HoldReceiverSign(ObjectHandle handle) {
  struct flock sign = {};
  sign.l_type = F_WRLCK;
  sign.l_whence = SEEK_SET;
  sign.l_start = RecordOffset;
  sign.l_len = RecordSize;
  return fcntl(HandleDescriptor(handle), F_OFD_SETLK, &sign) == 0;
}

uint32_t ThisProcessId() { return static_cast<uint32_t>(getpid()); }

uint64_t ThisProcessStart() { return 0; }

// The futexes are the object's own words, which need nothing opened.
ReceiverSignals OpenReceiverSignals() {
  static int futexes;
  return {&futexes, &futexes};
}

void CloseReceiverSignals(const ReceiverSignals&) {}

void WaitForStore(const ReceiverSignals&, const unsigned char* view,
                  uint32_t seen, int milliseconds) {
  struct timespec timeout = {milliseconds / 1000,
                             (milliseconds % 1000) * 1000000L};
  Futex(view, FUTEX_WAIT, static_cast<int>(seen), &timeout);
}

void SignalTaken(const ReceiverSignals&, const unsigned char* view) {
  Futex(view + TakesAt, FUTEX_WAKE, INT_MAX, nullptr);
  Futex(view + TakenAt, FUTEX_WAKE, INT_MAX, nullptr);
}
