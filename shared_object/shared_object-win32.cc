// The receiver's object on Windows: a named file-mapping object in this
// session's namespace. Windows tells nothing of its owner, mode or size.

#include <windows.h>

#include "object_names.h"
#include "object_platform.h"
#include "queue_look.h"
#include "receiver_record.h"

// The session's namespace is this user's alone.
bool ReadRuntimeFolderVariable(const char**, uint32_t*) { return false; }

FolderFacts LookAtFolder(const char*) { return FolderFacts(); }

ObjectHandle OpenSharedObject(const ObjectPlace&, ObjectAccess access,
                              ObjectReport* report) {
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

// Length 0 maps all of the section; a view is whole pages, so that even
// the page of a section shorter than the block holds RecordEnd, zeros
// past the section's end.
void* MapSharedObject(ObjectHandle handle, ObjectAccess access, size_t*,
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

size_t MappedLength(const void* view, size_t length) {
  MEMORY_BASIC_INFORMATION pages;
  if (VirtualQuery(view, &pages, sizeof pages) == sizeof pages &&
      pages.RegionSize > length)
    return pages.RegionSize;
  return length;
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

LockWait WaitForSharedLockInTurn(LockHandle lock, QueueLook* look) {
  return WaitSliceBySlice(lock, look);
}

void EndLockWait(LockHandle) {}

// Sleep may come back up to a scheduler tick early; a waitable timer is
// signalled only once its due time has passed. A process that can make
// no timer, having no handles or memory left, gets no spacing.
void UnlockSharedObjectAfter(LockHandle lock, int milliseconds) {
  HANDLE timer =
      milliseconds > 0 ? CreateWaitableTimerA(nullptr, TRUE, nullptr) : nullptr;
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

void UnmapSharedObject(void* view, size_t) { UnmapViewOfFile(view); }

void CloseSharedObject(ObjectHandle handle) { CloseHandle(handle); }

namespace {

// Kernel32 has GetProcessTimes only from Windows NT on: found at run
// time, so that tarvcmd.exe still loads on Windows 98.
typedef BOOL(WINAPI* ProcessTimes)(HANDLE, FILETIME*, FILETIME*, FILETIME*,
                                   FILETIME*);

// PROCESS_QUERY_LIMITED_INFORMATION, which Windows before Vista refuses;
// PROCESS_QUERY_INFORMATION, which an elevated receiver refuses.
constexpr DWORD QueryLimited = 0x1000;

}  // namespace

// A process that has ended keeps its id while any handle to it lives, and
// an id is used again once none does; its start tells the two apart.
bool ReceiverRuns(ObjectHandle, const ReceiverRecord& record) {
  HANDLE process = OpenProcess(QueryLimited, FALSE, record.processId);
  if (process == nullptr)
    process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, record.processId);
  // No process of that id, or one that we may not look at, which is not
  // the receiver of an object that we may write: its id was used again.
  if (process == nullptr) {
    DWORD error = GetLastError();
    return error != ERROR_INVALID_PARAMETER && error != ERROR_ACCESS_DENIED;
  }
  DWORD code;
  bool runs = !GetExitCodeProcess(process, &code) || code == STILL_ACTIVE;
  ProcessTimes times = reinterpret_cast<ProcessTimes>(reinterpret_cast<void*>(
      GetProcAddress(LoadLibraryA("kernel32.dll"), "GetProcessTimes")));
  FILETIME start, end, kernel, user;
  if (runs && record.processStart != 0 && times != nullptr &&
      times(process, &start, &end, &kernel, &user))
    runs = (static_cast<uint64_t>(start.dwHighDateTime) << 32 |
            start.dwLowDateTime) == record.processStart;
  CloseHandle(process);
  return runs;
}

void WakeReceiver(const void*) {
  HANDLE wake = OpenEventA(EVENT_MODIFY_STATE, FALSE, WakeEventName);
  if (wake == nullptr)
    return;
  SetEvent(wake);
  CloseHandle(wake);
}

// A take set the event before the wait began ends the wait at once, and
// the caller looks again.
bool WaitForTakeSign(const unsigned char*, size_t, uint32_t, int milliseconds) {
  HANDLE taken = OpenEventA(SYNCHRONIZE, FALSE, TakenEventName);
  if (taken == nullptr)
    return false;
  WaitForSingleObject(taken, static_cast<DWORD>(milliseconds));
  CloseHandle(taken);
  return true;
}

uint32_t ClockMilliseconds() { return GetTickCount(); }

// user32, which most of a start under Wine would go to, only for a
// receiver that asks.
void AllowToFront(uint32_t processId) {
  typedef BOOL(WINAPI * Allow)(DWORD);
  HMODULE user32 = LoadLibraryA("user32.dll");
  Allow allow = user32 == nullptr
                    ? nullptr
                    : reinterpret_cast<Allow>(reinterpret_cast<void*>(
                          GetProcAddress(user32, "AllowSetForegroundWindow")));
  if (allow != nullptr)
    allow(processId);
}
