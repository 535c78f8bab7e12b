#ifndef TARVCMD_FORWARDER_FAKE_PLATFORM_H_
#define TARVCMD_FORWARDER_FAKE_PLATFORM_H_

// The platform for the forwarder's tests: every call is logged, and every
// failure can be had on demand, so each path runs without the system.

#include <string>
#include <vector>

#include "shared_command_block.h"
#include "shared_object.h"

struct FakeSystem {
  std::vector<std::string> arguments;
  // What the open does: fails with `openProblem` unless that is None, and
  // otherwise tells `facts`.
  ObjectProblem openProblem = ObjectProblem::None;
  ObjectFacts facts;
  bool mapFails = false;
  std::vector<unsigned char> object = std::vector<unsigned char>(BlockSize);
  std::vector<std::string> calls;
  int handle = 0;  // only its address is handed out
};

extern FakeSystem fake;

// The calls made so far, separated by spaces.
std::string Calls();

#endif  // TARVCMD_FORWARDER_FAKE_PLATFORM_H_
