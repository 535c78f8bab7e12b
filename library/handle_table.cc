#include "handle_table.h"

TarvHandle FillSlot(HandleTable* table, Slot slot, const ReachedObject& object,
                    uint8_t last) {
  HandleSlot& held = table->slots[static_cast<int>(slot)];
  held.open = true;
  held.generation = held.generation >= LastGeneration ? 1 : held.generation + 1;
  held.object = object;
  held.last = last;
  return static_cast<TarvHandle>(held.generation * SlotCount +
                                 static_cast<uint32_t>(slot));
}

HandleSlot* FindSlot(HandleTable* table, TarvHandle handle) {
  if (handle <= 0)
    return nullptr;
  HandleSlot& held = table->slots[handle % SlotCount];
  if (!held.open ||
      held.generation != static_cast<uint32_t>(handle / SlotCount))
    return nullptr;
  return &held;
}

Slot SlotOf(const HandleTable& table, const HandleSlot* held) {
  return static_cast<Slot>(held - table.slots);
}

void EmptySlot(HandleSlot* held) {
  held->open = false;
  held->object = ReachedObject();
}
