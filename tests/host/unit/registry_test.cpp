#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "objects.h"
#include "primitives/registry.h"

using namespace tovelwin;

TEST(RegistrationTable, HoldsTheEightySevenRegistrationsByKind)
{
    const std::vector<PrimitiveName> &order = registrationOrder();
    ASSERT_EQ(order.size(), 87u);
    std::map<int, int> perKind;
    for (const PrimitiveName &slot : order)
        ++perKind[slot.kind];
    const std::map<int, int> expected = {
        {KIND_GLOBAL, 8}, {KIND_FRAME, 15}, {KIND_WINDOW, 34}, {KIND_HTML, 2},   {KIND_SPLITTER, 3},
        {KIND_GRID, 12},  {KIND_TREE, 2},   {KIND_NOTEBOOK, 3}, {KIND_SIZER, 5}, {KIND_MENUBAR, 3},
    };
    EXPECT_EQ(perKind, expected);
    EXPECT_STREQ(order.front().name, "wxmsg");
    EXPECT_STREQ(order.back().name, "label");
}

TEST(RegistrationTable, EveryImplementedPrimitiveHasItsSlotOnce)
{
    std::vector<std::string> problems;
    const PrimitiveList ordered = orderedPrimitives(&problems);
    EXPECT_TRUE(problems.empty()) << problems.front();
    // The implemented primitives keep the fixed order.
    const std::vector<PrimitiveName> &order = registrationOrder();
    size_t slot = 0;
    for (const PrimitiveEntry &entry : ordered) {
        while (slot < order.size() &&
               !(order[slot].kind == entry.kind && std::strcmp(order[slot].name, entry.name) == 0))
            ++slot;
        ASSERT_LT(slot, order.size()) << entry.name << " out of order";
        EXPECT_NE(entry.function, nullptr) << entry.name;
        ++slot;
    }
}
