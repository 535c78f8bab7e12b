#ifndef TARVCMD_LIBRARY_CHECK_REPORT_H_
#define TARVCMD_LIBRARY_CHECK_REPORT_H_

// The check, as tarvlisten --check and TarvCheckReceiver tell it: whether
// tarvcmd can forward a command now, found out by the forwarder's own open
// path, and in words that say what to do when it cannot.

#include <string>
#include <vector>

#include "object_place.h"
#include "object_report.h"
#include "shared_object.h"

// The report when a forward to the object `name` would not land: the
// reason, then what to do.
std::vector<std::string> ExplainProblem(const ObjectReport& report,
                                        const char* name);

// The object's name at `place`: its path in the user's runtime folder, or
// the shared name.
std::string ObjectName(const ObjectPlace& place);

// The name under which a receiver started now makes its object.
std::string ReceiverObjectName();

// The name of the object that a watch started now finds: in the user's
// runtime folder, or else under the shared name.
std::string FoundObjectName();

// Opens and maps the object exactly as tarvcmd does, reads the block
// without changing a byte of it, looks whether the lock is held at this
// moment, releases both and puts the report in
// `*lines`, with where it looked and why not in a runtime folder. Returns None
// when a forward would land now, and otherwise why not.
ObjectProblem CheckSharedObject(std::vector<std::string>* lines);

#endif  // TARVCMD_LIBRARY_CHECK_REPORT_H_
