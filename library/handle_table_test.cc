#include "handle_table.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Handles across the wrap of the generations: each one positive, found
// while its slot is open, and never taken for the handle before it.
TEST(HandleTable, HandlesStayPositiveAndApartAcrossTheWrap) {
  const struct {
    uint32_t generation;  // the slot's before the fill
    uint32_t next;        // after it
  } cases[] = {
      {0, 1},
      {1, 2},
      {LastGeneration - 1, LastGeneration},
      {LastGeneration, 1},
      {(1u << 30) - 1, 1},
      {1u << 30, 1},
      {UINT32_MAX, 1},
  };
  for (Slot slot : {Slot::Receiver, Slot::Watch}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.generation);
      HandleTable table;
      HandleSlot& held = table.slots[static_cast<int>(slot)];
      held.generation = c.generation;
      TarvHandle before = static_cast<TarvHandle>(c.generation * SlotCount +
                                                  static_cast<uint32_t>(slot));
      TarvHandle handle = FillSlot(&table, slot, HeldObject(), 7);
      EXPECT_GT(handle, 0);
      EXPECT_EQ(held.generation, c.next);
      EXPECT_EQ(FindSlot(&table, handle), &held);
      EXPECT_EQ(SlotOf(table, &held), slot);
      EXPECT_EQ(held.last, 7);
      if (before > 0 && before != handle) {
        EXPECT_EQ(FindSlot(&table, before), nullptr);
      }
      EmptySlot(&held);
      EXPECT_EQ(FindSlot(&table, handle), nullptr);
    }
  }
}

TEST(HandleTable, TheLastGenerationGivesTheLargestHandles) {
  HandleTable table;
  table.slots[1].generation = LastGeneration - 1;
  EXPECT_EQ(FillSlot(&table, Slot::Watch, HeldObject(), 0), INT32_MAX);
}

// A run of closes and opens never gives a handle that names another slot
// or one closed before.
TEST(HandleTable, NoHandleComesTwiceInARun) {
  HandleTable table;
  std::set<TarvHandle> given;
  for (int i = 0; i < 1000; ++i) {
    Slot slot = i % 3 == 0 ? Slot::Watch : Slot::Receiver;
    TarvHandle handle = FillSlot(&table, slot, HeldObject(), 0);
    EXPECT_TRUE(given.insert(handle).second) << handle;
    EmptySlot(FindSlot(&table, handle));
  }
  for (TarvHandle bad : {0, -1, INT32_MIN, 2, 3})
    EXPECT_EQ(FindSlot(&table, bad), nullptr) << bad;
}

}  // namespace
