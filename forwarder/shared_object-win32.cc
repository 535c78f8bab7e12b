// The receiver's object on Windows: a named file-mapping object in this
// session's namespace. Windows tells nothing of its owner, mode or size.

#include <windows.h>

#include "platform.h"
#include "shared_command_block.h"

ObjectHandle OpenSharedObject(ObjectReport* report) {
  HANDLE handle =
      OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, SharedObjectName);
  if (handle == nullptr) {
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

void* MapSharedObject(ObjectHandle handle, ObjectReport* report) {
  void* view = MapViewOfFile(handle, FILE_MAP_WRITE, 0, 0, 0);
  if (view == nullptr) {
    report->problem = ObjectProblem::MapFailed;
    report->systemError = static_cast<int>(GetLastError());
  }
  return view;
}

void UnmapSharedObject(void* view) { UnmapViewOfFile(view); }

void CloseSharedObject(ObjectHandle handle) { CloseHandle(handle); }
