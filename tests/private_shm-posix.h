#ifndef TARVCMD_TESTS_PRIVATE_SHM_POSIX_H_
#define TARVCMD_TESTS_PRIVATE_SHM_POSIX_H_

#include <string>

// Gives this process, and every program it starts from then on, a /dev/shm
// of its own: an empty tmpfs in a mount namespace of its own, so that what
// the tests create and remove there never reaches the machine's. As root
// through a mount namespace alone; otherwise inside a user namespace in
// which the caller keeps its own user and group ids, so that it is still
// the same user and not root. Call it before any thread starts. False,
// with the reason in `*why`, when the system allows neither.
//
// It gives them a runtime folder of their own too, /dev/shm/runtime
// (PrivateRuntimeFolder), owned by the caller with mode 0700, which
// XDG_RUNTIME_DIR names from then on; and where the system has /run/user,
// or else /run, it hides that under a tmpfs of its own, so that a program
// that looks for the user's folder there finds none, or one that a test
// made.
bool EnterPrivateShm(std::string* why);

// The runtime folder that EnterPrivateShm made.
const char* PrivateRuntimeFolder();

// Whether /run/user is the run's own, an empty tmpfs where a test may
// make a user's folder; false where the system has no /run.
bool PrivateRunUser();

#endif  // TARVCMD_TESTS_PRIVATE_SHM_POSIX_H_
