#include "check_report.h"

#include <stdio.h>

#include "block_publication.h"
#include "command_reader.h"
#include "library_platform.h"
#include "shared_command_block.h"
#include "shared_lock.h"
#include "shared_object.h"

namespace {

std::string KindName(ObjectKind kind) {
  switch (kind) {
    case ObjectKind::Directory:
      return "a directory";
    case ObjectKind::Fifo:
      return "a FIFO";
    default:
      return "not a regular shared-memory object";
  }
}

std::string Octal(uint32_t mode) {
  char text[8];
  snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// What the lock's state means for a forward started now.
std::vector<std::string> DescribeLock(LockState lock) {
  switch (lock) {
    case LockState::Free:
      return {"  lock:     free, so a forward stores at once"};
    case LockState::Held:
      return {"  lock:     held now: forwards are taking turns, " +
                  std::to_string(StoreInterval) +
                  " ms apart, and a new one waits for as long as stores keep "
                  "landing,",
              "            so a command may come late. A holder that stores "
              "nothing for " +
                  std::to_string(LockWaitLimit / 1000) + " s is passed by."};
    case LockState::Unknown:
      break;
  }
  return {"  lock:     cannot be had, so forwards store without taking turns"};
}

// The report when a forward would land: the object, what it holds now,
// and whether a forward would have to wait for its turn.
std::vector<std::string> DescribeObject(const ObjectReport& report,
                                        const char* name,
                                        const SharedCommandBlock& block,
                                        LockState lock) {
  std::vector<std::string> lines = {"Yes: tarvcmd can forward to " +
                                    std::string(name) + " now."};
  const ObjectFacts& facts = report.facts;
  if (facts.known) {
    lines.push_back("  size:     " + std::to_string(facts.size) + " bytes");
    lines.push_back("  owner:    " + UserName(facts.owner) + ", mode " +
                    Octal(facts.mode));
  }
  lines.push_back("  sequence: " + std::to_string(block.Sequence));
  lines.push_back("  command:  " + PrintableLine(BoundedText(block.Text)));
  for (const std::string& line : DescribeLock(lock))
    lines.push_back(line);
  return lines;
}

}  // namespace

std::vector<std::string> ExplainProblem(const ObjectReport& report,
                                        const char* name) {
  const std::string object = name;
  const std::string remove = "Remove it (on Linux: rm /dev/shm" + object +
                             "), then restart the receiving application.";
  const ObjectFacts& facts = report.facts;
  switch (report.problem) {
    case ObjectProblem::None:
      break;
    case ObjectProblem::Missing:
      return {"No: there is no shared object " + object + ".",
              "Is the receiving application running? Start it, then try "
              "again."};
    case ObjectProblem::OtherSession:
      return {"No: there is no shared object " + object +
                  " in this session, but there is one in the global "
                  "namespace, as Global\\" +
                  object + ".",
              "The receiver runs in another session, for example as a "
              "service, where tarvcmd cannot reach it. Run the receiving "
              "application in the same session as the programs that start "
              "tarvcmd."};
    case ObjectProblem::AccessDenied:
      return {"No: " + object +
                  " exists, but opening it for reading and "
                  "writing is refused: permission denied (" +
                  ErrorText(report.systemError) + ").",
              "The receiver runs as another user, or (on Windows) elevated "
              "or at a higher integrity level than the caller. Run both as "
              "the same user and at the same level."};
    case ObjectProblem::Symlink:
      return {"No: " + object +
                  " is a symlink, and tarvcmd never follows "
                  "one: anyone may have planted it there.",
              remove};
    case ObjectProblem::NotRegular:
      return {"No: " + object + " is " + KindName(facts.kind) +
                  ", which tarvcmd never writes to.",
              remove};
    case ObjectProblem::OtherOwner:
      return {"No: " + object + " is owned by user " + UserName(facts.owner) +
                  ", and tarvcmd run as " + UserName(facts.processUser) +
                  " writes only to its own user's objects.",
              "Run tarvcmd as " + UserName(facts.owner) +
                  ", the user who runs the receiving application, or run "
                  "both as the same user."};
    case ObjectProblem::WritableByOthers:
      return {"No: " + object + " is writable by group or others (mode " +
                  Octal(facts.mode) +
                  "), who could forge its commands, so tarvcmd leaves it "
                  "alone.",
              "The receiving application must create it with mode 0600; "
              "until it does, chmod 600 /dev/shm" +
                  object + " (on Linux)."};
    case ObjectProblem::TooSmall:
      return {"No: " + object + " is only " + std::to_string(facts.size) +
                  " bytes long, shorter than the " + std::to_string(BlockSize) +
                  " bytes of the block.",
              "The receiving application must create it at least " +
                  std::to_string(BlockSize) +
                  " bytes long: is it the right application?"};
    case ObjectProblem::OpenFailed:
      return {"No: " + object +
                  " cannot be opened: " + ErrorText(report.systemError) + ".",
              "Put right what the system says, then try again."};
    case ObjectProblem::MapFailed:
      return {"No: " + object +
                  " opens, but it cannot be mapped for "
                  "reading and writing: " +
                  ErrorText(report.systemError) + ".",
              "The receiving application must create it readable and "
              "writable for the users who run tarvcmd."};
  }
  return {};
}

ObjectProblem CheckSharedObject(std::vector<std::string>* lines) {
  const char* name = ShownObjectName();
  ReachedObject object;
  ObjectReport report;
  if (ReachToStore(&object, &report)) {
    SharedCommandBlock block;
    ReadPublishedBlock(static_cast<const unsigned char*>(object.view), &block);
    LockState lock = SharedLockNow(object);
    ReleaseSharedObject(object);
    *lines = DescribeObject(report, name, block, lock);
  } else {
    *lines = ExplainProblem(report, name);
  }
  return report.problem;
}
