#ifndef TARVCMD_COMMAND_BLOCK_PAGE_TRAP_H_
#define TARVCMD_COMMAND_BLOCK_PAGE_TRAP_H_

// Two pages of memory in which a test stops an access to the first one at
// the very moment it comes: the access faults, the page opens again, the
// trap's callback runs inside the fault handler, and the access goes on.
// One trap at a time.

// What the first page refuses while the trap is set.
enum class Refused { Writes, Everything };

// Maps two fresh pages, readable and writable, and returns the first byte
// of the second; null when the system gives none.
unsigned char* MapTrapPages();

// Closes the first page to `refused`. The first access it refuses then
// runs `onTrap`, with the page open again, and goes on.
void SetTrap(Refused refused, void (*onTrap)());

// How often the trap has sprung since it was set.
int TrapsSprung();

// Unmaps the pages, and leaves faults to what handled them before.
void UnmapTrapPages();

#endif  // TARVCMD_COMMAND_BLOCK_PAGE_TRAP_H_
