#include "handle_table.h"

TarvHandle FillSlot(HandleTable* table, Slot slot, const HeldObject& held,
                    uint8_t last) {
  HandleSlot& filled = table->slots[static_cast<int>(slot)];
  filled.open = true;
  // Wraps to 1, since generation 0 would make the Receiver's handle 0, which FindSlot rejects.
  filled.generation =
      filled.generation >= LastGeneration ? 1 : filled.generation + 1;
  filled.held = held;
  filled.last = last;
  filled.hasContext = false;
  filled.context = ForwardContext();
  filled.contextMemory = ContextMemory();
  return static_cast<TarvHandle>(filled.generation * SlotCount +
                                 static_cast<uint32_t>(slot));
}

HandleSlot* FindSlot(HandleTable* table, TarvHandle handle) {
  // Comes before the remainder, which would be a negative index for -1.
  if (handle <= 0)
    return nullptr;
  HandleSlot& slot = table->slots[handle % SlotCount];
  if (!slot.open ||
      slot.generation != static_cast<uint32_t>(handle / SlotCount))
    return nullptr;
  return &slot;
}

Slot SlotOf(const HandleTable& table, const HandleSlot* slot) {
  return static_cast<Slot>(slot - table.slots);
}

void EmptySlot(HandleSlot* slot) {
  slot->open = false;
  slot->held = HeldObject();
  slot->hasContext = false;
  slot->context = ForwardContext();
  slot->answers = AnswerTickets();
}
