/*
 * Decides which folder may hold the receiver's object and builds the object's path in it.
 * FindObjectPlace tries the folder that the variable names, then the standard one for the user id,
 * and stops at the first that passes. For each, TryFolder writes the path into the place, has the
 * platform look at it and leaves the verdict to JudgeRuntimeFolder, which works on facts alone. A
 * refused folder may stay behind in `path`, which therefore counts only with `inFolder`.
 */
#include "object_place.h"

#include "object_names.h"
#include "object_platform.h"

FolderProblem JudgeRuntimeFolder(const FolderFacts& facts, uint32_t user) {
  constexpr uint32_t OpenToGroupOrOthers = 077;
  // The kind goes first: where nothing was found or the look failed, owner and mode may be mere
  // defaults, and an owner of 0 would read as root's.
  switch (facts.kind) {
    case FolderKind::Missing:
      return FolderProblem::Missing;
    case FolderKind::Symlink:
      return FolderProblem::Symlink;
    case FolderKind::Other:
      return FolderProblem::NotDirectory;
    case FolderKind::Unknown:
      return FolderProblem::LookFailed;
    case FolderKind::Directory:
      break;
  }
  if (facts.owner != user)
    return FolderProblem::OtherOwner;
  if ((facts.mode & OpenToGroupOrOthers) != 0)
    return FolderProblem::OpenToOthers;
  return FolderProblem::None;
}

namespace {

// Looks at `folder` as the user's runtime folder, and where it passes,
// leaves the object's path in `place`. Byte loops rather than libc's:
// tarvcmd's start pays for each function of libc that it calls, and
// tarvcmd.exe has none.
void TryFolder(const char* folder, ObjectPlace* place, FolderLook* look) {
  *look = FolderLook();
  if (folder[0] != '/') {
    look->problem = FolderProblem::Relative;
    return;
  }
  constexpr size_t NameLength = sizeof SharedObjectName - 1;
  // Leaves room for the slash, the 15 characters of the name and the zero: a capacity of 4096
  // allows a folder of 4079 bytes. Trailing slashes count towards it, as they are cut only after
  // the copy.
  constexpr size_t Longest = ObjectPathCapacity - 1 - NameLength - 1;
  char* path = place->path;
  size_t length = 0;
  for (; folder[length] != '\0'; ++length) {
    if (length == Longest) {
      look->problem = FolderProblem::TooLong;
      return;
    }
    path[length] = folder[length];
  }
  // "dir/" would follow a symlink at "dir"; "/" stays.
  while (length > 1 && path[length - 1] == '/')
    --length;
  path[length] = '\0';
  FolderFacts facts = LookAtFolder(path);
  look->systemError = facts.systemError;
  look->owner = facts.owner;
  look->mode = facts.mode;
  look->problem = JudgeRuntimeFolder(facts, place->user);
  if (look->problem != FolderProblem::None)
    return;
  path[length] = '/';
  for (size_t i = 0; i <= NameLength; ++i)
    path[length + 1 + i] = SharedObjectName[i];
  place->folder = place->inFolder = true;
  place->device = facts.device;
  place->inode = facts.inode;
  place->folderLength = length;
}

}  // namespace

void FindObjectPlace(ObjectPlace* place) {
  place->folders = ReadRuntimeFolderVariable(&place->variable, &place->user);
  place->fromVariable = place->standard = FolderLook();
  place->folder = place->inFolder = false;
  if (!place->folders)
    return;
  const char* variable = place->variable;
  if (variable != nullptr && variable[0] != '\0')
    TryFolder(variable, place, &place->fromVariable);
  if (place->folder)
    return;
  // StandardRuntimeFolders and the user id in decimal.
  char standard[sizeof StandardRuntimeFolders + 10];
  size_t length = sizeof StandardRuntimeFolders - 1;
  for (size_t i = 0; i < length; ++i)
    standard[i] = StandardRuntimeFolders[i];
  char digits[10];
  size_t count = 0;
  uint32_t user = place->user;
  // Digits come out lowest first and are copied backwards below. The do loop gives user 0 its "0",
  // and 4294967295 fills all ten places.
  do {
    digits[count++] = static_cast<char>('0' + user % 10);
    user /= 10;
  } while (user != 0);
  while (count > 0)
    standard[length++] = digits[--count];
  standard[length] = '\0';
  TryFolder(standard, place, &place->standard);
}
