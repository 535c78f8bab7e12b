// The receiver's object on POSIX systems: the file "TarvSharedValue" in
// the user's runtime folder, or "/TarvSharedValue" in the shm_open
// namespace.

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/futex.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "block_publication.h"
#include "deadline-posix.h"
#include "descriptor_handle-posix.h"
#include "object_facts-posix.h"
#include "object_names.h"
#include "object_platform.h"
#include "receiver_record.h"
#include "shared_command_block.h"
#include "view_guard-posix.h"

namespace {

ObjectProblem ProblemOfOpenError(int error) {
  switch (error) {
    case ENOENT:
      return ObjectProblem::Missing;
    case EACCES:
    case EPERM:
      return ObjectProblem::AccessDenied;
    case ELOOP:
      return ObjectProblem::Symlink;
    case EISDIR:
    case EINVAL:
    case ENXIO:
      return ObjectProblem::NotRegular;
    default:
      return ObjectProblem::OpenFailed;
  }
}

}  // namespace

// getenv makes no system call.
bool ReadRuntimeFolderVariable(const char** variable, uint32_t* user) {
  *variable = getenv("XDG_RUNTIME_DIR");
  *user = geteuid();
  return true;
}

FolderFacts LookAtFolder(const char* path) {
  FolderFacts facts;
  struct stat status;
  if (lstat(path, &status) != 0) {
    facts.systemError = errno;
    facts.kind = errno == ENOENT || errno == ENOTDIR ? FolderKind::Missing
                                                     : FolderKind::Unknown;
    return facts;
  }
  facts.kind = S_ISDIR(status.st_mode)   ? FolderKind::Directory
               : S_ISLNK(status.st_mode) ? FolderKind::Symlink
                                         : FolderKind::Other;
  facts.owner = status.st_uid;
  facts.mode = status.st_mode & 07777;
  facts.device = status.st_dev;
  facts.inode = status.st_ino;
  return facts;
}

// O_NOFOLLOW leaves a symlink planted under the name alone, and
// O_NONBLOCK keeps a FIFO from holding us up. The folder was looked at
// just before; only its owner, or one who may write the folder above it,
// could put another in its place meanwhile, and what opens is judged all
// the same: our own, and no one else's to write.
ObjectHandle OpenSharedObject(const ObjectPlace& place, ObjectAccess access,
                              ObjectReport* report) {
  int mode = access == ObjectAccess::ReadWrite ? O_RDWR : O_RDONLY;
  int flags = mode | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  int descriptor = place.inFolder ? open(place.path, flags)
                                  : shm_open(PosixSharedObjectName, flags, 0);
  if (descriptor < 0) {
    report->systemError = errno;
    report->problem = ProblemOfOpenError(errno);
    // glibc turns EISDIR into EINVAL, which our constant, valid name
    // cannot earn otherwise.
    if (errno == EISDIR || errno == EINVAL)
      report->facts.kind = ObjectKind::Directory;
    return nullptr;
  }
  struct stat status;
  if (fstat(descriptor, &status) != 0) {
    report->systemError = errno;
    report->problem = ObjectProblem::OpenFailed;
    close(descriptor);
    return nullptr;
  }
  report->facts = FactsOf(status, place.user);
  return DescriptorHandle(descriptor);
}

// The object's owner may shrink it at any moment, with ftruncate, after
// the size was seen; the guard keeps that from killing us.
void* MapSharedObject(ObjectHandle handle, ObjectAccess access, size_t* length,
                      ObjectReport* report) {
  int protection =
      access == ObjectAccess::ReadWrite ? PROT_READ | PROT_WRITE : PROT_READ;
  void* view = mmap(nullptr, *length, protection, MAP_SHARED,
                    HandleDescriptor(handle), 0);
  if (view != MAP_FAILED && !GuardView(view, *length)) {
    munmap(view, *length);
    view = MAP_FAILED;
    errno = ENOMEM;
  }
  if (view == MAP_FAILED) {
    report->problem = ObjectProblem::MapFailed;
    report->systemError = errno;
    return nullptr;
  }
  return view;
}

bool SharedViewLost(const void* view) { return GuardedViewLost(view); }

size_t MappedLength(const void*, size_t length) { return length; }

LockHandle OpenSharedLock(ObjectHandle handle) { return handle; }

// A signal handled by the process, as a library's host may have, cuts the
// sleep short; it is then slept to its end. A lock let go at once sleeps
// not at all: a sleep until a time just gone still waits out the timer's
// slack, 50 us and more, in every turn of a burst.
void UnlockSharedObjectAfter(LockHandle lock, int milliseconds) {
  if (milliseconds > 0) {
    struct timespec until = Later(milliseconds);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) ==
           EINTR) {
    }
  }
  flock(HandleDescriptor(lock), LOCK_UN);
}

// The guard ends first: once the range is unmapped, another mapping of
// the process may come there.
void UnmapSharedObject(void* view, size_t length) {
  UnguardView(view);
  munmap(view, length);
}

void CloseSharedObject(ObjectHandle handle) { close(HandleDescriptor(handle)); }

// The receiver's sign is a lock of the kind that meets no flock: an open
// file description's (OFD) lock, which no close of another descriptor
// takes away either, as it would a process's record lock.
bool ReceiverRuns(ObjectHandle handle, const ReceiverRecord&) {
  struct flock sign = {};
  sign.l_type = F_WRLCK;
  sign.l_whence = SEEK_SET;
  sign.l_start = RecordOffset;
  sign.l_len = RecordSize;
  if (fcntl(HandleDescriptor(handle), F_OFD_GETLK, &sign) != 0)
    return true;
  return sign.l_type != F_UNLCK;
}

namespace {

long Futex(const void* word, int operation, int value,
           const struct timespec* timeout) {
  return syscall(SYS_futex, word, operation, value, timeout, nullptr, 0);
}

}  // namespace

// Not FUTEX_PRIVATE: the waiters are other processes, who find the word
// by the object and its offset, whatever address they mapped it at.
void WakeReceiver(const void* view) {
  Futex(view, FUTEX_WAKE, INT_MAX, nullptr);
}

bool WaitForTakeSign(const unsigned char* view, size_t wordAt, uint32_t seen,
                     int milliseconds) {
  struct timespec timeout = {milliseconds / 1000,
                             (milliseconds % 1000) * 1000000L};
  Futex(view + wordAt, FUTEX_WAIT, static_cast<int>(seen), &timeout);
  return true;
}

uint32_t ClockMilliseconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint32_t>(now.tv_sec) * 1000u +
         static_cast<uint32_t>(now.tv_nsec / 1000000);
}

void AllowToFront(uint32_t) {}
