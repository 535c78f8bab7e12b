// The receiver's own object on Windows: a section of the page file under
// the name, in this session's namespace.

#include <windows.h>

#include "object_platform.h"
#include "shared_command_block.h"

// Sections from the page file start zeroed. The object goes away with its
// last handle.
Creation CreateSharedObject(ReachedObject* created, int* systemError) {
  HANDLE mapping =
      CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                         BlockSize, SharedObjectName);
  DWORD error = GetLastError();
  if (mapping != nullptr && error == ERROR_ALREADY_EXISTS) {
    CloseHandle(mapping);
    return Creation::Exists;
  }
  void* view = mapping != nullptr
                   ? MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0)
                   : nullptr;
  if (view == nullptr) {
    *systemError = static_cast<int>(GetLastError());
    if (mapping != nullptr)
      CloseHandle(mapping);
    return Creation::Failed;
  }
  created->handle = mapping;
  created->view = view;
  return Creation::Created;
}

void RemoveSharedObject(const ReachedObject& created) {
  UnmapViewOfFile(created.view);
  CloseHandle(created.handle);
}

bool SharedObjectGone(ObjectHandle) { return false; }
