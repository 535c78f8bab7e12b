// Sends any text through the library's send path, TarvSendCommand, to an
// undeclared receiver of the library in the same process, and takes it
// back into a buffer of any size. The system is an object of exactly
// BlockSize bytes in this process, so the sanitizer sees any access beyond
// it. The
// input's first byte is the buffer's size; the rest, up to a zero byte,
// is the text.

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "answer_channel.h"
#include "check.h"
#include "library_platform.h"
#include "object_platform.h"
#include "shared_command_block.h"
#include "tarv.h"

namespace {

// Allocated at the first input and kept for the life of the process, so the block's sequence byte
// carries on from one input to the next.
unsigned char* object;
int handle, lock;

}  // namespace

// The platform functions from here on work on plain memory: creating and mapping both lead to the
// one buffer, which is how the sender's store reaches the receiver.
bool ReadRuntimeFolderVariable(const char**, uint32_t*) { return false; }
FolderFacts LookAtFolder(const char*) { return FolderFacts(); }
ObjectHandle OpenSharedObject(const ObjectPlace&, ObjectAccess, ObjectReport*) {
  return &handle;
}
// The length asked for is replaced by BlockSize, because the buffer has no byte beyond the block,
// and a caller told of more could read or write past it.
void* MapSharedObject(ObjectHandle, ObjectAccess, size_t* length,
                      ObjectReport*) {
  *length = BlockSize;
  return object;
}
size_t MappedLength(const void*, size_t length) { return length; }
size_t CopyWorkingDirectory(char*, size_t) { return UnnamedDirectory; }
const char* EnvironmentValue(const char*) { return nullptr; }
bool SharedViewLost(const void*) { return false; }
LockHandle OpenSharedLock(ObjectHandle handle) {
  return handle == nullptr ? nullptr : &lock;
}
// Sender and receiver run in turn on one thread, so nobody else can hold the lock and each wait
// reports it taken at once.
LockWait WaitForSharedLock(LockHandle, int) { return LockWait::Taken; }
void EndLockWait(LockHandle) {}
LockWait WaitForSharedLockInTurn(LockHandle, QueueLook*) {
  return LockWait::Taken;
}
void UnlockSharedObjectAfter(LockHandle, int) {}
void CloseSharedLock(LockHandle) {}
void UnmapSharedObject(void*, size_t) {}
void CloseSharedObject(ObjectHandle) {}
bool ReceiverRuns(ObjectHandle, const ReceiverRecord&) { return true; }
void WakeReceiver(const void*) {}
// The take follows only after the send has returned, on the same thread, so waiting here for a
// sign of it could bring nothing.
bool WaitForTakeSign(const unsigned char*, size_t, uint32_t, int) {
  return false;
}
// Two readings never differ, so elapsed time cannot make the same input end differently.
uint32_t ClockMilliseconds() { return 0; }
void AllowToFront(uint32_t) {}
// Hands out the buffer itself, so it must be allocated before a receiver is made.
Creation CreateSharedObject(const ObjectPlace&, size_t, ReachedObject* created,
                            int*) {
  created->handle = &handle;
  created->view = object;
  created->length = BlockSize;
  return Creation::Created;
}
Creation NameSharedObject(const ObjectPlace&, const ReachedObject&, int*) {
  return Creation::Created;
}
void RemoveSharedObject(const ObjectPlace&, const ReachedObject&) {}
bool SharedObjectGone(ObjectHandle) { return false; }
bool NameStandsFor(const ObjectPlace&, ObjectHandle) { return true; }
bool ExistsInOtherSession() { return false; }
bool LookAtRefusedObject(const ObjectPlace&, ObjectFacts*) { return false; }
bool HoldReceiverSign(ObjectHandle) { return true; }
uint32_t ThisProcessId() { return 1; }
uint64_t ThisProcessStart() { return 0; }
ReceiverSignals OpenReceiverSignals() { return {}; }
void CloseReceiverSignals(const ReceiverSignals&) {}
void WaitForStore(const ReceiverSignals&, const unsigned char*, uint32_t, int) {
}
void SignalTaken(const ReceiverSignals&, const unsigned char*) {}
AnswerChannel OpenAnswerChannel(uint64_t*) { return nullptr; }
void TakeInRequests(AnswerChannel) {}
void HoldAnswerWay(AnswerChannel, uint64_t) {}
bool PutAnswer(AnswerChannel, uint64_t, const unsigned char*, size_t) {
  return false;
}
void CloseAnswerChannel(AnswerChannel) {}
AnswerWait BeginAnswerWait(const ReceiverRecord&, uint64_t*) { return nullptr; }
AnswerEnd WaitForAnswer(AnswerWait, int, unsigned char*, size_t*) {
  return AnswerEnd::ReceiverGone;
}
void EndAnswerWait(AnswerWait) {}

const char* ShownObjectName() { return "/Fuzz"; }
int64_t Milliseconds() { return 0; }
void Pause(int) {}
std::string UserName(uint32_t id) { return std::to_string(id); }
std::string ErrorText(int code) { return std::to_string(code); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Runs at the first input alone. The buffer comes first, since making the receiver needs it; it
  // starts as zeros, and neither it nor the receiver is released between inputs.
  static TarvHandle receiver = [] {
    object = static_cast<unsigned char*>(calloc(1, BlockSize));
    TarvHandle made = 0;
    CHECK(TarvCreateReceiverWith(&made, 0, TarvUndeclared) == TarvOk);
    return made;
  }();
  if (size == 0)
    return 0;
  // At least 1, room for the terminating zero alone: a first byte of 0 gives 1, 1 gives 16 and 255
  // gives 4080.
  int32_t capacity = data[0] == 0 ? 1 : data[0] * 16;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  // Cuts the text where a C string ends, so that text.size() is the length TarvSendCommand sees.
  // The bytes 'a', 'b', 0, 'c' become "ab".
  text.resize(strlen(text.c_str()));
  CHECK(TarvSendCommand(text.c_str()) == TarvOk);

  std::vector<char> buffer(static_cast<size_t>(capacity));
  // None of the values checked below can be -1, so a result that the take leaves unset fails its
  // check.
  int32_t length = -1, sequence = -1, missed = -1;
  CHECK(TarvTakeCommand(receiver, buffer.data(), capacity, &length, &sequence,
                        &missed) == TarvOk);
  // The reported length is that of the stored text, not of the part that fitted. With a 20-byte
  // text and a capacity of 16, length is 20, 15 bytes are given and buffer[15] is the zero.
  size_t stored = std::min(text.size(), MaxTextLength);
  CHECK(length == static_cast<int32_t>(stored));
  // Each input takes the command it sent before the next is stored, so none is missed.
  CHECK(sequence == object[0] && missed == 0);
  // Cannot wrap below zero, as capacity is at least 1; at 1 nothing is compared and buffer[0] must
  // be the zero.
  size_t given = std::min(stored, static_cast<size_t>(capacity - 1));
  CHECK(memcmp(buffer.data(), text.data(), given) == 0);
  CHECK(buffer[given] == '\0');
  return 0;
}
