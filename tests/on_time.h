#ifndef TARVCMD_TESTS_ON_TIME_H_
#define TARVCMD_TESTS_ON_TIME_H_

// Asks the system to run the calling thread as soon as it wakes, ahead of
// the programs under test, where the system lets it (as root on POSIX).
// A test's receiver then looks at the block when it means to, even on a
// busy machine, and what it sees speaks of the forwarders alone.
void RunOnTime();

#endif  // TARVCMD_TESTS_ON_TIME_H_
