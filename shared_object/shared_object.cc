#include "shared_object.h"

#include "block_publication.h"
#include "object_platform.h"
#include "shared_command_block.h"
#include "shared_lock.h"

ObjectProblem JudgeObjectToWrite(const ObjectFacts& facts) {
  constexpr uint32_t WritableByGroupOrOthers = 022;
  if (!facts.known)
    return ObjectProblem::None;
  if (facts.kind != ObjectKind::Regular)
    return ObjectProblem::NotRegular;
  if (facts.owner != facts.processUser)
    return ObjectProblem::OtherOwner;
  if ((facts.mode & WritableByGroupOrOthers) != 0)
    return ObjectProblem::WritableByOthers;
  if (facts.size < BlockSize)
    return ObjectProblem::TooSmall;
  return ObjectProblem::None;
}

ObjectProblem JudgeObjectToWatch(const ObjectFacts& facts) {
  if (!facts.known)
    return ObjectProblem::None;
  if (facts.kind != ObjectKind::Regular)
    return ObjectProblem::NotRegular;
  if (facts.size < BlockSize)
    return ObjectProblem::TooSmall;
  return ObjectProblem::None;
}

bool ReachSharedObject(ObjectAccess access, ReachedObject* reached,
                       ObjectReport* report) {
  *reached = ReachedObject();
  ObjectHandle handle = OpenSharedObject(access, report);
  if (handle == nullptr)
    return false;
  report->problem = access == ObjectAccess::ReadWrite
                        ? JudgeObjectToWrite(report->facts)
                        : JudgeObjectToWatch(report->facts);
  if (report->problem != ObjectProblem::None) {
    CloseSharedObject(handle);
    return false;
  }
  void* view = MapSharedObject(handle, access, report);
  if (view == nullptr) {
    CloseSharedObject(handle);
    return false;
  }
  reached->handle = handle;
  reached->view = view;
  return true;
}

void ReleaseSharedObject(const ReachedObject& reached) {
  UnmapSharedObject(reached.view);
  CloseSharedObject(reached.handle);
}

namespace {

// Waits for `lock` slice by slice for as long as stores keep landing in
// `view`, and gives up once none has for LockWaitLimit. True when taken.
bool WaitInTurn(LockHandle lock, const void* view) {
  const unsigned char* block = static_cast<const unsigned char*>(view);
  uint8_t seen = ReadPublishedSequence(block);
  int still = 0;  // milliseconds waited since the sequence last moved
  for (;;) {
    LockWait wait = WaitForSharedLock(lock, LockWaitSlice);
    if (wait != LockWait::Held)
      return wait == LockWait::Taken;
    uint8_t now = ReadPublishedSequence(block);
    if (now != seen) {
      seen = now;
      still = 0;
    } else {
      still += LockWaitSlice;
      if (still >= LockWaitLimit)
        return false;
    }
  }
}

}  // namespace

Stored StoreInTurn(const ReachedObject& reached, const char* text,
                   size_t length, SharedCommandBlock* work) {
  LockHandle lock = OpenSharedLock(reached.handle);
  bool taken = lock != nullptr && WaitInTurn(lock, reached.view);
  StoreCommand(reached.view, text, length, work);
  Stored stored = SharedViewLost(reached.view) ? Stored::Lost : Stored::Landed;
  UnmapSharedObject(reached.view);
  if (taken)
    UnlockSharedObjectAfter(lock, StoreInterval);
  else if (lock != nullptr)
    CloseSharedLock(lock);
  CloseSharedObject(reached.handle);
  return stored;
}

LockState SharedLockNow(const ReachedObject& reached) {
  LockHandle lock = OpenSharedLock(reached.handle);
  if (lock == nullptr)
    return LockState::Unknown;
  LockWait wait = WaitForSharedLock(lock, 0);
  if (wait == LockWait::Taken) {
    UnlockSharedObjectAfter(lock, 0);
    return LockState::Free;
  }
  CloseSharedLock(lock);
  return wait == LockWait::Held ? LockState::Held : LockState::Unknown;
}
