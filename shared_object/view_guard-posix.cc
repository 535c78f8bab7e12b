#include "view_guard-posix.h"

#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>

#include <atomic>

namespace {

// The views guarded now, each in a slot of its own: the handler reads
// them without a lock, so a slot is filled before its view is published
// and emptied by taking the view away.
struct Guard {
  std::atomic<char*> view{nullptr};
  std::atomic<size_t> length{0};
  std::atomic<bool> lost{false};
};
constexpr int Guards = 32;
Guard guards[Guards];

// Taken to fill or empty a slot and to put the handler in or take it out;
// never by the handler.
pthread_mutex_t changing = PTHREAD_MUTEX_INITIALIZER;
int guarded = 0;  // slots in use
// What SIGBUS did before the handler came, which it passes on to.
struct sigaction previous;

void OnBusError(int signal, siginfo_t* info, void* context);

bool IsOurs(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) != 0 &&
         action.sa_sigaction == OnBusError;
}

void Reset(int signal) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

// A signal that is not ours gets what it would have got without us. A
// fault comes back by itself as the access faults again once we return,
// and with the default action in place ends the process, as the kernel
// ends one whose fault finds SIGBUS ignored. A sent signal is raised anew
// for the default action, and dropped where it was ignored.
void PassOn(int signal, siginfo_t* info, void* context, bool fault) {
  if ((previous.sa_flags & SA_SIGINFO) != 0) {
    previous.sa_sigaction(signal, info, context);
  } else if (previous.sa_handler == SIG_IGN) {
    if (fault)
      Reset(signal);
  } else if (previous.sa_handler == SIG_DFL) {
    Reset(signal);
    if (!fault)
      raise(signal);
  } else {
    previous.sa_handler(signal);
  }
}

// mmap is no async-signal-safe function by the letter of POSIX, but it is
// a bare system call that takes no lock of the process's own, and the
// fault it answers comes from a plain load or store in our code.
void OnBusError(int signal, siginfo_t* info, void* context) {
  // A SIGBUS that kill(), sigqueue() or raise() sent carries a code of 0 or
  // less, and no address of a fault.
  bool fault = info->si_code > 0;
  char* address = static_cast<char*>(info->si_addr);
  for (int i = 0; fault && i < Guards; ++i) {
    char* view = guards[i].view.load(std::memory_order_acquire);
    size_t length = guards[i].length.load(std::memory_order_relaxed);
    if (view == nullptr || address < view || address >= view + length)
      continue;
    if (mmap(view, length, PROT_READ | PROT_WRITE,
             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED)
      break;
    guards[i].lost.store(true);
    return;
  }
  PassOn(signal, info, context, fault);
}

// One call each way, as the lone guard of a forward is the common case.
// A handler that is ours already, put back by whoever had put theirs over
// it, stays, and what it passes on to with it.
void PutHandlerIn() {
  struct sigaction action, was;
  memset(&action, 0, sizeof action);
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, &was);
  if (!IsOurs(was))
    previous = was;
}

// A handler that the host put in over ours since is the host's to keep:
// it goes back in.
void TakeHandlerOut() {
  struct sigaction was;
  sigaction(SIGBUS, &previous, &was);
  if (!IsOurs(was))
    sigaction(SIGBUS, &was, nullptr);
}

Guard* SlotOf(const void* view) {
  for (Guard& guard : guards)
    if (guard.view.load(std::memory_order_relaxed) == view)
      return &guard;
  return nullptr;
}

}  // namespace

bool GuardView(void* view, size_t length) {
  pthread_mutex_lock(&changing);
  Guard* slot = SlotOf(nullptr);
  if (slot != nullptr) {
    slot->lost.store(false);
    slot->length.store(length, std::memory_order_relaxed);
    slot->view.store(static_cast<char*>(view), std::memory_order_release);
    if (guarded++ == 0)
      PutHandlerIn();
  }
  pthread_mutex_unlock(&changing);
  return slot != nullptr;
}

void UnguardView(void* view) {
  pthread_mutex_lock(&changing);
  Guard* slot = view != nullptr ? SlotOf(view) : nullptr;
  if (slot != nullptr) {
    slot->view.store(nullptr, std::memory_order_release);
    if (--guarded == 0)
      TakeHandlerOut();
  }
  pthread_mutex_unlock(&changing);
}

bool GuardedViewLost(const void* view) {
  Guard* slot = view != nullptr ? SlotOf(view) : nullptr;
  return slot != nullptr && slot->lost.load();
}
