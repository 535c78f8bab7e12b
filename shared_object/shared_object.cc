#include "shared_object.h"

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

void StoreInTurn(const ReachedObject& reached, const char* text,
                 size_t length) {
  LockHandle lock = LockSharedObject(reached.handle, LockWaitLimit);
  StoreCommand(reached.view, text, length);
  ReleaseSharedObject(reached);
  if (lock != nullptr)
    UnlockSharedObjectAfter(lock, StoreInterval);
}
