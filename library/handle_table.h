#ifndef TARVCMD_LIBRARY_HANDLE_TABLE_H_
#define TARVCMD_LIBRARY_HANDLE_TABLE_H_

// The handles that the library gives its callers. The object's name is
// one, so a process holds one receiver and one watch at the most: a slot
// each. A handle is its slot and the slot's generation, which every fill
// advances, so that a closed handle is not taken for a later one. Handles
// stay positive, and generations wrap round before they would not.

#include <stdint.h>

#include "answers.h"
#include "context_reading.h"
#include "receiver.h"
#include "tarv.h"

enum class Slot : uint8_t { Receiver, Watch };
constexpr int SlotCount = 2;

// The last generation, whose handles are the largest positive ones.
constexpr uint32_t LastGeneration = (INT32_MAX - (SlotCount - 1)) / SlotCount;

struct HandleSlot {
  bool open = false;
  uint32_t generation = 0;
  HeldObject held;
  uint8_t last = 0;  // the sequence of the command last taken
  // The context of the command taken last, where it came with one.
  bool hasContext = false;
  ForwardContext context;
  ContextMemory contextMemory;
  AnswerTickets answers;  // a receiver's
};

struct HandleTable {
  HandleSlot slots[SlotCount];
};

// Fills `slot` with `held` under the next generation, and gives the
// handle that names it. `last` is the sequence already seen.
TarvHandle FillSlot(HandleTable* table, Slot slot, const HeldObject& held,
                    uint8_t last);

// The open slot that `handle` names, or null.
HandleSlot* FindSlot(HandleTable* table, TarvHandle handle);

// Which slot `slot`, one of `table`'s, is.
Slot SlotOf(const HandleTable& table, const HandleSlot* slot);

// Empties a slot, whose handle names nothing from then on.
void EmptySlot(HandleSlot* slot);

#endif  // TARVCMD_LIBRARY_HANDLE_TABLE_H_
