// Primitives of this area: tree view: window treeview and the tree kind.
#include "registry.h"

namespace tovelwin {

PrimitiveList treePrimitives()
{
    return {
        // {"name", KIND_..., function},
    };
}

} // namespace tovelwin
