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
bool EnterPrivateShm(std::string* why);

#endif  // TARVCMD_TESTS_PRIVATE_SHM_POSIX_H_
