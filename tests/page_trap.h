#ifndef TARVCMD_TESTS_PAGE_TRAP_H_
#define TARVCMD_TESTS_PAGE_TRAP_H_

// Two pages of memory in which a test stops an access to either one at the
// very moment it comes: the access faults, the page opens again, the
// trap's callback runs inside the fault handler, and the access goes on.
// One pair of pages at a time.

// What a page refuses while its trap is set.
enum class Refused { Writes, Everything };

// Maps two fresh pages, readable and writable, and returns the first byte
// of the second; null when the system gives none.
unsigned char* MapTrapPages();

// Closes page `page` (0 or 1) to `refused`. The first access it refuses
// then opens it again and runs `onTrap`, before the access goes on. A
// callback may set a trap of its own.
void SetTrap(int page, Refused refused, void (*onTrap)());

// Unmaps the pages, and leaves faults to what handled them before.
void UnmapTrapPages();

#endif  // TARVCMD_TESTS_PAGE_TRAP_H_
