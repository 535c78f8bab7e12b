/*
 * Plays the shared object, its lock, the receiver and the clock for the unit tests, all from the
 * fields of `fake`. StoreCommand, WriteReceiverRecord and PublishTake write into `fake.object`, so
 * the code under test finds real contents there. Handles are addresses of fields of `fake`, which
 * later calls check, and `fake.calls` keeps the order of the calls that log themselves. Waits
 * return at once; WaitForTakeSign moves `fake.clock` on.
 */
#include "fake_platform.h"

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>

#include "block_publication.h"
#include "object_platform.h"
#include "platform.h"
#include "queue_look.h"

FakeSystem fake;

std::string Calls() {
  std::string all;
  for (const std::string& call : fake.calls)
    all += (all.empty() ? "" : " ") + call;
  return all;
}

void FakeStore(const std::string& text) {
  SharedCommandBlock work;
  StoreCommand(fake.object.data(), text.data(), text.size(), &work);
}

void DeclareFakeReceiver(uint32_t asks, int pace) {
  ReceiverRecord record;
  record.asks = asks;
  record.processId = 77;
  record.pace = pace;
  // The command now in the block counts as taken, so a receiver declared here starts with nothing
  // waiting, whatever was stored before.
  record.taken = fake.object[0];
  WriteReceiverRecord(fake.object.data(), record);
}

void DeclareFakeContextReceiver(uint32_t asks, size_t length) {
  // The resize comes first, as the record is written into the resized object and `facts` tells its
  // size. It may move the bytes, so a view taken earlier must not be used after it.
  fake.object.resize(ContextOffset + length);
  fake.facts = {true, ObjectKind::Regular, 0, 0600, fake.object.size(), 0};
  ReceiverRecord record;
  record.asks = asks | AsksContext;
  record.processId = 77;
  record.pace = 300;
  record.contextLength = static_cast<uint32_t>(length);
  record.taken = fake.object[0];
  WriteReceiverRecord(fake.object.data(), record);
}

int ArgumentCount() {
  fake.calls.push_back("count");
  return static_cast<int>(fake.arguments.size());
}

// Indexes count from 1, as in argv, and one out of range makes `at` throw. The return is the full
// length even when the copy is cut: an argument of 10 bytes with a capacity of 4 copies 4 and
// returns 10. No ending zero is added.
size_t CopyArgument(int index, char* out, size_t capacity) {
  fake.calls.push_back("argument:" + std::to_string(index));
  const std::string& argument = fake.arguments.at(index - 1);
  memcpy(out, argument.data(), std::min(capacity, argument.size()));
  return argument.size();
}

size_t CopyContextArgument(int index, char* out, size_t capacity) {
  fake.calls.push_back("context-argument:" + std::to_string(index));
  const std::vector<std::string>& arguments =
      fake.contextArguments.empty() ? fake.arguments : fake.contextArguments;
  const std::string& argument = arguments.at(index - 1);
  memcpy(out, argument.data(), std::min(capacity, argument.size()));
  return argument.size();
}

size_t CopyWorkingDirectory(char* out, size_t capacity) {
  fake.calls.push_back("directory");
  if (fake.directoryUnnamed)
    return UnnamedDirectory;
  memcpy(out, fake.directory.data(), std::min(capacity, fake.directory.size()));
  return fake.directory.size();
}

const char* EnvironmentValue(const char* name) {
  // The pairs are taken by reference because the pointer returned goes into them; it holds until
  // `fake.environment` changes. A variable set to nothing gives an empty string, an unset one
  // null.
  for (const auto& [variable, value] : fake.environment) {
    if (variable == name)
      return value.c_str();
  }
  return nullptr;
}

namespace {

const char* Suffix(ObjectAccess access) {
  return access == ObjectAccess::ReadOnly ? "-read" : "";
}

}  // namespace

FolderFacts FakeFolder(uint32_t owner, uint32_t mode, FolderKind kind) {
  FolderFacts facts;
  facts.kind = kind;
  facts.owner = owner;
  facts.mode = mode;
  facts.device = 8;
  facts.inode = 88;
  return facts;
}

bool ReadRuntimeFolderVariable(const char** variable, uint32_t* user) {
  *variable = fake.variable;
  *user = fake.user;
  return fake.folders;
}

FolderFacts LookAtFolder(const char* path) {
  fake.calls.push_back(std::string("look:") + path);
  for (const auto& [folder, facts] : fake.folderFacts) {
    if (folder == path)
      return facts;
  }
  FolderFacts missing;
  missing.kind = FolderKind::Missing;
  missing.systemError = 2;
  return missing;
}

ObjectHandle OpenSharedObject(const ObjectPlace& place, ObjectAccess access,
                              ObjectReport* report) {
  fake.calls.push_back(std::string("open") + Suffix(access) +
                       (place.inFolder ? std::string(":") + place.path : ""));
  ObjectProblem problem =
      place.inFolder ? fake.folderOpenProblem : fake.openProblem;
  // On failure only the problem and the error are written, on success only the facts, so the rest
  // of the report stays as the caller had it.
  if (problem != ObjectProblem::None) {
    report->problem = problem;
    report->systemError = 13;
    return nullptr;
  }
  report->facts = place.inFolder ? fake.inFolderFacts : fake.facts;
  return &fake.handle;
}

// The length is cut to the object's size before the map can fail: asking for 4096 bytes of a
// 3002-byte object leaves 3002 in `*length`.
void* MapSharedObject(ObjectHandle handle, ObjectAccess access, size_t* length,
                      ObjectReport* report) {
  fake.calls.push_back(std::string("map") + Suffix(access));
  *length = std::min(*length, fake.object.size());
  EXPECT_EQ(handle, &fake.handle);
  if (fake.mapFails) {
    report->problem = ObjectProblem::MapFailed;
    report->systemError = 12;
    return nullptr;
  }
  return fake.object.data();
}

size_t MappedLength(const void* view, size_t length) {
  fake.calls.push_back("mapped-length");
  EXPECT_EQ(view, fake.object.data());
  return fake.mappedLength != 0 ? fake.mappedLength : length;
}

bool SharedViewLost(const void* view) {
  EXPECT_EQ(view, fake.object.data());
  ++fake.viewLooks;
  return fake.viewLost ||
         (fake.viewLostFromLook > 0 && fake.viewLooks >= fake.viewLostFromLook);
}

// The lock of an object not made yet is there, as on Windows, only where
// `lockBeforeObject`.
LockHandle OpenSharedLock(ObjectHandle handle) {
  if (handle == nullptr) {
    if (!fake.lockBeforeObject)
      return nullptr;
    fake.calls.push_back("lock-open:new");
    return &fake.lock;
  }
  fake.calls.push_back("lock-open");
  EXPECT_EQ(handle, &fake.handle);
  return fake.lockOpenFails ? nullptr : &fake.lock;
}

LockWait WaitForSharedLock(LockHandle lock, int milliseconds) {
  fake.calls.push_back("wait:" + std::to_string(milliseconds));
  EXPECT_EQ(lock, &fake.lock);
  ++fake.lockWaits;
  if (fake.atLockWait)
    fake.atLockWait();
  // The wait is counted and the hook has run by now, so the hook can still change how this wait
  // ends. With `lockHeldWaits` at 2, the third wait is the first to give `lockAtLast`.
  if (fake.lockWaits > fake.lockHeldWaits) {
    if (fake.lockAtLast == LockWait::Taken)
      fake.sequenceAtLock = fake.object[0];
    return fake.lockAtLast;
  }
  // The first test also keeps the remainder from dividing by zero. With `holderStoresEvery` 3,
  // `holderStores` 2 and `holderBurst` 2, waits 3 and 6 store two commands each and wait 9 none,
  // so `holderStores` counts bursts.
  if (fake.holderStoresEvery > 0 && fake.holderStores > 0 &&
      fake.lockWaits % fake.holderStoresEvery == 0) {
    for (int i = 0; i < fake.holderBurst; ++i) {
      FakeStore("the holder's");
      if (fake.receiverTakesHolders)
        PublishTake(fake.object.data(), fake.object[0]);
    }
    --fake.holderStores;
  }
  return LockWait::Held;
}

LockWait WaitForSharedLockInTurn(LockHandle lock, QueueLook* look) {
  return WaitSliceBySlice(lock, look);
}

void EndLockWait(LockHandle lock) {
  EXPECT_EQ(lock, &fake.lock);
  ++fake.lockWaitEnds;
  fake.sequenceAtWaitEnd = fake.object[0];
}

void UnlockSharedObjectAfter(LockHandle lock, int milliseconds) {
  fake.calls.push_back("unlock-after:" + std::to_string(milliseconds));
  EXPECT_EQ(lock, &fake.lock);
}

void CloseSharedLock(LockHandle lock) {
  fake.calls.push_back("lock-close");
  EXPECT_EQ(lock, &fake.lock);
}

void UnmapSharedObject(void* view, size_t) {
  fake.calls.push_back("unmap");
  // The sequence is kept as the view is given back, which shows a test whether a store came before
  // that.
  fake.sequenceAtUnmap = fake.object[0];
  EXPECT_EQ(view, fake.object.data());
}

void CloseSharedObject(ObjectHandle handle) {
  fake.calls.push_back("close");
  EXPECT_EQ(handle, &fake.handle);
}

bool ReceiverRuns(ObjectHandle handle, const ReceiverRecord& record) {
  fake.calls.push_back("runs:" + std::to_string(record.processId));
  EXPECT_EQ(handle, &fake.handle);
  return fake.receiverRuns;
}

void WakeReceiver(const void* view) {
  fake.calls.push_back("wake");
  EXPECT_EQ(view, fake.object.data());
}

bool WaitForTakeSign(const unsigned char* view, size_t wordAt, uint32_t seen,
                     int milliseconds) {
  fake.calls.push_back("take-sign:" + std::to_string(milliseconds));
  EXPECT_EQ(view, fake.object.data());
  // The caller must pass the word as it stands now; a reading that differs from it fails the test.
  EXPECT_EQ(seen, ReadPublishedWord(view, wordAt));
  if (fake.takeSignFails)
    return false;
  // The 32-bit sum wraps: from 4294967200 a wait of 300 leaves 204.
  fake.clock += static_cast<uint32_t>(milliseconds);
  // The hook runs before the take, which reads the sequence afterwards, so a command stored by the
  // hook is taken in this same wait.
  if (fake.atTakeWait)
    fake.atTakeWait();
  if (fake.receiverTakes)
    PublishTake(fake.object.data(), fake.object[0]);
  return true;
}

uint32_t ClockMilliseconds() { return fake.clock; }

void AllowToFront(uint32_t processId) {
  fake.calls.push_back(processId == AnyProcess
                           ? std::string("front:any")
                           : "front:" + std::to_string(processId));
}
