// Primitives of this area: grid: window grid and the grid kind.
#include "registry.h"

namespace tovelwin {

PrimitiveList gridPrimitives()
{
    return {
        // {"name", KIND_..., function},
    };
}

} // namespace tovelwin
