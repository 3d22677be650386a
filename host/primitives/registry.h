// The registration of all primitives with the script engine.
//
// The fixed order of the 87 registrations (name and kind) is written once, in
// registration_order.cpp. The implementations come from one list per area,
// each defined in that area's own source file; registerPrimitives walks the
// fixed order and registers every entry that some area implements. An area
// adds a primitive by adding one line to its own list, so areas built in
// parallel never touch the same lines.
#ifndef TOVELWIN_PRIMITIVES_REGISTRY_H
#define TOVELWIN_PRIMITIVES_REGISTRY_H

#include <string>
#include <vector>

#include "tovel.h"

namespace tovelwin {

struct PrimitiveName {
    const char *name;
    int kind;
};

struct PrimitiveEntry {
    const char *name;
    int kind;
    api_primitive function;
};

using PrimitiveList = std::vector<PrimitiveEntry>;

// The 87 registrations, in order.
const std::vector<PrimitiveName> &registrationOrder();

// One list per area (each in its own file under host/primitives/ or host/).
PrimitiveList globalPrimitives();    // global.cpp: wxmsg ... wxsplit
PrimitiveList framePrimitives();     // frame_primitives.cpp: timer ... evth (not the bars)
PrimitiveList barPrimitives();       // bars.cpp: menubar, toolbar, statusbar; check, enable, label
PrimitiveList handlerPrimitives();   // handlers.cpp: window push
PrimitiveList windowPrimitives();    // window.cpp: enable, disable, id, size, get, set, ...
PrimitiveList controlPrimitives();   // controls.cpp: button, checkbox, combobox, panel, ...
PrimitiveList sizerPrimitives();     // sizers.cpp: window sizer; the sizer kind
PrimitiveList gridPrimitives();      // grid.cpp: window grid; the grid kind
PrimitiveList treePrimitives();      // tree.cpp: window treeview; the tree kind
PrimitiveList containerPrimitives(); // containers.cpp: splitter, notebook, html

// The implemented primitives in registration order. Problems (an area entry
// whose name and kind are not in the order, or a duplicate) are appended to
// `problems` when it is given.
PrimitiveList orderedPrimitives(std::vector<std::string> *problems = nullptr);

// Registers orderedPrimitives() with api_add_primitive.
void registerPrimitives();

} // namespace tovelwin

#endif
