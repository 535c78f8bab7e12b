// The forwarder on POSIX systems: arguments as argv delivers them, and the
// receiver's object in the shared-memory namespace as "/TarvSharedValue".

#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "forward_command_line.h"
#include "platform.h"
#include "shared_command_block.h"

namespace {

int argumentCount;
char** arguments;

// The open object's descriptor; a handle points here.
int objectDescriptor = -1;

// The namespace is shared by all users, so anyone may have created an
// object under our name first, to read or feed what we forward. Write only
// to a plain object of our own that nobody else can write, and that is
// large enough for the block.
bool IsOurs(int descriptor) {
  struct stat status;
  if (fstat(descriptor, &status) != 0)
    return false;
  return S_ISREG(status.st_mode) && status.st_uid == geteuid() &&
         (status.st_mode & (S_IWGRP | S_IWOTH)) == 0 &&
         status.st_size >= static_cast<off_t>(BlockSize);
}

}  // namespace

int ArgumentCount() { return argumentCount; }

size_t CopyArgument(int index, char* out, size_t capacity) {
  const char* argument = arguments[index];
  size_t length = strlen(argument);
  memcpy(out, argument, length < capacity ? length : capacity);
  return length;
}

// O_NONBLOCK keeps a FIFO planted under the name from holding us up.
ObjectHandle OpenSharedObject() {
  int descriptor = shm_open(PosixSharedObjectName,
                            O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0);
  if (descriptor < 0)
    return nullptr;
  if (!IsOurs(descriptor)) {
    close(descriptor);
    return nullptr;
  }
  objectDescriptor = descriptor;
  return &objectDescriptor;
}

void* MapSharedObject(ObjectHandle handle) {
  void* view = mmap(nullptr, BlockSize, PROT_READ | PROT_WRITE, MAP_SHARED,
                    *static_cast<int*>(handle), 0);
  return view == MAP_FAILED ? nullptr : view;
}

void UnmapSharedObject(void* view) { munmap(view, BlockSize); }

void CloseSharedObject(ObjectHandle handle) {
  close(*static_cast<int*>(handle));
}

int main(int argc, char** argv) {
  argumentCount = argc > 0 ? argc - 1 : 0;
  arguments = argv;
  ForwardCommandLine();
  return 0;
}
