#ifndef TARVCMD_TESTS_FAKE_PLATFORM_H_
#define TARVCMD_TESTS_FAKE_PLATFORM_H_

// The platform of the unit tests, for the calls that tarvcmd makes: every
// call is logged, and every failure can be had on demand, so each path
// runs without the system.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "object_platform.h"
#include "object_report.h"
#include "receiver_record.h"
#include "shared_command_block.h"

struct FakeSystem {
  std::vector<std::string> arguments;
  // What a forward's context takes from the system: the arguments as the
  // context holds them (`arguments` where empty), the working directory
  // (UnnamedDirectory where `directoryUnnamed`) and the environment.
  std::vector<std::string> contextArguments;
  std::string directory = "/home/me/work";
  bool directoryUnnamed = false;
  std::vector<std::pair<std::string, std::string>> environment;

  // The runtime folders: none on this system unless `folders`; what
  // XDG_RUNTIME_DIR holds (null: unset), the user, and what the look at
  // each folder tells (a missing folder where there is none).
  bool folders = false;
  const char* variable = nullptr;
  uint32_t user = 1000;
  std::vector<std::pair<std::string, FolderFacts>> folderFacts;
  // What the open does: fails with `openProblem` unless that is None, and
  // otherwise tells `facts`; in a folder, `folderOpenProblem` and
  // `folderFacts` instead.
  ObjectProblem openProblem = ObjectProblem::None;
  ObjectProblem folderOpenProblem = ObjectProblem::None;
  ObjectFacts inFolderFacts;
  ObjectFacts facts;
  bool mapFails = false;
  // What MappedLength says, where not 0; else the length mapped.
  size_t mappedLength = 0;
  // A page, as a declared receiver's object is: room for a record
  // (DeclareFakeReceiver).
  std::vector<unsigned char> object =
      std::vector<unsigned char>(DeclaredObjectSize);
  bool viewLost = false;  // what SharedViewLost says
  // Or it says so from its `viewLostFromLook`th call on, when not 0.
  int viewLooks = 0, viewLostFromLook = 0;
  // The lock. Its open fails when `lockOpenFails`. The first
  // `lockHeldWaits` waits find it held, and the one after ends in
  // `lockAtLast`; while it is held, its holder stores once in every
  // `holderStoresEvery` waits (never when 0), `holderStores` times in all.
  bool lockOpenFails = false;
  bool lockBeforeObject = false;  // OpenSharedLock(nullptr) gives one
  int lockHeldWaits = 0;
  LockWait lockAtLast = LockWait::Taken;
  int holderStoresEvery = 0;
  int holderStores = 1 << 30;
  // Each time, `holderBurst` stores, each taken at once by the receiver
  // where `receiverTakesHolders`, as forwards that the lock passes on.
  int holderBurst = 1;
  bool receiverTakesHolders = false;
  int lockWaits = 0;                 // the waits made
  std::function<void()> atLockWait;  // what happens at each
  int lock = 0;                      // only its address is handed out
  // The block's sequence when the lock was taken, and when the view was
  // given back.
  int sequenceAtLock = -1, sequenceAtUnmap = -1;
  int lockWaitEnds = 0, sequenceAtWaitEnd = -1;  // EndLockWait
  int handle = 0;  // only its address is handed out

  // The declared receiver: whether it runs, and whether a forward can wait
  // for a sign of its takes; at each such wait, which moves the clock on by
  // its time, it takes the command in the block when `receiverTakes`.
  bool receiverRuns = true;
  bool takeSignFails = false;
  bool receiverTakes = true;
  std::function<void()> atTakeWait;  // what happens during that wait
  uint32_t clock = 0;                // ClockMilliseconds

  std::vector<std::string> calls;
};

extern FakeSystem fake;

// The calls made so far, separated by spaces.
std::string Calls();

// Stores `text` in the fake object, as a forwarder would.
void FakeStore(const std::string& text);

// A folder of user `owner` with `mode`, as the look tells it.
FolderFacts FakeFolder(uint32_t owner = 1000, uint32_t mode = 0700,
                       FolderKind kind = FolderKind::Directory);

// Writes a receiver's record into the fake object, which asks for `asks`
// at `pace`, as process 77 does.
void DeclareFakeReceiver(uint32_t asks, int pace = 300);

// Makes the fake object one of a receiver that asks for the context in an
// area of `length` bytes, and tells the object's size, as POSIX does.
void DeclareFakeContextReceiver(uint32_t asks, size_t length);

#endif  // TARVCMD_TESTS_FAKE_PLATFORM_H_
