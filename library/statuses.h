#ifndef TARVCMD_LIBRARY_STATUSES_H_
#define TARVCMD_LIBRARY_STATUSES_H_

// The library's statuses: what each problem of the object comes out as,
// and each status in words. Both are switches with no default, so that
// the compiler (-Werror=switch) keeps them in step with tarv.h and with
// ObjectProblem.

#include "object_report.h"
#include "tarv.h"

TarvStatus StatusOf(ObjectProblem problem);

// The status's meaning in a few words; "unknown status" for none of them.
const char* StatusWords(TarvStatus status);

#endif  // TARVCMD_LIBRARY_STATUSES_H_
