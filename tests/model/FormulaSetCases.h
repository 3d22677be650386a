#pragma once
// Runs a test's body with a formula set chosen by its `_physics` number, as
// the driver chooses it, for tables of cases that cover several sets.
#include <gtest/gtest.h>

#include "driver/FormulaSetChoice.h"

template <class Body> void withFormulaSetNumbered(int physics, Body &&body)
{
    const bool known = withFormulaSet(physics, [&](auto set) {
        body(set);
        return true;
    });
    EXPECT_TRUE(known) << "no formula set " << physics;
}
