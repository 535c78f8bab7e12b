// The receiver's own object on Windows: a section of the page file under
// the name, in this session's namespace.

#include <windows.h>

#include "object_names.h"
#include "object_platform.h"
#include "receiver_record.h"
#include "shared_command_block.h"

// Sections from the page file start zeroed. The object goes away with its
// last handle. A name that another object holds, one we may not open or
// one of another kind, is taken as well: the name is not ours to have.
Creation CreateSharedObject(const ObjectPlace&, size_t size,
                            ReachedObject* created, int* systemError) {
  HANDLE mapping =
      CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                         static_cast<DWORD>(size), SharedObjectName);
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
  created->length = size;
  return Creation::Created;
}

Creation NameSharedObject(const ObjectPlace&, const ReachedObject&, int*) {
  return Creation::Created;
}

void RemoveSharedObject(const ObjectPlace&, const ReachedObject& created) {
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

bool NameStandsFor(const ObjectPlace&, ObjectHandle) { return true; }

bool LookAtRefusedObject(const ObjectPlace&, ObjectFacts*) { return false; }

bool HoldReceiverSign(ObjectHandle) { return true; }

uint32_t ThisProcessId() { return GetCurrentProcessId(); }

uint64_t ThisProcessStart() {
  FILETIME start, end, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &start, &end, &kernel, &user))
    return 0;
  return static_cast<uint64_t>(start.dwHighDateTime) << 32 |
         start.dwLowDateTime;
}

namespace {

// An event of ours under `name`, auto-reset, so that one set wakes one
// wait; null where the name is another kind of object's, or an event that
// is not auto-reset: a manual-reset one, once set, would end every wait at
// once. One there already, as the receiver before leaves it to a forward
// that still waits on it, is tried: set, it lets one wait through and no
// second. A forward that waits on it meanwhile takes the set itself, so a
// first wait that finds it unset says auto-reset too; a manual-reset one
// stays set for every wait.
HANDLE MakeEvent(const char* name) {
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, name);
  if (event == nullptr || GetLastError() != ERROR_ALREADY_EXISTS)
    return event;
  if (SetEvent(event) && (WaitForSingleObject(event, 0) == WAIT_TIMEOUT ||
                          WaitForSingleObject(event, 0) == WAIT_TIMEOUT))
    return event;
  CloseHandle(event);
  return nullptr;
}

}  // namespace

ReceiverSignals OpenReceiverSignals() {
  return {MakeEvent(WakeEventName), MakeEvent(TakenEventName)};
}

void CloseReceiverSignals(const ReceiverSignals& signals) {
  if (signals.wake != nullptr)
    CloseHandle(signals.wake);
  if (signals.taken != nullptr)
    CloseHandle(signals.taken);
}

// A watch has no event: it looks every `milliseconds`, at the clock's
// ticks.
void WaitForStore(const ReceiverSignals& signals, const unsigned char*,
                  uint32_t, int milliseconds) {
  if (signals.wake != nullptr)
    WaitForSingleObject(signals.wake, static_cast<DWORD>(milliseconds));
  else
    Sleep(static_cast<DWORD>(milliseconds));
}

void SignalTaken(const ReceiverSignals& signals, const unsigned char*) {
  SetEvent(signals.taken);
}
