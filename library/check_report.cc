/*
 * Turns what an attempt to reach the shared object found into lines of English for the user.
 * CheckSharedObject drives it: it reaches the object as for a store, copies out the block and the
 * lock's state, lets the object go, and then hands the report to DescribeObject when a forward
 * would land, or else to ExplainProblem. Where the object was looked for comes last in both cases.
 * The ObjectReport carries the findings between these steps and nothing is kept from one call to
 * the next. Whatever comes from the mapped view must be read before the release.
 */
#include "check_report.h"

#include <stdio.h>

#include "block_publication.h"
#include "command_reader.h"
#include "forward_context.h"
#include "library_platform.h"
#include "object_names.h"
#include "object_place.h"
#include "receiver_record.h"
#include "shared_command_block.h"
#include "shared_lock.h"
#include "shared_object.h"

namespace {

// Each phrase has to fit after "is " in ExplainProblem's sentence, as in "/Name is a FIFO, which
// tarvcmd never writes to". A kind without a phrase of its own gets the general one.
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

// The mask drops the file-type bits, so a mode of 0100600 shows as 0600, and leaves at most four
// octal digits, which fit the buffer with their terminator. Smaller modes are padded: 0 gives
// 0000.
std::string Octal(uint32_t mode) {
  char text[8];
  snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// The folder that the rule looked at, as the user knows it.
std::string FolderName(const ObjectPlace& place, bool fromVariable) {
  // The variable may be null, which a std::string must not be built from, so the empty text stands
  // in for it.
  if (fromVariable)
    return place.variable != nullptr ? place.variable : "";
  // For user 1000 this gives /run/user/1000.
  return StandardRuntimeFolders + std::to_string(place.user);
}

// Why one folder is not the user's runtime folder, in words.
std::string WhyNotFolder(const ObjectPlace& place, bool fromVariable) {
  // Each candidate folder has a look of its own, with its own problem, owner, mode and error, so
  // the flag must choose the look and the name together.
  const FolderLook& look = fromVariable ? place.fromVariable : place.standard;
  const std::string folder = FolderName(place, fromVariable);
  // With /tmp/mine in the variable this reads "XDG_RUNTIME_DIR (/tmp/mine)", which shows the user
  // the setting to change; the standard folder goes by its path alone.
  const std::string named =
      fromVariable ? "XDG_RUNTIME_DIR (" + folder + ")" : folder;
  // The phrases end without a full stop, since DescribePlace joins two of them into one sentence.
  switch (look.problem) {
    case FolderProblem::None:
      break;
    case FolderProblem::Unset:
      return "XDG_RUNTIME_DIR is not set";
    case FolderProblem::Relative:
      return named + " is not an absolute path";
    // Gives the length instead of the path itself, which would swamp the report.
    case FolderProblem::TooLong:
      return "XDG_RUNTIME_DIR is too long a path (" +
             std::to_string(folder.size()) + " bytes)";
    case FolderProblem::Missing:
      return named + " does not exist";
    case FolderProblem::Symlink:
      return named + " is a symlink, which is never followed";
    case FolderProblem::NotDirectory:
      return named + " is not a directory";
    case FolderProblem::OtherOwner:
      return named + " is not the user's: it is owned by " +
             UserName(look.owner) + ", not by " + UserName(place.user);
    case FolderProblem::OpenToOthers:
      return named + " is open to group or others (mode " + Octal(look.mode) +
             ", where it must be 0700)";
    case FolderProblem::LookFailed:
      return named + " cannot be looked at: " + ErrorText(look.systemError);
  }
  return "";
}

// Where the check looked for the object, and why not in a runtime
// folder; nothing where the system has none.
std::vector<std::string> DescribePlace(const ObjectPlace& place) {
  if (!place.folders)
    return {};
  const std::string shared =
      std::string(ShownObjectName()) + ", the name that all users share";
  // Neither candidate could be used, so both reasons are told, the variable's first:
  // "XDG_RUNTIME_DIR is not set, and /run/user/1000 does not exist."
  if (!place.folder)
    return {"  place:    " + shared + ", as there is no runtime folder:",
            "            " + WhyNotFolder(place, true) + ", and " +
                WhyNotFolder(place, false) + "."};
  // The first folderLength bytes of place.path are the folder: 14 bytes of
  // /run/user/1000/TarvSharedValue give /run/user/1000. The variable is credited when its look
  // found no problem. The closing comma is there when the line pushed below continues the
  // sentence.
  std::vector<std::string> lines = {
      "  place:    " + std::string(place.path, place.folderLength) +
      ", the user's runtime folder" +
      (place.fromVariable.problem == FolderProblem::None ? " (XDG_RUNTIME_DIR)"
                                                         : "") +
      (place.inFolder ? "" : ",")};
  if (!place.inFolder)
    lines.push_back("            and with nothing there, " + shared);
  return lines;
}

// What a receiver's record asks of forwarders, in words.
std::string Asks(uint32_t asks) {
  // Names three of the bits; the context and the answers have lines of their own, from
  // DescribeContext and DescribeAnswers.
  std::vector<std::string> named;
  if ((asks & AsksWake) != 0)
    named.push_back("a wake");
  if ((asks & AsksAcknowledgement) != 0)
    named.push_back("its turn to take each command");
  if ((asks & AsksFront) != 0)
    named.push_back("the front");
  // Leaves here because named[0] below needs at least one entry.
  if (named.empty())
    return "nothing more";
  // Puts "and" before the last entry and commas before those between: "a wake, its turn to take
  // each command and the front". Two entries are joined by "and" alone.
  std::string words = named[0];
  for (size_t i = 1; i < named.size(); ++i)
    words += (i + 1 == named.size() ? " and " : ", ") + named[i];
  return words;
}

// Whether the receiver asks for each forward's context, and in how large
// an area; one that the object does not hold gets none.
std::string DescribeContext(const ReceiverRecord& receiver, size_t viewLength) {
  if ((receiver.asks & AsksContext) == 0)
    return "  context:  not asked for";
  std::string area = std::to_string(receiver.contextLength) + " bytes";
  // contextLength is what the receiver wrote into its record; ContextAreaLength holds it against
  // the mapped length and gives 0 when the area does not fit.
  if (ContextAreaLength(receiver, viewLength) == 0)
    return "  context:  asked for, but its area of " + area +
           " does not fit the object, so forwards write none";
  return "  context:  asked for, in an area of " + area;
}

// Whether a sender that waits gets an answer: a ticket is taken only
// while its forward holds the lock until the take, so a receiver that
// asks for answers and does not acknowledge gives none.
std::string DescribeAnswers(const ReceiverRecord& receiver) {
  // Both bits are needed, hence the comparison with the whole mask: AsksAnswer alone leaves a
  // nonzero result that still means no answers.
  const uint32_t Gives = AsksAnswer | AsksAcknowledgement;
  return (receiver.asks & Gives) == Gives
             ? "  answers:  given to senders that wait"
             : "  answers:  none: a sender that waits for one is told so "
               "once its command is taken";
}

// What the lock's state means for a forward started now.
std::vector<std::string> DescribeLock(LockState lock,
                                      const ReceiverRecord& receiver) {
  // The asks count only in a declared record; for an undeclared receiver the text falls back to
  // the fixed StoreInterval.
  bool acknowledged =
      Declared(receiver) && (receiver.asks & AsksAcknowledgement) != 0;
  switch (lock) {
    case LockState::Free:
      return {"  lock:     free, so a forward stores at once"};
    case LockState::Held:
      // With the acknowledgement a turn ends when the command is taken, and the receiver's pace is
      // the upper bound; without it turns are a fixed time apart. LockWaitLimit is in
      // milliseconds, and the division drops a fraction: 5000 and 5500 would both show as 5 s.
      return {"  lock:     held now: forwards are taking turns, " +
                  (acknowledged
                       ? "each until the receiver has taken its "
                         "command, " +
                             std::to_string(receiver.pace) + " ms at the most,"
                       : std::to_string(StoreInterval) + " ms apart,") +
                  " and a new one waits for as long as stores keep landing,",
              "            so a command may come late. A holder that stores "
              "nothing for " +
                  std::to_string(LockWaitLimit / 1000) + " s is passed by."};
    // Leaves the switch for the sentence below it, which is also the return for a value outside
    // the enumeration.
    case LockState::Unknown:
      break;
  }
  return {"  lock:     cannot be had, so forwards store without taking turns"};
}

// The report when a forward would land: the object, what it holds now,
// the receiver that declared itself in it, and whether a forward would
// have to wait for its turn.
std::vector<std::string> DescribeObject(const ObjectReport& report,
                                        const char* name,
                                        const SharedCommandBlock& block,
                                        LockState lock, size_t viewLength) {
  std::vector<std::string> lines = {"Yes: tarvcmd can forward to " +
                                    std::string(name) + " now."};
  const ObjectFacts& facts = report.facts;
  // Where the system tells no facts, the size and owner lines are left out rather than filled with
  // values that nobody found.
  if (facts.known) {
    lines.push_back("  size:     " + std::to_string(facts.size) + " bytes");
    lines.push_back("  owner:    " + UserName(facts.owner) + ", mode " +
                    Octal(facts.mode));
  }
  lines.push_back("  sequence: " + std::to_string(block.Sequence));
  // The text comes from another process, so it is made printable, a tab becoming \x09, to keep the
  // command on one line of the report.
  lines.push_back("  command:  " + PrintableLine(BoundedText(block.Text)));
  const ReceiverRecord& receiver = report.receiver;
  const ObjectPlace& place = report.place;
  if (Declared(receiver)) {
    lines.push_back("  receiver: process " +
                    std::to_string(receiver.processId) + ", which asks for " +
                    Asks(receiver.asks) + ", at a pace of " +
                    std::to_string(receiver.pace) + " ms");
    lines.push_back(DescribeContext(receiver, viewLength));
    lines.push_back(DescribeAnswers(receiver));
  } else if (receiver.claimed) {
    // A claim gets this far when the lock was held or could not be had, or when the claim was over
    // by the second read. One still standing with the lock free became ReceiverGone in
    // CheckSharedObject.
    lines.push_back(
        "  receiver: being taken over by one that starts now, which takes "
        "what forwards store meanwhile");
  } else {
    // Keep this number equal to StoreInterval, which DescribeLock prints for the same undeclared
    // receiver.
    lines.push_back(
        "  receiver: undeclared, so forwards come 25 ms apart and it must "
        "look that often");
    // A receiver of this version would be in the runtime folder.
    if (place.folder && !place.inFolder)
      lines.push_back(
          "            Under the shared name while the runtime folder has "
          "none, it is an older application's, or one left behind by a "
          "receiver that ended.");
  }
  for (const std::string& line : DescribeLock(lock, receiver))
    lines.push_back(line);
  return lines;
}

}  // namespace

// Gives two lines for a problem, the reason, begun with "No: ", and the remedy, and no lines for
// ObjectProblem::None. Besides the problem, the wording turns on whether the object lies in the
// user's folder and whether another user owns it. `name` must not be null, as a std::string is
// built from it.
std::vector<std::string> ExplainProblem(const ObjectReport& report,
                                        const char* name) {
  const std::string object = name;
  const ObjectPlace& place = report.place;
  // The path for the shell commands in the remedies: a name inside the folder is a path already,
  // while the shared name /Name becomes /dev/shm/Name.
  const std::string file = place.inFolder ? object : "/dev/shm" + object;
  const std::string remove = "Remove it (on Linux: rm " + file +
                             "), then restart the receiving application.";
  const ObjectFacts& facts = report.facts;
  // Only a name that all users share can be another user's.
  const bool sharedName = place.folders && !place.inFolder;
  // facts.known is asked first, so that an owner that was never filled in is not taken for another
  // user.
  const bool othersName =
      sharedName && facts.known && facts.owner != facts.processUser;
  // Stops in mid-sentence after "or ", and the case that uses it adds the rest, such as "if the
  // receiving application runs as bob, run tarvcmd as that user." It is put together before the
  // switch, even for problems that do not use it.
  const std::string holds =
      "Another user, " + UserName(facts.owner) + ", holds the name " + object +
      ", which all users share. " +
      (place.folder
           ? "It does not stop your own receiver, which makes its object in "
             "your runtime folder, " +
                 std::string(place.path, place.folderLength) +
                 ": is the receiving application running? Start it, or "
           : "Your own receiver cannot start while it does, as you have no "
             "runtime folder (see below): make one, or ");
  switch (report.problem) {
    case ObjectProblem::None:
      break;
    case ObjectProblem::Missing:
      // With a runtime folder two places were tried, so both names are given:
      // "/run/user/1000/TarvSharedValue, nor /Name".
      return {"No: there is no shared object " +
                  (place.folder && !place.inFolder
                       ? std::string(place.path) + ", nor " + object
                       : object) +
                  ".",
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
    // The owner is named when the facts are known in spite of the refusal and show another user
    // under the shared name; otherwise the remedy lists the usual causes.
    case ObjectProblem::AccessDenied:
      return {"No: " + object +
                  " exists, but opening it for reading and "
                  "writing is refused: permission denied (" +
                  ErrorText(report.systemError) + ").",
              othersName
                  ? holds + "if the receiving application runs as " +
                        UserName(facts.owner) + ", run tarvcmd as that user."
                  : "The receiver runs as another user, or (on Windows) "
                    "elevated or at a higher integrity level than the "
                    "caller. Run both as the same user and at the same "
                    "level."};
    case ObjectProblem::Symlink:
      return {"No: " + object +
                  " is a symlink, and tarvcmd never follows "
                  "one: anyone may have planted it there.",
              remove};
    case ObjectProblem::NotRegular:
      return {"No: " + object + " is " + KindName(facts.kind) +
                  ", which tarvcmd never writes to.",
              remove};
    // sharedName is enough here, as the problem itself says that the owner differs. Inside the
    // user's own folder, talk of a name that all users share would mislead.
    case ObjectProblem::OtherOwner:
      return {"No: " + object + " is owned by user " + UserName(facts.owner) +
                  ", and tarvcmd run as " + UserName(facts.processUser) +
                  " writes only to its own user's objects.",
              (sharedName ? holds +
                                "if the receiving application runs as "
                                "that user, run tarvcmd as " +
                                UserName(facts.owner) + "."
                          : "Run tarvcmd as " + UserName(facts.owner) +
                                ", the user who runs the receiving "
                                "application, or run both as the same "
                                "user.")};
    case ObjectProblem::WritableByOthers:
      return {"No: " + object + " is writable by group or others (mode " +
                  Octal(facts.mode) +
                  "), who could forge its commands, so tarvcmd leaves it "
                  "alone.",
              "The receiving application must create it with mode 0600; "
              "until it does, chmod 600 " +
                  file + " (on Linux)."};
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
    // Tells three endings apart: a claim left half done, a process id of 0 after a close, and an
    // id whose process has ended. The claim is asked about first, so it wins over whatever id the
    // record holds.
    case ObjectProblem::ReceiverGone:
      return {"No: " + object +
                  (report.receiver.claimed
                       ? std::string(" was left by a receiver that ended as "
                                     "it took the object over")
                   : report.receiver.processId == 0
                       ? std::string(" was left by a receiver that has closed")
                       : " was left by a receiver that no longer runs "
                         "(process " +
                             std::to_string(report.receiver.processId) + ")") +
                  ", so a command would not arrive.",
              "Start the receiving application again: it takes the object "
              "over."};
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

std::string ObjectName(const ObjectPlace& place) {
  return place.inFolder ? place.path : ShownObjectName();
}

// Asks for the place alone and reaches for no object, so no receiver needs to be running.
std::string ReceiverObjectName() {
  ObjectPlace place;
  FindObjectPlace(&place);
  return ObjectName(place);
}

// The name is read from the report whether or not the object was reached, but one that was reached
// has to be released first.
std::string FoundObjectName() {
  ReachedObject object;
  ObjectReport report;
  if (ReachSharedObject(ObjectAccess::ReadOnly, &object, &report))
    ReleaseSharedObject(object);
  return ObjectName(report.place);
}

ObjectProblem CheckSharedObject(std::vector<std::string>* lines) {
  ReachedObject object;
  ObjectReport report;
  // The report is used after a failure too: its place gives the name, its problem and facts the
  // explanation.
  bool reached = ReachToStore(&object, &report);
  const std::string name = ObjectName(report.place);
  if (reached) {
    // A local copy, since the description is written after the view is gone.
    SharedCommandBlock block;
    const unsigned char* view = static_cast<const unsigned char*>(object.view);
    ReadPublishedBlock(view, &block);
    // The record in the report was read before this look at the lock, and a claimant may have
    // finished in between. That is why a free lock is not enough: the record is read again below,
    // and the receiver counts as gone if the claim still stands.
    LockState lock = SharedLockNow(object);
    // Every claimant holds the lock while it claims: a claim found with the
    // lock free was left by one that ended, and a forward in turn would
    // store nothing.
    if (report.receiver.claimed && lock == LockState::Free &&
        ReadReceiverRecord(view, object.length).claimed)
      report.problem = ObjectProblem::ReceiverGone;
    // The view must not be read from here on; what follows works from the report, the copied
    // block, the lock's state and the length.
    ReleaseSharedObject(object);
    if (report.problem == ObjectProblem::None)
      *lines = DescribeObject(report, name.c_str(), block, lock, object.length);
    else
      *lines = ExplainProblem(report, name.c_str());
  } else {
    *lines = ExplainProblem(report, name.c_str());
  }
  // Added to good and bad reports alike, and only now, because both branches above replace the
  // whole content of *lines.
  for (const std::string& line : DescribePlace(report.place))
    lines->push_back(line);
  return report.problem;
}
