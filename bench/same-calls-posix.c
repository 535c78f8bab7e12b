/* The floor of tarvcmd's own work: the system calls that a forward makes,
   in the same order and with the same arguments, the look at the user's
   runtime folder among them, and nothing else; no argument is read, and
   all it stores is the next sequence number, so that its landing can be
   timed as tarvcmd's is. bench/startup holds its trace against
   tarvcmd's. */
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static void OnBusError(int signal, siginfo_t* info, void* context) {
  (void)signal;
  (void)info;
  (void)context;
}

/* The runtime folder that XDG_RUNTIME_DIR names, as tarvcmd takes it: an
   absolute path to a directory of the user's own that no one else may
   enter; bench/common.sh gives one. Byte loops, as tarvcmd's. */
static int OpenInFolder(const char* folder, uid_t user) {
  static const char name[] = "/TarvSharedValue";
  char path[4096];
  size_t length = 0;
  if (folder == NULL || folder[0] != '/')
    return -1;
  for (; folder[length] != '\0'; ++length) {
    if (length + sizeof name > sizeof path)
      return -1;
    path[length] = folder[length];
  }
  path[length] = '\0';
  struct stat status;
  if (lstat(path, &status) != 0 || !S_ISDIR(status.st_mode) ||
      status.st_uid != user || (status.st_mode & 077) != 0)
    return -1;
  for (size_t i = 0; i < sizeof name; ++i)
    path[length + i] = name[i];
  return open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
}

int main(void) {
  uid_t user = geteuid();
  int descriptor = OpenInFolder(getenv("XDG_RUNTIME_DIR"), user);
  if (descriptor < 0)
    descriptor = shm_open("/TarvSharedValue",
                          O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0);
  if (descriptor < 0)
    return 0;
  struct stat status;
  if (fstat(descriptor, &status) == 0 && status.st_uid == user) {
    unsigned char* view =
        mmap(NULL, 3002, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    if (view != MAP_FAILED) {
      struct sigaction action, previous;
      memset(&action, 0, sizeof action);
      action.sa_sigaction = OnBusError;
      action.sa_flags = SA_SIGINFO;
      sigemptyset(&action.sa_mask);
      sigaction(SIGBUS, &action, &previous);
      int locked = flock(descriptor, LOCK_EX | LOCK_NB) == 0;
      *(volatile unsigned char*)view = (unsigned char)((view[0] + 1) % 255);
      struct sigaction was;
      sigaction(SIGBUS, &previous, &was);
      munmap(view, 3002);
      if (locked) {
        struct timespec until;
        clock_gettime(CLOCK_MONOTONIC, &until);
        until.tv_nsec += 25 * 1000000L;
        if (until.tv_nsec >= 1000000000L) {
          ++until.tv_sec;
          until.tv_nsec -= 1000000000L;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, NULL);
        flock(descriptor, LOCK_UN);
      }
      close(descriptor);
      return 0;
    }
  }
  close(descriptor);
  return 0;
}
