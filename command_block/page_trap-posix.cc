/*
 * Turns a refused access to the first of two pages into a callback. SetTrap arms the callback and
 * closes the page; the SIGSEGV handler opens it, disarms, counts and calls, and the access is then
 * retried. MapTrapPages must come first, since the rest uses the address and size it stores.
 */
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "page_trap.h"

namespace {

unsigned char* first;
size_t pageSize;
void (*volatile onTrap)();
volatile sig_atomic_t sprung;
struct sigaction previous;

void OnFault(int, siginfo_t* info, void*) {
  unsigned char* address = static_cast<unsigned char*>(info->si_addr);
  void (*run)() = onTrap;
  if (run != nullptr && address >= first && address < first + pageSize) {
    mprotect(first, pageSize, PROT_READ | PROT_WRITE);
    // Disarmed and counted before the callback, which may call SetTrap itself: done afterwards,
    // this would wipe the new trap.
    onTrap = nullptr;
    sprung = sprung + 1;
    run();
    return;
  }
  // Not ours: the access faults again, and meets what was there before.
  sigaction(SIGSEGV, &previous, nullptr);
}

}  // namespace

unsigned char* MapTrapPages() {
  pageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void* pages = mmap(nullptr, 2 * pageSize, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED)
    return nullptr;
  first = static_cast<unsigned char*>(pages);
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_sigaction = OnFault;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGSEGV, &action, &previous);
  return first + pageSize;
}

void SetTrap(Refused refused, void (*trap)()) {
  sprung = 0;
  // Armed before the page closes, so that a refused access finds its callback.
  onTrap = trap;
  mprotect(first, pageSize, refused == Refused::Writes ? PROT_READ : PROT_NONE);
}

int TrapsSprung() { return sprung; }

void UnmapTrapPages() {
  sigaction(SIGSEGV, &previous, nullptr);
  munmap(first, 2 * pageSize);
}
