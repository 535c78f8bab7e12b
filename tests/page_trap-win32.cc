/*
 * Turns an access violation into a callback. SetTrap takes access away with VirtualProtect, the
 * vectored handler OnFault gives it back and runs the callback, and the faulting instruction is
 * then run again. MapTrapPages must come first, as it sets the pages and the handler that the
 * others rely on.
 */
#include <windows.h>

#include "page_trap.h"

namespace {

unsigned char* pages;
size_t pageSize;
void (*onTrap[2])();
void* handler;

LONG CALLBACK OnFault(EXCEPTION_POINTERS* exception) {
  const EXCEPTION_RECORD* record = exception->ExceptionRecord;
  if (record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION)
    return EXCEPTION_CONTINUE_SEARCH;
  // For an access violation, entry 1 holds the address that was touched; entry 0 tells a read from
  // a write.
  unsigned char* address =
      reinterpret_cast<unsigned char*>(record->ExceptionInformation[1]);
  int page =
      address < pages ? -1 : static_cast<int>((address - pages) / pageSize);
  void (*run)() = page == 0 || page == 1 ? onTrap[page] : nullptr;
  if (run == nullptr)
    return EXCEPTION_CONTINUE_SEARCH;
  // Cleared before the callback, which may set this page's trap anew.
  onTrap[page] = nullptr;
  DWORD old;
  VirtualProtect(pages + page * pageSize, pageSize, PAGE_READWRITE, &old);
  run();
  return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

unsigned char* MapTrapPages() {
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  pageSize = system.dwPageSize;
  pages = static_cast<unsigned char*>(VirtualAlloc(
      nullptr, 2 * pageSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  if (pages == nullptr)
    return nullptr;
  handler = AddVectoredExceptionHandler(1, OnFault);
  return pages + pageSize;
}

void SetTrap(int page, Refused refused, void (*trap)()) {
  onTrap[page] = trap;
  DWORD old;
  VirtualProtect(pages + page * pageSize, pageSize,
                 refused == Refused::Writes ? PAGE_READONLY : PAGE_NOACCESS,
                 &old);
}

void UnmapTrapPages() {
  RemoveVectoredExceptionHandler(handler);
  VirtualFree(pages, 0, MEM_RELEASE);
  onTrap[0] = nullptr;
  onTrap[1] = nullptr;
}
