// The same hand-overs as argv_handover_test.c, as C++.
#include "argv_handover_test.c"
