// The registration of all primitives with the script engine.
//
// registry.cpp holds one table of the 87 registrations, in the order they
// are made: the name scripts use, the kind of object it belongs to (0 for
// a global function) and the function that implements it. That order is
// fixed; scripts and tests rely on it.
//
// A new primitive takes three steps: write its function in its area's file
// (global.cpp, window.cpp, grid.cpp, ...), declare it in primitives.h under
// that area, and add its line to the table at its place in the order.
#ifndef TOVELWIN_PRIMITIVES_REGISTRY_H
#define TOVELWIN_PRIMITIVES_REGISTRY_H

#include <vector>

#include "tovel.h"

namespace tovelwin {

struct PrimitiveEntry {
    const char *name;
    int kind;
    api_primitive function;
};

// The 87 registrations, in order.
const std::vector<PrimitiveEntry> &registrationTable();

// This host's additions (dialogs with the program's caption, streamed
// programs, the gauge), registered after the 87 so that those keep their
// places.
const std::vector<PrimitiveEntry> &additionsTable();

// Registers every entry of registrationTable(), then of additionsTable(),
// with api_add_primitive, in order.
void registerPrimitives();

}  // namespace tovelwin

#endif
