/* tarv.h: both sides of the TarvSharedValue block, for any program.
 *
 * A receiver creates the shared object and takes each command that
 * tarvcmd, or TarvSendCommand, stores in it. A watch follows a running
 * receiver's object without writing it. A sender stores one command as
 * tarvcmd does, and learns what happened. The check tells why a command
 * would not arrive.
 *
 * Every call returns a status: TarvOk, or why not; TarvStatusText gives
 * its words. A call that fails leaves nothing behind: no object created,
 * no handle held, nothing written to the caller's out-parameters but the
 * status's own (a failed receive does not touch the buffer).
 *
 * Threads: any call may come from any thread, and sends, checks and
 * takes run side by side: a send that waits for its turn holds up no other
 * call. A process holds one receiver and one watch at the most, as the
 * object's name is one (TarvBusy for a second).
 *
 * Signals, on POSIX: an object that shrinks under a view raises SIGBUS.
 * While the library has a view mapped (a receiver's, a watch's, a send's
 * or a check's), it answers SIGBUS with a handler of its own, which is
 * the process's, for every thread. A fault in one of its views lands in
 * private pages, and the call says TarvObjectLost. Any other SIGBUS goes
 * on to the handler that was there before, or, where there was none, ends
 * the process as it would have; the library's handler stays in place. Its
 * handler is taken out when the last view goes, and only if it is still
 * the one in place: a handler that the host put in meanwhile stays.
 *
 * fork, on POSIX: a child forked while a send holds the lock holds it too,
 * until the child closes the descriptor, which it does when it execs (the
 * descriptor is close-on-exec) or ends. Forwarders wait for it meanwhile,
 * 7.5 s at the most after the last store. So a child forked while a
 * receiver is open holds the sign that the receiver runs: should the
 * receiver's process crash, forwarders and the next receiver take it for
 * running until the child execs or ends.
 *
 * Text is bytes, as tarvcmd stores them: on Windows in the ANSI code
 * page. Integers are 32-bit for every caller, VBA's Long included. On
 * Windows the calls use the Windows API's convention (stdcall) and are
 * exported under their plain names. */
#ifndef TARV_H_
#define TARV_H_

#include <stdint.h>
#if defined(_WIN32)
#include <wchar.h>
#endif

#if defined(_WIN32)
#define TARV_CALL __stdcall
#if defined(TARV_BUILDING)
#define TARV_API __declspec(dllexport)
#elif defined(TARV_STATIC)
#define TARV_API
#else
#define TARV_API __declspec(dllimport)
#endif
#else
#define TARV_CALL
#if defined(TARV_BUILDING)
#define TARV_API __attribute__((visibility("default")))
#else
#define TARV_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t TarvStatus;
enum TarvStatusCode {
  TarvOk = 0,
  TarvNothingNew = 1,        /* no new command; or none before the timeout */
  TarvNoReceiver = 2,        /* no object under the name */
  TarvOtherSession = 3,      /* none here, one in Windows' global namespace */
  TarvAccessDenied = 4,      /* the system refuses the access */
  TarvSymlink = 5,           /* a symbolic link stands under the name */
  TarvNotRegular = 6,        /* a FIFO, directory or other odd object */
  TarvOtherOwner = 7,        /* owned by another user */
  TarvWritableByOthers = 8,  /* group or others may write it */
  TarvTooSmall = 9,          /* shorter than the block */
  TarvOpenFailed = 10,       /* the open failed otherwise */
  TarvMapFailed = 11,        /* the object cannot be mapped */
  TarvExists = 12,           /* create: an object is there already */
  TarvCreateFailed = 13,     /* create: the system refused */
  TarvObjectLost = 14,       /* the object shrank or went away meanwhile */
  TarvBadArgument = 15,      /* a null pointer, an empty buffer, a number out
                                of range (a timeout or pace < 0, an index),
                                or an unknown option */
  TarvBadHandle = 16,        /* no handle, or one already closed */
  TarvBusy = 17,             /* this process has a receiver, or a watch */
  TarvReceiverGone = 18,     /* the object's receiver no longer runs */
  TarvNoContext = 19,        /* the command came with no context */
  TarvLeftOut = 20,          /* that part did not fit the receiver's area */
  TarvUnnamedDirectory = 21, /* the forwarder's working directory has no
                               name to give: removed, or out of reach */
  TarvUnderSharedName = 22,  /* stored, but under the shared name, into an
                                undeclared object: the runtime folder has no
                                receiver */
  TarvNoAnswer = 23,         /* no answer goes with the command: its receiver
                                gives none, or its sender asked for none */
  TarvUnanswered = 24,       /* no answer comes: the receiver closed or
                                ended before it answered, or the command
                                was stored over before its take */
  TarvSenderGone = 25,       /* the command's sender waits no longer: it gave
                                up, or ended */
  TarvAnswered = 26,         /* that command was answered already */
  TarvTooLong = 27           /* the words are longer than TARV_MAX_WORDS */
};

/* A receiver or a watch; 0 is none. */
typedef int32_t TarvHandle;

/* The longest text a command holds, in bytes. */
#define TARV_MAX_TEXT 2999

/* The longest words an answer holds, in bytes. */
#define TARV_MAX_WORDS 65536

/* A wait without end. */
#define TARV_FOREVER (-1)

/* Creates the object as its receiver, as TarvCreateReceiverWith does
 * with no options: declared, at the pace of TARV_DEFAULT_PACE, asking to
 * come to the front and for each forward's context. */
TARV_API TarvStatus TARV_CALL TarvCreateReceiver(TarvHandle* receiver);

/* What TarvCreateReceiverWith takes, or'ed together. */
enum TarvReceiverOption {
  TarvNoFront = 1,    /* do not ask forwarders to let it come to the front */
  TarvWakesAlone = 2, /* every forwarder of the application wakes it, as
                         tarvcmd of this version does: look once a second
                         in between, not every 15 ms */
  TarvUndeclared = 4, /* an object of the block's size alone, as an
                         application without the library makes: no wake,
                         no acknowledgement, commands 25 ms apart; with no
                         other option */
  TarvWithoutContext = 8, /* do not ask forwarders for each forward's
                            context (the TarvContext calls then say
                            TarvNoContext), and make the object a page */
  TarvWithoutAnswers = 16 /* give no answers: a sender that waits for one is
                            told TarvNoAnswer once the command is taken */
};

#define TARV_DEFAULT_PACE 1000

/* Creates the object as its receiver: zeroed, on POSIX mode 0600 by
 * exclusive create in the user's runtime folder ($XDG_RUNTIME_DIR, or
 * /run/user/<uid>, where it is a directory of the user's own, mode 0700),
 * or under the shared name /TarvSharedValue where the user has none; on
 * Windows in this session's namespace. It declares
 * itself, in a record after the block that forwarders read: each forward
 * wakes it, so that a wait costs nothing until a command comes, and holds
 * the lock until the receiver has taken the command, so that none is lost
 * to a slow receiver or a burst, `pace` milliseconds at the most (0:
 * TARV_DEFAULT_PACE; others above 0 are brought within 25 to 2000; one
 * below 0 is TarvBadArgument). A wait looks
 * every 15 ms too, for forwarders that do not wake it. The object is
 * whole before any forward finds it: on POSIX it gets its name only once
 * its record is written, on Windows its record is written while the
 * receiver holds the lock that forwards take first. An object that
 * exists already is refused (TarvExists) and left alone, but for one whose
 * receiver declared itself and no longer runs, as after a crash, or ended
 * as it took the object over: that is taken over at once, in turn with
 * the forwards; and one whose receiver is closing, which is waited for
 * (half a second at the most), then taken over or made anew. So it is
 * refused only while the receiver before it runs, and in the few moments
 * that another receiver takes the object over. The receiver takes every
 * command stored for it: in one taken over, those stored after the last
 * take of the receiver before, but none that a send was told nobody would
 * take (TarvReceiverGone); one that the receiver before took and ended
 * before it could tell may come once more. A second instance that is
 * refused hands its command over with TarvSendArguments, and, told
 * TarvNoReceiver or TarvReceiverGone (the first has just closed or
 * ended), or TarvUnderSharedName (what answered is no receiver of this
 * version), tries to become the receiver again; it handles its own
 * command itself, as that one reached nobody. */
TARV_API TarvStatus TARV_CALL TarvCreateReceiverWith(TarvHandle* receiver,
                                                     int32_t pace,
                                                     int32_t options);

/* Attaches to a running receiver's object for reading alone, found as
 * tarvcmd finds it: on POSIX in the user's runtime folder first, then
 * under the shared name. */
TARV_API TarvStatus TARV_CALL TarvWatchReceiver(TarvHandle* watch);

/* Closes a receiver (removing its object where the system keeps it, but
 * only while the name is still the receiver's: once the object was removed
 * by hand, the name may be a newer receiver's) or a watch (leaving the
 * object as it is). */
TARV_API TarvStatus TARV_CALL TarvClose(TarvHandle handle);

/* Takes the next command without waiting: TarvNothingNew when none came.
 * The text goes to `text`, cut to `capacity` - 1 bytes and ended with a
 * zero; `*length` is its full length, `*sequence` its sequence number (0
 * to 254) and `*missed` how many commands came since the last one taken
 * and were replaced before they could be. Any of the three may be null.
 * A receiver or a watch whose object shrank, or (on POSIX) lost its name,
 * as when it is removed by hand: TarvObjectLost, from then on. On Windows
 * a handle keeps the object and its name alive, so it never goes away. */
TARV_API TarvStatus TARV_CALL TarvTakeCommand(TarvHandle handle, char* text,
                                              int32_t capacity, int32_t* length,
                                              int32_t* sequence,
                                              int32_t* missed);

/* As TarvTakeCommand, but waits up to `milliseconds` for a command (0:
 * one look). It sleeps until a forwarder wakes it, looking on its own
 * every 15 ms (a receiver made with TarvWakesAlone: once a second), and
 * reads the block only once its sequence has moved. */
TARV_API TarvStatus TARV_CALL TarvWaitForCommand(
    TarvHandle handle, int32_t milliseconds, char* text, int32_t capacity,
    int32_t* length, int32_t* sequence, int32_t* missed);

/* A forward's context: what a forwarder of this version (tarvcmd, or
 * TarvSendArguments) writes for a receiver that asks for it, beside its
 * command. The arguments as the forwarder had them, each whole (on
 * Windows after tarvcmd's splitting, in UTF-8 from either tarvcmd.exe;
 * on POSIX argv's bytes), its working directory, absolute, and on Linux
 * the activation token its launcher gave it, for the receiver to hand to
 * its window system so as to come to the front. A receiver made by
 * TarvCreateReceiver asks for it, in an area that holds the longest
 * Windows command line and working directory.
 *
 * These calls tell of the command that the last TarvTakeCommand or
 * TarvWaitForCommand on `handle` took (a receiver's or a watch's).
 * TarvNoContext when it came with none: from an older forwarder, from
 * TarvSendCommand, or one that a later forward's overwrote while it was
 * being read, for a receiver that does not acknowledge (none of one
 * command is ever given for another); also before any take. TarvLeftOut
 * when that part did not fit the area whole: nothing is ever cut. Strings
 * are copied as TarvTakeCommand copies the text: cut to `capacity` - 1
 * bytes and ended with a zero, `*length` (may be null) their full length.
 * A string may hold zero bytes only where a peer wrote them. */

/* The number of the command's arguments. */
TARV_API TarvStatus TARV_CALL TarvContextArgumentCount(TarvHandle handle,
                                                       int32_t* count);

/* Argument `index`, 0 to the count - 1 (TarvBadArgument otherwise). */
TARV_API TarvStatus TARV_CALL TarvContextArgument(TarvHandle handle,
                                                  int32_t index, char* text,
                                                  int32_t capacity,
                                                  int32_t* length);

/* The forwarder's working directory: TarvUnnamedDirectory where it had
 * none to give, as when it was removed. */
TARV_API TarvStatus TARV_CALL TarvContextDirectory(TarvHandle handle,
                                                   char* text, int32_t capacity,
                                                   int32_t* length);

/* What TarvContextToken's `*kind` says the token came from. */
enum TarvTokenKind {
  TarvTokenNone = 0,       /* the forwarder had none: an empty token */
  TarvTokenActivation = 1, /* XDG_ACTIVATION_TOKEN (Wayland) */
  TarvTokenStartup = 2     /* DESKTOP_STARTUP_ID (X11) */
};

/* The forwarder's activation token, and in `*kind` (may be null) which
 * variable it came from: XDG_ACTIVATION_TOKEN where it was set and not
 * empty, else DESKTOP_STARTUP_ID. */
TARV_API TarvStatus TARV_CALL TarvContextToken(TarvHandle handle, char* text,
                                               int32_t capacity,
                                               int32_t* length, int32_t* kind);

/* Answers. A second instance may wait until the first has done with its
 * command, and learn how it went: a send that waits (TarvSendAndWait)
 * gives its command a ticket, and a receiver that took it answers that
 * ticket with a status and words, once, at once or minutes later, from
 * any thread, in any order among the commands it took. A receiver made by
 * TarvCreateReceiver gives answers unless TarvWithoutAnswers; tarvcmd and
 * the other sends ask for none.
 *
 * The ticket of the command that the last TarvTakeCommand or
 * TarvWaitForCommand on `receiver` took, in `*ticket`: TarvOk and a
 * ticket above 0, where its sender waits for an answer; TarvNoAnswer and
 * 0 where it asked for none, or before any take. A watch gives answers to
 * none (TarvBadHandle). */
TARV_API TarvStatus TARV_CALL TarvAnswerTicket(TarvHandle receiver,
                                               int32_t* ticket);

/* Answers the command of `ticket` (TarvAnswerTicket) with `status`, which
 * its sender gets as it is, and the `length` bytes of `words` (any bytes;
 * null where `length` is 0). TarvOk: the sender has them; TarvSenderGone:
 * it waits no longer, having given up or ended; TarvAnswered: that ticket
 * was answered already, whatever came of it; TarvTooLong: `length` is over
 * TARV_MAX_WORDS, and nothing was given, so that the receiver may answer
 * it again with fewer; TarvBadArgument: no ticket that this receiver gave;
 * TarvBadHandle: no receiver, or one closed, which answers nothing more.
 * A receiver that closes tells every sender that it left unanswered. */
TARV_API TarvStatus TARV_CALL TarvAnswer(TarvHandle receiver, int32_t ticket,
                                         int32_t status, const char* words,
                                         int32_t length);

/* Stores `text` (up to its zero, at most TARV_MAX_TEXT bytes) as one
 * command, exactly as tarvcmd does: the same open, judgement, lock, store
 * and spacing, so it returns some 25 ms after the store. TarvOk: stored
 * in the receiver's object; TarvObjectLost: the object shrank under the
 * store, which reached no one; TarvReceiverGone: the object's receiver has
 * closed or no longer runs, and nothing was stored, or it closed or ended
 * before it took the command, which is then withdrawn, so that no
 * receiver that takes the object over takes it; TarvUnderSharedName: on
 * POSIX, stored in an undeclared object under the shared name, while the
 * user's runtime folder, where a receiver of this version makes its
 * object, has none: an older application's, or one left behind by a
 * receiver that ended; otherwise why not. To a declared receiver it
 * returns once the receiver has taken the command, or after its pace, and
 * first waits, within the same pace, for the take of a command stored
 * before and not yet taken; a receiver that closes or ends meanwhile is
 * told within a tenth of a second. On Windows it first lets the receiver
 * come to the front (AllowSetForegroundWindow), where the receiver asks
 * for it, or any process where the object is undeclared. */
TARV_API TarvStatus TARV_CALL TarvSendCommand(const char* text);

/* Sends `count` arguments (each zero-terminated; none when 0) as tarvcmd
 * does: the command is their text joined by single spaces, as
 * TarvSendCommand stores it, and a receiver that asks for the context
 * gets each argument whole, the caller's working directory and token. So
 * a second instance hands its argv over in one call. */
TARV_API TarvStatus TARV_CALL TarvSendArguments(int32_t count,
                                                const char* const* arguments);

/* Sends `count` arguments as TarvSendArguments does, then waits for the
 * receiver's answer, `milliseconds` at the most once the command is
 * stored (TARV_FOREVER: for as long as the receiver runs). TarvOk: the
 * receiver answered; its status goes to `*status`, its words to `words`,
 * cut to `capacity` - 1 bytes and ended with a zero, and their full length
 * to `*length` (any of the three may be null; `words` only with a
 * `capacity` of 0). TarvNoAnswer: the command was delivered to a receiver
 * that gives no answers (undeclared, older, or made TarvWithoutAnswers),
 * and nothing more comes; TarvUnanswered: the receiver took it, and then
 * closed or ended without answering, which the sender learns at once, or
 * a later forward stored over it before its take, which the sender learns
 * at the receiver's next take; TarvNothingNew: the time ran out, and the
 * answer, should one come later, goes nowhere; otherwise as
 * TarvSendArguments. It holds the lock until the receiver has taken the
 * command, for as long as it would wait for the answer but 2 s at the
 * most, so that no later forward stores over it meanwhile; then, and while
 * it waits for the answer, it holds nothing, and costs nothing. */
TARV_API TarvStatus TARV_CALL TarvSendAndWait(
    int32_t count, const char* const* arguments, int32_t milliseconds,
    int32_t* status, char* words, int32_t capacity, int32_t* length);

#if defined(_WIN32)
/* TarvSendAndWait for arguments in UTF-16, as TarvSendArgumentsW takes
 * them. */
TARV_API TarvStatus TARV_CALL TarvSendAndWaitW(
    int32_t count, const wchar_t* const* arguments, int32_t milliseconds,
    int32_t* status, char* words, int32_t capacity, int32_t* length);
#endif

#if defined(_WIN32)
/* TarvSendArguments for arguments in UTF-16, as Windows programs hold
 * them (wmain's argv, CommandLineToArgvW): the block gets them in the
 * ANSI code page, as from tarvcmd.exe (a character that it lacks becomes
 * '?'), and the context in UTF-8, every name whole. */
TARV_API TarvStatus TARV_CALL
TarvSendArgumentsW(int32_t count, const wchar_t* const* arguments);
#endif

#if !defined(__cplusplus) && defined(__STDC_VERSION__) && \
    __STDC_VERSION__ >= 201112L
/* main's argv, char **, hands over as it is, as in C++: C takes it for
 * a const char *const * only by a cast, and GCC 14 refuses it without
 * one. The calls and their exports stay as declared above. */
#define TARV_ARGUMENTS_(type, arguments) \
  _Generic((arguments), \
      type**: (const type* const*)(arguments), \
      type* const*: (const type* const*)(arguments), \
      default: (arguments))
#define TarvSendArguments(count, arguments) \
  TarvSendArguments((count), TARV_ARGUMENTS_(char, arguments))
#define TarvSendAndWait(count, arguments, ...) \
  TarvSendAndWait((count), TARV_ARGUMENTS_(char, arguments), __VA_ARGS__)
#if defined(_WIN32)
#define TarvSendArgumentsW(count, arguments) \
  TarvSendArgumentsW((count), TARV_ARGUMENTS_(wchar_t, arguments))
#define TarvSendAndWaitW(count, arguments, ...) \
  TarvSendAndWaitW((count), TARV_ARGUMENTS_(wchar_t, arguments), __VA_ARGS__)
#endif
#endif

/* Whether a command sent now would arrive, and why not, as tarvlisten
 * --check tells it, with the place it looked at (on POSIX the runtime
 * folder, then the shared name): the status of the open, and the words in
 * `words`, one line after another ending in a line feed, cut to `capacity` - 1
 * bytes and ended with a zero; `*length` (may be null) is their full length. */
TARV_API TarvStatus TARV_CALL TarvCheckReceiver(char* words, int32_t capacity,
                                                int32_t* length);

/* The status's meaning in a few words, in static storage; never null. */
TARV_API const char* TARV_CALL TarvStatusText(TarvStatus status);

/* The system's error code behind the last failed call of this thread
 * (errno or GetLastError()), or 0. */
TARV_API int32_t TARV_CALL TarvSystemError(void);

#ifdef __cplusplus
}
#endif

#endif /* TARV_H_ */
