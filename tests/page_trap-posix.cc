/*
 * Turns a page fault into a callback. SetTrap takes access away with mprotect, the SIGSEGV that
 * follows lands in OnFault, which gives access back and runs the callback, and the return from the
 * handler restarts the access. MapTrapPages must come first, as it sets the globals and the
 * handler that the others rely on.
 */
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "page_trap.h"

namespace {

unsigned char* pages;
size_t pageSize;
void (*volatile onTrap[2])();
struct sigaction previous;

void OnFault(int, siginfo_t* info, void*) {
  unsigned char* address = static_cast<unsigned char*>(info->si_addr);
  int page =
      address < pages ? -1 : static_cast<int>((address - pages) / pageSize);
  void (*run)() = page == 0 || page == 1 ? onTrap[page] : nullptr;
  if (run != nullptr) {
    // Cleared and opened before the callback runs, so that a trap the callback sets on this same
    // page is still there afterwards.
    onTrap[page] = nullptr;
    mprotect(pages + page * pageSize, pageSize, PROT_READ | PROT_WRITE);
    run();
    return;
  }
  // Not ours: the access faults again, and meets what was there before.
  sigaction(SIGSEGV, &previous, nullptr);
}

}  // namespace

unsigned char* MapTrapPages() {
  pageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void* mapped = mmap(nullptr, 2 * pageSize, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED)
    return nullptr;
  pages = static_cast<unsigned char*>(mapped);
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_sigaction = OnFault;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGSEGV, &action, &previous);
  return pages + pageSize;
}

void SetTrap(int page, Refused refused, void (*trap)()) {
  onTrap[page] = trap;
  mprotect(pages + page * pageSize, pageSize,
           refused == Refused::Writes ? PROT_READ : PROT_NONE);
}

void UnmapTrapPages() {
  sigaction(SIGSEGV, &previous, nullptr);
  munmap(pages, 2 * pageSize);
  onTrap[0] = nullptr;
  onTrap[1] = nullptr;
}
