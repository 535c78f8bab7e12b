#include "private_shm-posix.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char runtimeFolder[] = "/dev/shm/runtime";
bool privateRunUser = false;

bool Fail(const std::string& what, std::string* why) {
  *why = what + ": " + strerror(errno);
  return false;
}

bool WriteFile(const char* path, const std::string& text) {
  int fd = open(path, O_WRONLY | O_CLOEXEC);
  bool written = fd >= 0 && write(fd, text.data(), text.size()) ==
                                static_cast<ssize_t>(text.size());
  if (fd >= 0)
    close(fd);
  return written;
}

// A new user namespace that maps only our own ids to themselves. An
// unprivileged process may map no others, and must give up setgroups(2)
// before it may map its group.
bool EnterUserNamespace(std::string* why) {
  std::string user = std::to_string(geteuid());
  std::string group = std::to_string(getegid());
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
    return Fail("unshare(CLONE_NEWUSER | CLONE_NEWNS)", why);
  if (!WriteFile("/proc/self/uid_map", user + " " + user + " 1\n"))
    return Fail("writing /proc/self/uid_map", why);
  if (!WriteFile("/proc/self/setgroups", "deny\n"))
    return Fail("writing /proc/self/setgroups", why);
  if (!WriteFile("/proc/self/gid_map", group + " " + group + " 1\n"))
    return Fail("writing /proc/self/gid_map", why);
  return true;
}

}  // namespace

bool EnterPrivateShm(std::string* why) {
  if (geteuid() == 0) {
    if (unshare(CLONE_NEWNS) != 0)
      return Fail("unshare(CLONE_NEWNS)", why);
  } else if (!EnterUserNamespace(why)) {
    return false;
  }
  // Mounts made from here on must not spread back to the machine's
  // namespace. In a chroot / need not be a mount point; then it is enough
  // that the mount the tmpfs goes onto, /dev/shm's own, is private.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 &&
      (errno != EINVAL ||
       mount(nullptr, "/dev/shm", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0))
    return Fail("making / or /dev/shm private", why);
  if (mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") !=
      0)
    return Fail("mounting a tmpfs on /dev/shm", why);
  if (mkdir(runtimeFolder, 0700) != 0 || chmod(runtimeFolder, 0700) != 0)
    return Fail(std::string("making ") + runtimeFolder, why);
  setenv("XDG_RUNTIME_DIR", runtimeFolder, 1);
  // The machine's own folders must stay out of reach: a test that runs a
  // program without XDG_RUNTIME_DIR would find the user's real one.
  struct stat status;
  const char* hidden = stat("/run/user", &status) == 0 ? "/run/user"
                       : stat("/run", &status) == 0    ? "/run"
                                                       : nullptr;
  if (hidden != nullptr) {
    if (mount("tmpfs", hidden, "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0)
      return Fail(std::string("mounting a tmpfs on ") + hidden, why);
    if (hidden[4] == '\0' && mkdir("/run/user", 0755) != 0)
      return Fail("making /run/user", why);
    privateRunUser = true;
  }
  return true;
}

const char* PrivateRuntimeFolder() { return runtimeFolder; }

bool PrivateRunUser() { return privateRunUser; }
