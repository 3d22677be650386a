#pragma once
// The one place where site.par's `_physics` number becomes a formula set: the
// sets of CANOPIA_FORMULA_SETS in their order, 0 first. The driver picks the
// set once and runs the code compiled for it; nothing below the driver sees
// the number.
#include <type_traits>

#include "physics/FormulaSets.h"

template <class... Sets> struct FormulaSetList {
};

#define CANOPIA_LIST_ENTRY(Set) Set,
// The registered sets, closed by void.
using RegisteredFormulaSets = FormulaSetList<CANOPIA_FORMULA_SETS(CANOPIA_LIST_ENTRY) void>;
#undef CANOPIA_LIST_ENTRY

template <class... Sets> constexpr int formulaSetCount(FormulaSetList<Sets...>)
{
    return static_cast<int>(sizeof...(Sets)) - 1;
}

// How many `_physics` values there are: 0 to kFormulaSetCount - 1.
inline constexpr int kFormulaSetCount = formulaSetCount(RegisteredFormulaSets{});

template <class Visit, class First, class... Rest>
bool visitFormulaSet(int number, Visit &visit, FormulaSetList<First, Rest...>)
{
    if constexpr (std::is_void_v<First>) {
        return false;  // not a registered number (site.par's check refuses it first)
    } else {
        if (number == 0)
            return visit(First{});
        return visitFormulaSet(number - 1, visit, FormulaSetList<Rest...>{});
    }
}

// Calls visit with the set numbered `physics` (an object of its type) and
// returns what it returns; false for a number no set has.
template <class Visit> bool withFormulaSet(int physics, Visit &&visit)
{
    return visitFormulaSet(physics, visit, RegisteredFormulaSets{});
}
