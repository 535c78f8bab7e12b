/*
 * Catches a refused access with a vectored exception handler, which Windows asks before any
 * frame-based one. SetTrap stores the callback and closes the first page; the handler reopens it,
 * runs the callback and has the access retried. The pages and the handler live from MapTrapPages
 * to UnmapTrapPages, and SetTrap is valid only between the two.
 */
#include <windows.h>

#include "page_trap.h"

namespace {

unsigned char* first;
size_t pageSize;
void (*volatile onTrap)();
int sprung;
void* handler;

LONG CALLBACK OnFault(EXCEPTION_POINTERS* exception) {
  const EXCEPTION_RECORD* record = exception->ExceptionRecord;
  if (record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION)
    return EXCEPTION_CONTINUE_SEARCH;
  // For an access violation, element 1 holds the address that was touched.
  unsigned char* address =
      reinterpret_cast<unsigned char*>(record->ExceptionInformation[1]);
  void (*run)() = onTrap;
  if (run == nullptr || address < first || address >= first + pageSize)
    return EXCEPTION_CONTINUE_SEARCH;
  DWORD old;
  VirtualProtect(first, pageSize, PAGE_READWRITE, &old);
  // Cleared before the callback runs, so that a trap set inside it survives.
  onTrap = nullptr;
  ++sprung;
  run();
  return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

unsigned char* MapTrapPages() {
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  pageSize = system.dwPageSize;
  first = static_cast<unsigned char*>(VirtualAlloc(
      nullptr, 2 * pageSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  if (first == nullptr)
    return nullptr;
  handler = AddVectoredExceptionHandler(1, OnFault);
  return first + pageSize;
}

void SetTrap(Refused refused, void (*trap)()) {
  sprung = 0;
  onTrap = trap;
  DWORD old;
  VirtualProtect(first, pageSize,
                 refused == Refused::Writes ? PAGE_READONLY : PAGE_NOACCESS,
                 &old);
}

int TrapsSprung() { return sprung; }

void UnmapTrapPages() {
  RemoveVectoredExceptionHandler(handler);
  // MEM_RELEASE requires a size of 0 and frees both pages.
  VirtualFree(first, 0, MEM_RELEASE);
}
