// The receiver's object on Windows: a named file-mapping object in this
// session's namespace. Windows tells nothing of its owner, mode or size.

#include <windows.h>

#include "platform.h"
#include "shared_command_block.h"

// Only the failure branch writes to `*report`. `facts` is left alone either way, so it stays
// unknown and JudgeObject passes it.
ObjectHandle OpenSharedObject(ObjectAccess access, ObjectReport* report) {
  DWORD rights =
      access == ObjectAccess::ReadWrite ? FILE_MAP_ALL_ACCESS : FILE_MAP_READ;
  HANDLE handle = OpenFileMappingA(rights, FALSE, SharedObjectName);
  if (handle == nullptr) {
    // Read straight after the failed call, since another system call could overwrite the thread's
    // last error.
    DWORD error = GetLastError();
    report->systemError = static_cast<int>(error);
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
      report->problem = ObjectProblem::Missing;
    else if (error == ERROR_ACCESS_DENIED)
      report->problem = ObjectProblem::AccessDenied;
    else
      report->problem = ObjectProblem::OpenFailed;
  }
  return handle;
}

void* MapSharedObject(ObjectHandle handle, ObjectAccess access,
                      ObjectReport* report) {
  DWORD rights =
      access == ObjectAccess::ReadWrite ? FILE_MAP_WRITE : FILE_MAP_READ;
  // A length of zero maps from the start to the section's end, so a short section still maps here.
  // `access` must be covered by the rights the handle was opened with.
  void* view = MapViewOfFile(handle, rights, 0, 0, 0);
  if (view == nullptr) {
    report->problem = ObjectProblem::MapFailed;
    report->systemError = static_cast<int>(GetLastError());
  }
  return view;
}

// A section cannot shrink while a view of it is mapped.
bool SharedViewLost() { return false; }

void UnmapSharedObject(void* view) { UnmapViewOfFile(view); }

// A mapped view keeps the section alive by itself, so closing the handle does not release the
// view.
void CloseSharedObject(ObjectHandle handle) { CloseHandle(handle); }
