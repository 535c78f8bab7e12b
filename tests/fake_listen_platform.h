#ifndef TARVCMD_TESTS_FAKE_LISTEN_PLATFORM_H_
#define TARVCMD_TESTS_FAKE_LISTEN_PLATFORM_H_

// The fake of the calls that tarvlisten and the library make beyond
// tarvcmd's, beside fake_platform.h, whose log it writes to.

#include <functional>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "listen_platform.h"

struct FakeListener {
  Creation creation = Creation::Created;

  // What happens at each pause, in turn. After the last one a stop is
  // requested, as it is from the `stopAtCheck`th look on, when not 0.
  std::vector<std::function<void()>> pauses;
  size_t paused = 0;
  int stopChecks = 0;
  int stopAtCheck = 0;

  // Standard output takes this many lines (-1: any number), then fails,
  // and FinishOutput tells `outputFailure`.
  int linesUntilOutputFails = -1;
  Output outputFailure = Output::Failed;
  bool outputFailed = false;
  std::vector<std::string> out, err;

  bool otherSession = false;
  std::string userName;  // when not empty, every user's name

  // The clock, which each pause moves on by a millisecond.
  int64_t clock = 0;
  int fineTicks = 0;       // begun and not yet ended
  int fineTicksBegun = 0;  // begun in all
  bool gone = false;       // what SharedObjectGone says
  int foregroundAllowed = 0;
  TextEncoding encoding = TextEncoding::Ansi;
};

extern FakeListener listener;

#endif  // TARVCMD_TESTS_FAKE_LISTEN_PLATFORM_H_
