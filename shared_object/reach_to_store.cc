// Apart from shared_object.cc, since it calls what tarvcmd never links:
// tarvcmd says nothing of why, and so never looks into another session.

#include "object_platform.h"
#include "shared_object.h"

bool ReachToStore(ReachedObject* reached, ObjectReport* report) {
  if (ReachToForward(reached, report))
    return true;
  if (report->problem == ObjectProblem::Missing && ExistsInOtherSession())
    report->problem = ObjectProblem::OtherSession;
  return false;
}
