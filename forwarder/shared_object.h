#ifndef TARVCMD_FORWARDER_SHARED_OBJECT_H_
#define TARVCMD_FORWARDER_SHARED_OBJECT_H_

// Reaching the receiver's shared object: what the system tells of it, the
// decision whether a forwarder may write it, and why not. tarvcmd takes
// the yes or no; tarvlisten --check shows the why.

#include <stdint.h>

// A handle on the receiver's shared object; null means none.
typedef void* ObjectHandle;

// Why a forward would not land; None when it would.
enum class ObjectProblem : uint8_t {
  None,
  Missing,           // no object under the name
  OtherSession,      // none here, but one in Windows' global namespace
  AccessDenied,      // the system refuses reading and writing
  Symlink,           // a symbolic link stands under the name
  NotRegular,        // a FIFO, directory or other non-regular object
  OtherOwner,        // owned by someone other than the effective user
  WritableByOthers,  // group or others may write it
  TooSmall,          // shorter than BlockSize
  OpenFailed,        // the open failed for another reason
  MapFailed,         // the object cannot be mapped for writing
};

enum class ObjectKind : uint8_t { Regular, Directory, Fifo, Other };

// What the system tells of an open object. Windows tells none of it.
struct ObjectFacts {
  bool known = false;
  ObjectKind kind = ObjectKind::Other;
  uint32_t owner = 0;  // user id
  uint32_t mode = 0;   // permission bits
  uint64_t size = 0;   // bytes
  uint32_t user = 0;   // the effective user id of this process
};

struct ObjectReport {
  ObjectProblem problem = ObjectProblem::None;
  int systemError = 0;  // errno or GetLastError() of the failed call, or 0
  ObjectFacts facts;
};

// Whether a forwarder may write an object with these facts. The POSIX
// name lives in a namespace that all users share, so anyone may have
// created an object under it first, to read or feed what we forward: write
// only to a regular object of our own that nobody else can write and that
// holds the whole block. Unknown facts pass.
ObjectProblem JudgeObject(const ObjectFacts& facts);

struct ReachedObject {
  ObjectHandle handle = nullptr;
  void* view = nullptr;
};

// Opens, judges and maps the receiver's object, as every forward does.
// True with both held in `*reached`; false, with nothing held and the
// reason in `*report`, when a forward would not land.
bool ReachSharedObject(ReachedObject* reached, ObjectReport* report);

// Releases what ReachSharedObject took: the view, then the handle.
void ReleaseSharedObject(const ReachedObject& reached);

#endif  // TARVCMD_FORWARDER_SHARED_OBJECT_H_
