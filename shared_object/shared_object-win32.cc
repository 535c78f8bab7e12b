// The receiver's object on Windows: a named file-mapping object in this
// session's namespace. Windows tells nothing of its owner, mode or size.

#include <windows.h>

#include "object_names.h"
#include "object_platform.h"

ObjectHandle OpenSharedObject(ObjectAccess access, ObjectReport* report) {
  DWORD rights =
      access == ObjectAccess::ReadWrite ? FILE_MAP_ALL_ACCESS : FILE_MAP_READ;
  HANDLE handle = OpenFileMappingA(rights, FALSE, SharedObjectName);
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

void* MapSharedObject(ObjectHandle handle, ObjectAccess access,
                      ObjectReport* report) {
  DWORD rights =
      access == ObjectAccess::ReadWrite ? FILE_MAP_WRITE : FILE_MAP_READ;
  void* view = MapViewOfFile(handle, rights, 0, 0, 0);
  if (view == nullptr) {
    report->problem = ObjectProblem::MapFailed;
    report->systemError = static_cast<int>(GetLastError());
  }
  return view;
}

bool SharedViewLost(const void*) { return false; }

// CreateMutexA opens the mutex when another forwarder made it first.
LockHandle OpenSharedLock(ObjectHandle) {
  return CreateMutexA(nullptr, FALSE, SharedLockName);
}

LockWait WaitForSharedLock(LockHandle lock, int milliseconds) {
  DWORD waited = WaitForSingleObject(lock, static_cast<DWORD>(milliseconds));
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED)
    return LockWait::Taken;
  return waited == WAIT_TIMEOUT ? LockWait::Held : LockWait::Failed;
}

// Sleep may come back up to a scheduler tick early; a waitable timer is
// signalled only once its due time has passed. A process that can make
// no timer, having no handles or memory left, gets no spacing.
void UnlockSharedObjectAfter(LockHandle lock, int milliseconds) {
  HANDLE timer = CreateWaitableTimerA(nullptr, TRUE, nullptr);
  if (timer != nullptr) {
    LARGE_INTEGER due;
    due.QuadPart = -10000LL * milliseconds;  // relative, in 100 ns units
    if (SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE))
      WaitForSingleObject(timer, INFINITE);
    CloseHandle(timer);
  }
  ReleaseMutex(lock);
  CloseHandle(lock);
}

void CloseSharedLock(LockHandle lock) { CloseHandle(lock); }

void UnmapSharedObject(void* view) { UnmapViewOfFile(view); }

void CloseSharedObject(ObjectHandle handle) { CloseHandle(handle); }
