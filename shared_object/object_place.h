#ifndef TARVCMD_SHARED_OBJECT_OBJECT_PLACE_H_
#define TARVCMD_SHARED_OBJECT_OBJECT_PLACE_H_

// Where the receiver's object lives. On POSIX the shm_open namespace is
// one for all users, so anyone may take a name there first: a receiver
// makes its object in the user's own runtime folder instead, where no
// other user can create anything, and only a user without one falls back
// to the shared name. Every program finds the folder by the one rule
// here, and a forward looks there first, then at the shared name, where a
// receiver of an older version is. Windows has the object in the
// session's own namespace and looks at no folder.

#include <stddef.h>
#include <stdint.h>

// The longest path to the object, its zero included, as CMake sets it
// for the system: on Linux PATH_MAX. A folder whose path with the
// object's name is longer is not used.
constexpr size_t ObjectPathCapacity = TARV_OBJECT_PATH_CAPACITY;

// What the system tells of a folder, as lstat does, never following a
// symlink.
enum class FolderKind : uint8_t { Missing, Directory, Symlink, Other, Unknown };

struct FolderFacts {
  FolderKind kind = FolderKind::Unknown;
  int systemError = 0;  // of the look, for Unknown
  uint32_t owner = 0;   // user id
  uint32_t mode = 0;    // permission bits
  uint64_t device = 0, inode = 0;
};

// Why a folder is not the user's runtime folder; None when it is.
enum class FolderProblem : uint8_t {
  None,
  Unset,         // XDG_RUNTIME_DIR is not set, or empty
  Relative,      // not an absolute path
  TooLong,       // with the object's name, past ObjectPathCapacity
  Missing,       // nothing there
  Symlink,       // a symbolic link, which is never followed
  NotDirectory,  // a file or another kind of object
  OtherOwner,    // owned by someone other than the effective user
  OpenToOthers,  // group or others have any access to it
  LookFailed,    // the system cannot tell
};

// One of the two folders that the rule looks at, and what it found.
struct FolderLook {
  FolderProblem problem = FolderProblem::Unset;
  int systemError = 0;
  uint32_t owner = 0, mode = 0;
};

// The rule's answer, for one run of it: which folder the user has, if
// any, and why the others were passed over.
struct ObjectPlace {
  bool folders = false;  // the system has runtime folders at all (POSIX)
  uint32_t user = 0;     // the effective user id, whose folder it is
  const char* variable = nullptr;  // XDG_RUNTIME_DIR's value, or null
  FolderLook fromVariable;         // the folder that it names
  FolderLook standard;             // StandardRuntimeFolders<user>
  bool folder = false;             // the user has a runtime folder
  bool inFolder = false;           // the object is looked for there, else under
                                   // the shared name
  uint64_t device = 0, inode = 0;  // the folder's, as judged
  size_t folderLength = 0;         // of its path, at the start of `path`
  // With `folder`: the folder, a slash and SharedObjectName, and a zero.
  // Not cleared beforehand, as a forward's start should not pay for it.
  char path[ObjectPathCapacity];
};

// Whether a folder with these facts may hold user `user`'s object: a real
// directory of the user's own that no one else may enter, as the XDG Base
// Directory rules ask of $XDG_RUNTIME_DIR.
FolderProblem JudgeRuntimeFolder(const FolderFacts& facts, uint32_t user);

// Finds the user's runtime folder: $XDG_RUNTIME_DIR when it is set and
// passes JudgeRuntimeFolder, else StandardRuntimeFolders<uid> under the
// same test. With one, the object is looked for there (`inFolder`).
void FindObjectPlace(ObjectPlace* place);

#endif  // TARVCMD_SHARED_OBJECT_OBJECT_PLACE_H_
