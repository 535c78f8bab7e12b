#include "view_guard-posix.h"

#include <signal.h>
#include <string.h>
#include <sys/mman.h>

namespace {

char* volatile guardedView;
size_t guardedLength;
volatile sig_atomic_t lost;
struct sigaction previous;

// mmap is no async-signal-safe function by the letter of POSIX, but it is
// a bare system call that takes no lock of the process's own, and the
// fault it answers comes from a plain load or store in our code.
void OnBusError(int, siginfo_t* info, void*) {
  // A SIGBUS that kill(), sigqueue() or raise() sent carries a code of 0 or
  // less, and no address of a fault.
  bool fault = info->si_code > 0;
  char* address = static_cast<char*>(info->si_addr);
  char* view = guardedView;
  if (fault && view != nullptr && address >= view &&
      address < view + guardedLength &&
      mmap(view, guardedLength, PROT_READ | PROT_WRITE,
           MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
    lost = 1;
    return;
  }
  // Not ours: it goes to what SIGBUS did before us, and ends the process
  // as it would have without us. A fault comes back by itself, as the
  // access faults again once we return; a sent signal would not, so it is
  // raised anew, and taken as we return.
  sigaction(SIGBUS, &previous, nullptr);
  if (!fault)
    raise(SIGBUS);
}

}  // namespace

void GuardView(void* view, size_t length) {
  guardedView = static_cast<char*>(view);
  guardedLength = length;
  lost = 0;
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, &previous);
}

void UnguardView() {
  sigaction(SIGBUS, &previous, nullptr);
  guardedView = nullptr;
}

bool GuardedViewLost() { return lost != 0; }
