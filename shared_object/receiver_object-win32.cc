// The receiver's own object on Windows: a section of the page file under
// the name, in this session's namespace.

#include <windows.h>

#include "object_names.h"
#include "object_platform.h"
#include "shared_command_block.h"

// Sections from the page file start zeroed. The object goes away with its
// last handle. A name that another object holds, one we may not open or
// one of another kind, is taken as well: the name is not ours to have.
Creation CreateSharedObject(ReachedObject* created, int* systemError) {
  HANDLE mapping =
      CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                         BlockSize, SharedObjectName);
  DWORD error = GetLastError();
  if (mapping != nullptr && error == ERROR_ALREADY_EXISTS) {
    CloseHandle(mapping);
    *systemError = static_cast<int>(error);
    return Creation::Exists;
  }
  if (mapping == nullptr) {
    *systemError = static_cast<int>(error);
    return error == ERROR_ACCESS_DENIED || error == ERROR_INVALID_HANDLE
               ? Creation::Exists
               : Creation::Failed;
  }
  void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
  if (view == nullptr) {
    *systemError = static_cast<int>(GetLastError());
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

// An object there that we may not open is still there.
bool ExistsInOtherSession() {
  HANDLE handle =
      OpenFileMappingA(FILE_MAP_READ, FALSE, GlobalSharedObjectName);
  if (handle == nullptr)
    return GetLastError() == ERROR_ACCESS_DENIED;
  CloseHandle(handle);
  return true;
}
