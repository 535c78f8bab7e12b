// A forward into an object of any bytes and any length: the bytes after
// the block may hold any record, or a part of one. The system is the
// input itself, in a buffer of exactly its size, so the sanitizer sees any
// access beyond it. Whatever the record, the forward stores its command
// in the block alone, waits for a take no longer than the longest pace,
// and lets only the process the record names to the front, and only when
// it asks.

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "check.h"
#include "context_reading.h"
#include "forward_context.h"
#include "object_platform.h"
#include "receiver_record.h"
#include "shared_command_block.h"
#include "shared_lock.h"
#include "shared_object.h"

namespace {

unsigned char* object;
size_t objectSize;
int handle, lock;
bool runs;  // what ReceiverRuns says, from the input
uint32_t fronted;
uint32_t clock, lockTaken;  // milliseconds

}  // namespace

bool ReadRuntimeFolderVariable(const char**, uint32_t*) { return false; }
FolderFacts LookAtFolder(const char*) { return FolderFacts(); }
ObjectHandle OpenSharedObject(const ObjectPlace&, ObjectAccess,
                              ObjectReport* report) {
  report->facts = {true, ObjectKind::Regular, 1, 0600, objectSize, 1};
  return &handle;
}
void* MapSharedObject(ObjectHandle, ObjectAccess, size_t* length,
                      ObjectReport*) {
  if (*length > objectSize)
    *length = objectSize;
  return object;
}
size_t MappedLength(const void*, size_t length) { return length; }
bool SharedViewLost(const void*) { return false; }
void UnmapSharedObject(void*, size_t) {}
void CloseSharedObject(ObjectHandle) {}
LockHandle OpenSharedLock(ObjectHandle) { return &lock; }
LockWait WaitForSharedLock(LockHandle, int) { return LockWait::Taken; }
void EndLockWait(LockHandle) {}
LockWait WaitForSharedLockInTurn(LockHandle, QueueLook*) {
  lockTaken = clock;
  return LockWait::Taken;
}
void UnlockSharedObjectAfter(LockHandle, int milliseconds) {
  CHECK(milliseconds == 0 || milliseconds == 25);
}
void CloseSharedLock(LockHandle) {}
bool ReceiverRuns(ObjectHandle, const ReceiverRecord& record) {
  CHECK(Declared(record));
  return runs;
}
void WakeReceiver(const void*) {}
// Each wait for a take passes its time on the clock, and all of a
// forward's within the longest pace.
bool WaitForTakeSign(const unsigned char*, size_t wordAt, uint32_t,
                     int milliseconds) {
  CHECK(wordAt == TakenAt || wordAt == TakesAt);
  CHECK(milliseconds > 0 && milliseconds <= TakeLookInterval);
  clock += static_cast<uint32_t>(milliseconds);
  CHECK(clock - lockTaken <= static_cast<uint32_t>(MaximumPace));
  return true;
}
uint32_t ClockMilliseconds() { return clock; }
void AllowToFront(uint32_t processId) { fronted = processId; }

size_t Give(const char* text, char* out, size_t capacity) {
  size_t length = strlen(text);
  memcpy(out, text, length < capacity ? length : capacity);
  return length;
}

const ContextSource context = {
    nullptr, 2,
    [](const void*, int index, char* out, size_t capacity) {
      return Give(index == 1 ? "open" : "a file", out, capacity);
    },
    [](const void*, char* out, size_t capacity) {
      return Give("/home/fuzz", out, capacity);
    },
    [](const void*, char* out, size_t capacity, uint32_t* kind) {
      *kind = TokenActivation;
      return Give("token", out, capacity);
    }};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < BlockSize + 1)
    return 0;
  runs = data[0] & 1;
  objectSize = size - 1;
  object = static_cast<unsigned char*>(malloc(objectSize));
  memcpy(object, data + 1, objectSize);
  std::vector<unsigned char> before(object, object + objectSize);
  ReceiverRecord record = ReadReceiverRecord(object, objectSize);
  fronted = 0;

  ReachedObject reached;
  ObjectReport report;
  bool reachedIt = ReachToForward(&reached, &report);
  // Nothing is stored for a receiver that has closed or no longer runs.
  CHECK(reachedIt == (!record.whole || (record.processId != 0 && runs)));
  if (reachedIt) {
    SharedCommandBlock work;
    StoreInTurn(reached, "fuzz", 4, &work, Front::AsDeclared, &context,
                LeftUntaken::ForTheNext);
    // A claim found in turn was left by a claimant that ended: nobody
    // would take the command.
    if (record.claimed) {
      CHECK(memcmp(object, before.data(), objectSize) == 0);
      free(object);
      return 0;
    }
    CHECK(memcmp(object + 1, "fuzz", 5) == 0);
    bool asks = Declared(record) && (record.asks & AsksContext) != 0 &&
                record.contextLength >= MinimumContextLength &&
                ContextOffset + record.contextLength <= objectSize;
    size_t areaEnd = asks ? ContextOffset + record.contextLength : 0;
    for (size_t at = BlockSize; at < objectSize; ++at) {
      if (at < ContextOffset || at >= areaEnd)
        CHECK(object[at] == before[at]);
    }
    if (asks) {
      ForwardContext written;
      CHECK(ReadForwardContext(object + ContextOffset, record.contextLength,
                               &written));
      CHECK(written.sequence == object[0]);
    }
    CHECK(fronted == (Declared(record) && (record.asks & AsksFront) != 0
                          ? record.processId
                          : 0));
  } else {
    CHECK(memcmp(object, before.data(), objectSize) == 0);
  }
  free(object);
  return 0;
}
