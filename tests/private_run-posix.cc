// Runs the command on its command line in a /dev/shm and a runtime folder
// of its own, as the process tests run, for the tests that are scripts:
// the examples' runs.

#include <stdio.h>
#include <unistd.h>

#include <string>

#include "private_shm-posix.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s COMMAND [ARGUMENT...]\n", argv[0]);
    return 2;
  }
  std::string why;
  if (!EnterPrivateShm(&why)) {
    fprintf(stderr,
            "%s: not run: this system gives no /dev/shm of our own (%s)\n",
            argv[0], why.c_str());
    return 1;
  }
  execvp(argv[1], argv + 1);
  perror(argv[1]);
  return 127;
}
