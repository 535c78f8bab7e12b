// The receiver's own object on POSIX systems: created by the receiver,
// and removed again on close.

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "descriptor_handle-posix.h"
#include "object_names.h"
#include "object_platform.h"
#include "shared_command_block.h"
#include "view_guard-posix.h"

namespace {

// Whether the name still stands for the object open at `descriptor`. Once
// that was removed, as by hand, another receiver may have made a new one
// under the name, which is not ours to remove.
bool NameIsOurs(int descriptor) {
  struct stat ours, named;
  int under = shm_open(PosixSharedObjectName,
                       O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0);
  if (under < 0)
    return false;
  bool same = fstat(descriptor, &ours) == 0 && fstat(under, &named) == 0 &&
              ours.st_dev == named.st_dev && ours.st_ino == named.st_ino;
  close(under);
  return same;
}

void RemoveName(int descriptor) {
  if (NameIsOurs(descriptor))
    shm_unlink(PosixSharedObjectName);
}

}  // namespace

Creation CreateSharedObject(ReachedObject* created, int* systemError) {
  int descriptor =
      shm_open(PosixSharedObjectName,
               O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (descriptor < 0) {
    *systemError = errno;
    return errno == EEXIST ? Creation::Exists : Creation::Failed;
  }
  // The umask may have taken the owner's bits; forwarders want exactly
  // these.
  void* view = MAP_FAILED;
  if (fchmod(descriptor, 0600) == 0 &&
      ftruncate(descriptor, static_cast<off_t>(BlockSize)) == 0)
    view = mmap(nullptr, BlockSize, PROT_READ | PROT_WRITE, MAP_SHARED,
                descriptor, 0);
  // A peer of the same user may shrink it under the receiver too.
  if (view != MAP_FAILED && !GuardView(view, BlockSize)) {
    munmap(view, BlockSize);
    view = MAP_FAILED;
    errno = ENOMEM;
  }
  if (view == MAP_FAILED) {
    *systemError = errno;
    RemoveName(descriptor);
    close(descriptor);
    return Creation::Failed;
  }
  created->handle = DescriptorHandle(descriptor);
  created->view = view;
  return Creation::Created;
}

void RemoveSharedObject(const ReachedObject& created) {
  UnguardView(created.view);
  munmap(created.view, BlockSize);
  int descriptor = HandleDescriptor(created.handle);
  RemoveName(descriptor);
  close(descriptor);
}

// shm_unlink takes the name's link away from the object, which lives on
// for those that hold it.
bool SharedObjectGone(ObjectHandle handle) {
  struct stat status;
  return fstat(HandleDescriptor(handle), &status) == 0 && status.st_nlink == 0;
}

bool ExistsInOtherSession() { return false; }
