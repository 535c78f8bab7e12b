#ifndef TARVCMD_TESTS_FAKE_LISTEN_PLATFORM_H_
#define TARVCMD_TESTS_FAKE_LISTEN_PLATFORM_H_

// The fake of the calls that tarvlisten and the library make beyond
// tarvcmd's, beside fake_platform.h, whose log it writes to.

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "answer_channel.h"
#include "fake_platform.h"
#include "listen_platform.h"

struct FakeListener {
  Creation creation = Creation::Created;
  // Or what the `n`th create gives, counting from 1, where set.
  Creation (*creationAt)(int n) = nullptr;
  int creations = 0;
  // What giving the new object its name gives, where it was created.
  Creation naming = Creation::Created;
  // What happens right after the object is created, as it is given its
  // name, and at each pause.
  std::function<void()> atCreate, atName, atPause;

  // What happens at each wait for a store, in turn. After the last one a
  // stop is requested, as it is from the `stopAtCheck`th look on, when not
  // 0. Each wait moves the clock on by the time it was given, and keeps it
  // in `waits`.
  std::vector<std::function<void()>> pauses;
  size_t paused = 0;
  std::vector<int> waits;
  int stopChecks = 0;
  int stopAtCheck = 0;

  // Standard output takes this many lines (-1: any number), then fails,
  // and FinishOutput tells `outputFailure`.
  int linesUntilOutputFails = -1;
  Output outputFailure = Output::Failed;
  bool outputFailed = false;
  std::vector<std::string> out, err;

  bool otherSession = false;
  ObjectFacts refused;   // what LookAtRefusedObject tells, when known
  std::string userName;  // when not empty, every user's name

  int64_t clock = 0;
  bool gone = false;  // what SharedObjectGone says
  // The receiver's: whether it gets its sign, whether its name stands for
  // the object it took over, and whether it gets each of its signals.
  bool signHeld = true;
  bool nameStands = true;
  std::function<void()> atNameLook;  // what happens as the name is looked at
  bool wakeSignal = true, takenSignal = true;
  size_t createdSize = 0;
  TextEncoding encoding = TextEncoding::Ansi;

  // The answers' way. A receiver's channel can be opened where
  // `answerChannel`; each answer put is kept in `answersPut`, as it went,
  // and reaches its sender where `answerReaches`; as it is put,
  // `atAnswerPut` runs. A sender's wait begins where `answerWait`, under
  // `ticket`, and ends as `answerEnd` says, with `answerCame` as what
  // came; at its wait `atAnswerWait` runs.
  bool answerChannel = true;
  bool answerReaches = true;
  std::vector<std::pair<uint64_t, std::vector<unsigned char>>> answersPut;
  std::function<void()> atAnswerPut;
  bool answerWait = true;
  uint64_t ticket = 0x7E57;
  AnswerEnd answerEnd = AnswerEnd::Came;
  std::vector<unsigned char> answerCame;
  std::function<void()> atAnswerWait;
  int answerWaitMilliseconds = -2;  // as the last wait was given
};

extern FakeListener listener;

// Stores `text` in the fake object as a sender that waits for the answer
// stores it: its `ticket` first.
void FakeStoreWaiting(const std::string& text, uint64_t ticket);

// An answer that the receiver put (`listener.answersPut`), read back.
struct AnswerPut {
  uint64_t ticket = 0;
  uint32_t state = 0;
  int32_t status = 0;
  std::string words;
  bool operator==(const AnswerPut&) const = default;
};

std::vector<AnswerPut> AnswersPut();

void PrintTo(const AnswerPut& put, std::ostream* out);

#endif  // TARVCMD_TESTS_FAKE_LISTEN_PLATFORM_H_
