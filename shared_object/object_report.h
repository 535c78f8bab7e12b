#ifndef TARVCMD_SHARED_OBJECT_OBJECT_REPORT_H_
#define TARVCMD_SHARED_OBJECT_OBJECT_REPORT_H_

// What the system tells of the receiver's shared object, and why a forward
// to it would not land. The platform fills these in; tarvcmd takes the yes
// or no, and tarvlisten shows the why.

#include <stdint.h>

#include "object_place.h"
#include "receiver_record.h"

// A handle on the receiver's shared object; null means none.
typedef void* ObjectHandle;

// Why a forward would not land; None when it would.
enum class ObjectProblem : uint8_t {
  None,
  Missing,           // no object under the name
  OtherSession,      // none here, but one in Windows' global namespace
  AccessDenied,      // the system refuses the access asked for
  Symlink,           // a symbolic link stands under the name
  NotRegular,        // a FIFO, directory or other non-regular object
  OtherOwner,        // owned by someone other than the effective user
  WritableByOthers,  // group or others may write it
  TooSmall,          // shorter than BlockSize
  OpenFailed,        // the open failed for another reason
  MapFailed,         // the object cannot be mapped
  ReceiverGone,      // its record names a receiver that no longer runs
};

enum class ObjectKind : uint8_t { Regular, Directory, Fifo, Other };

// What the system tells of an open object. Windows tells none of it.
struct ObjectFacts {
  bool known = false;
  ObjectKind kind = ObjectKind::Other;
  uint32_t owner = 0;        // user id
  uint32_t mode = 0;         // permission bits
  uint64_t size = 0;         // bytes
  uint32_t processUser = 0;  // effective user id of the process that opened it
};

struct ObjectReport {
  ObjectProblem problem = ObjectProblem::None;
  int systemError = 0;  // errno or GetLastError() of the failed call, or 0
  ObjectFacts facts;
  ReceiverRecord receiver;  // the record, once the object was mapped
  ObjectPlace place;        // where it was looked for last
};

#endif  // TARVCMD_SHARED_OBJECT_OBJECT_REPORT_H_
