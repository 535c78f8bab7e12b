#ifndef TARVCMD_TESTS_HOST_FAULT_POSIX_H_
#define TARVCMD_TESTS_HOST_FAULT_POSIX_H_

// A host program that answers SIGBUS on a mapping of its own, as a JVM or
// a crash reporter does: its handler puts a private page under a fault in
// HostFaultPage and counts it, and ends the process with
// ForeignFaultExit for a fault anywhere else.

#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

constexpr size_t HostPageSize = 4096;
constexpr int ForeignFaultExit = 42;

// A page of a file with no bytes, which faults at any access; null when
// it cannot be had.
inline char* HostFaultPage() {
  char path[] = "/tmp/tarvcmd-host-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0)
    return nullptr;
  unlink(path);
  void* page =
      mmap(nullptr, HostPageSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  return page == MAP_FAILED ? nullptr : static_cast<char*>(page);
}

inline char* hostPage;
inline volatile sig_atomic_t hostFaults;

inline void AnswerHostFault(int, siginfo_t* info, void*) {
  char* address = static_cast<char*>(info->si_addr);
  if (address < hostPage || address >= hostPage + HostPageSize)
    _exit(ForeignFaultExit);
  mmap(hostPage, HostPageSize, PROT_READ | PROT_WRITE,
       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
  hostFaults = hostFaults + 1;
}

inline void PutHostHandlerIn() {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_sigaction = AnswerHostFault;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, nullptr);
}

inline bool HostHandlerInPlace() {
  struct sigaction now;
  sigaction(SIGBUS, nullptr, &now);
  return (now.sa_flags & SA_SIGINFO) != 0 &&
         now.sa_sigaction == AnswerHostFault;
}

#endif  // TARVCMD_TESTS_HOST_FAULT_POSIX_H_
