// The receiver's own object on POSIX systems: created by the receiver,
// and removed again on close.

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "object_platform.h"
#include "shared_command_block.h"

namespace {

// The descriptor of the object that CreateSharedObject made; its handle
// points here.
int createdDescriptor = -1;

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
  if (view == MAP_FAILED) {
    *systemError = errno;
    close(descriptor);
    shm_unlink(PosixSharedObjectName);
    return Creation::Failed;
  }
  createdDescriptor = descriptor;
  created->handle = &createdDescriptor;
  created->view = view;
  return Creation::Created;
}

void RemoveSharedObject(const ReachedObject& created) {
  munmap(created.view, BlockSize);
  close(*static_cast<int*>(created.handle));
  shm_unlink(PosixSharedObjectName);
}

// shm_unlink takes the name's link away from the object, which lives on
// for those that hold it.
bool SharedObjectGone(ObjectHandle handle) {
  struct stat status;
  return fstat(*static_cast<int*>(handle), &status) == 0 &&
         status.st_nlink == 0;
}
