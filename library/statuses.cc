/*
 * Turns the outcomes of the library's work into what its callers see, in two steps. The sends, the
 * watch and the check pass the problem met on the way to the shared object through the first
 * switch to get a status. The second switch gives the words for a status, whether it came from
 * there or straight from a call. Both are pure lookups: they share no state and need no lock or
 * order of calls.
 */
#include "statuses.h"

// None must stay TarvOk, since TarvCheckReceiver returns this result as its own status even when
// nothing is wrong.
TarvStatus StatusOf(ObjectProblem problem) {
  switch (problem) {
    case ObjectProblem::None:
      return TarvOk;
    case ObjectProblem::Missing:
      return TarvNoReceiver;
    case ObjectProblem::OtherSession:
      return TarvOtherSession;
    case ObjectProblem::AccessDenied:
      return TarvAccessDenied;
    case ObjectProblem::Symlink:
      return TarvSymlink;
    case ObjectProblem::NotRegular:
      return TarvNotRegular;
    case ObjectProblem::OtherOwner:
      return TarvOtherOwner;
    case ObjectProblem::WritableByOthers:
      return TarvWritableByOthers;
    case ObjectProblem::TooSmall:
      return TarvTooSmall;
    case ObjectProblem::OpenFailed:
      return TarvOpenFailed;
    case ObjectProblem::MapFailed:
      return TarvMapFailed;
    case ObjectProblem::ReceiverGone:
      return TarvReceiverGone;
  }
  // Reached only by a value outside the enumerators, which thus comes out as a failure and not as
  // TarvOk.
  return TarvOpenFailed;
}

// Returns string literals, so the pointer stays valid for good and the caller frees nothing.
const char* StatusWords(TarvStatus status) {
  // The cast to the enumeration lets the compiler check the cases; a number that matches none
  // falls through to the last return.
  switch (static_cast<TarvStatusCode>(status)) {
    case TarvOk:
      return "done";
    case TarvNothingNew:
      return "no new command";
    case TarvNoReceiver:
      return "no receiver is running: there is no shared object";
    case TarvOtherSession:
      return "the receiver runs in another session";
    case TarvAccessDenied:
      return "the system refuses access to the shared object";
    case TarvSymlink:
      return "a symbolic link stands under the shared object's name";
    case TarvNotRegular:
      return "the shared object is not a regular one";
    case TarvOtherOwner:
      return "the shared object belongs to another user";
    case TarvWritableByOthers:
      return "the shared object is writable by group or others";
    case TarvTooSmall:
      return "the shared object is shorter than the block";
    case TarvOpenFailed:
      return "the shared object cannot be opened";
    case TarvMapFailed:
      return "the shared object cannot be mapped";
    case TarvExists:
      return "a shared object exists already, another receiver's or one left";
    case TarvCreateFailed:
      return "the shared object cannot be created";
    case TarvObjectLost:
      return "the shared object shrank or went away";
    case TarvBadArgument:
      return "a null pointer, an empty buffer, a number out of range or an "
             "unknown option";
    case TarvBadHandle:
      return "no such handle, or one already closed";
    case TarvBusy:
      return "this process holds a receiver or a watch already";
    case TarvReceiverGone:
      return "the receiver that made the shared object no longer runs";
    case TarvNoContext:
      return "the command came with no context";
    case TarvLeftOut:
      return "that part of the context did not fit the receiver's area";
    case TarvUnnamedDirectory:
      return "the forwarder's working directory had no name to give";
    case TarvUnderSharedName:
      // The command was stored all the same: Send gives this only after a store that went through,
      // so sending again stores it twice.
      return "stored under the shared name, where no receiver of this "
             "version is: the runtime folder has none";
    case TarvNoAnswer:
      // Serves both sides: a receiver whose ticket is 0, and a waiting send whose ticket was not
      // written.
      return "no answer goes with the command";
    case TarvUnanswered:
      return "no answer came: the receiver closed or ended first, or the "
             "command was stored over";
    case TarvSenderGone:
      return "the command's sender waits no longer";
    case TarvAnswered:
      return "that command was answered already";
    case TarvTooLong:
      return "the words are longer than an answer holds";
  }
  return "unknown status";
}
