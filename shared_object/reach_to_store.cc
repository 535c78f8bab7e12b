// Apart from shared_object.cc, since it calls what tarvcmd never links:
// tarvcmd says nothing of why, and so never looks into another session
// nor at an object that it may not open.

#include "object_platform.h"
#include "shared_object.h"

bool ReachToStore(ReachedObject* reached, ObjectReport* report) {
  if (ReachToForward(reached, report))
    return true;
  if (report->problem == ObjectProblem::Missing && ExistsInOtherSession())
    report->problem = ObjectProblem::OtherSession;
  if (report->problem == ObjectProblem::AccessDenied)
    LookAtRefusedObject(report->place, &report->facts);
  return false;
}
