/* The floor of tarvcmd's own work: the system calls that a forward makes,
   in the same order and with the same arguments, and nothing else; no
   argument is read and nothing is stored. bench/startup holds its trace
   against tarvcmd's. */
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

static void OnBusError(int signal, siginfo_t* info, void* context) {
  (void)signal;
  (void)info;
  (void)context;
}

int main(void) {
  int descriptor = shm_open("/TarvSharedValue",
                            O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0);
  if (descriptor < 0)
    return 0;
  struct stat status;
  if (fstat(descriptor, &status) == 0 && status.st_uid == geteuid()) {
    void* view =
        mmap(NULL, 3002, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    if (view != MAP_FAILED) {
      struct sigaction action, previous;
      memset(&action, 0, sizeof action);
      action.sa_sigaction = OnBusError;
      action.sa_flags = SA_SIGINFO;
      sigemptyset(&action.sa_mask);
      sigaction(SIGBUS, &action, &previous);
      munmap(view, 3002);
      sigaction(SIGBUS, &previous, NULL);
    }
  }
  close(descriptor);
  return 0;
}
