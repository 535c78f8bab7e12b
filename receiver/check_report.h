#ifndef TARVCMD_RECEIVER_CHECK_REPORT_H_
#define TARVCMD_RECEIVER_CHECK_REPORT_H_

// tarvlisten --check: whether tarvcmd can forward a command now, found out
// by the forwarder's own open path, and in words that say what to do when
// it cannot.

#include <stdint.h>

#include <string>
#include <vector>

#include "shared_command_block.h"
#include "shared_object.h"

// What the check needs from the system.
struct CheckHooks {
  std::string (*userName)(uint32_t id);  // the name, or else the number
  std::string (*errorText)(int code);    // the words for a system error
  // Whether the object exists in Windows' global namespace; null where
  // there is no such thing.
  bool (*existsInOtherSession)();
  bool (*writeLine)(const std::string& line);  // false: output is gone
};

// The report when a forward to the object `name` would not land: the
// reason, then what to do.
std::vector<std::string> ExplainProblem(const ObjectReport& report,
                                        const char* name,
                                        const CheckHooks& hooks);

// Opens and maps the object exactly as tarvcmd does, reads the block
// without changing a byte of it, releases both and prints the report.
// Returns 0 when a forward would land now and 1 when it would not.
int CheckSharedObject(const char* name, const CheckHooks& hooks);

#endif  // TARVCMD_RECEIVER_CHECK_REPORT_H_
