// The receiver's object on POSIX systems: "/TarvSharedValue" in the
// shm_open namespace.

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "descriptor_handle-posix.h"
#include "object_names.h"
#include "object_platform.h"
#include "shared_command_block.h"
#include "shared_lock.h"
#include "view_guard-posix.h"

namespace {

struct timespec Later(int milliseconds) {
  struct timespec time;
  clock_gettime(CLOCK_MONOTONIC, &time);
  time.tv_sec += milliseconds / 1000;
  time.tv_nsec += (milliseconds % 1000) * 1000000L;
  if (time.tv_nsec >= 1000000000L) {
    ++time.tv_sec;
    time.tv_nsec -= 1000000000L;
  }
  return time;
}

bool Passed(const struct timespec& deadline) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec > deadline.tv_sec ||
         (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}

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

ObjectKind KindOf(mode_t mode) {
  if (S_ISREG(mode))
    return ObjectKind::Regular;
  if (S_ISDIR(mode))
    return ObjectKind::Directory;
  if (S_ISFIFO(mode))
    return ObjectKind::Fifo;
  return ObjectKind::Other;
}

}  // namespace

// O_NOFOLLOW leaves a symlink planted under the name alone, and
// O_NONBLOCK keeps a FIFO from holding us up.
ObjectHandle OpenSharedObject(ObjectAccess access, ObjectReport* report) {
  int mode = access == ObjectAccess::ReadWrite ? O_RDWR : O_RDONLY;
  int descriptor = shm_open(PosixSharedObjectName,
                            mode | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0);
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
  report->facts.known = true;
  report->facts.kind = KindOf(status.st_mode);
  report->facts.owner = status.st_uid;
  report->facts.mode = status.st_mode & 07777;
  report->facts.size = status.st_size < 0 ? 0 : status.st_size;
  report->facts.processUser = geteuid();
  return DescriptorHandle(descriptor);
}

// The object's owner may shrink it at any moment, with ftruncate, after
// the size was seen; the guard keeps that from killing us.
void* MapSharedObject(ObjectHandle handle, ObjectAccess access,
                      ObjectReport* report) {
  int protection =
      access == ObjectAccess::ReadWrite ? PROT_READ | PROT_WRITE : PROT_READ;
  void* view = mmap(nullptr, BlockSize, protection, MAP_SHARED,
                    HandleDescriptor(handle), 0);
  if (view != MAP_FAILED && !GuardView(view, BlockSize)) {
    munmap(view, BlockSize);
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

LockHandle OpenSharedLock(ObjectHandle handle) { return handle; }

// flock has no time limit of its own, so a held lock is tried again every
// LockTryInterval until the time is up. Any error but EWOULDBLOCK is for
// good: some systems refuse flock on a shared-memory object.
LockWait WaitForSharedLock(LockHandle lock, int milliseconds) {
  struct timespec deadline = Later(milliseconds);
  for (;;) {
    if (flock(HandleDescriptor(lock), LOCK_EX | LOCK_NB) == 0)
      return LockWait::Taken;
    if (errno != EWOULDBLOCK)
      return LockWait::Failed;
    if (Passed(deadline))
      return LockWait::Held;
    const struct timespec pause = {0, LockTryInterval * 1000000L};
    nanosleep(&pause, nullptr);
  }
}

// A signal handled by the process, as a library's host may have, cuts the
// sleep short; it is then slept to its end.
void UnlockSharedObjectAfter(LockHandle lock, int milliseconds) {
  struct timespec until = Later(milliseconds);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) ==
         EINTR) {
  }
  flock(HandleDescriptor(lock), LOCK_UN);
}

// The lock is the handle's, and goes with it.
void CloseSharedLock(LockHandle) {}

// The guard ends first: once the range is unmapped, another mapping of
// the process may come there.
void UnmapSharedObject(void* view) {
  UnguardView(view);
  munmap(view, BlockSize);
}

void CloseSharedObject(ObjectHandle handle) { close(HandleDescriptor(handle)); }
