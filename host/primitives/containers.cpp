// Primitives of this area: splitter, notebook and HTML view: their creators and kinds.
#include "registry.h"

namespace tovelwin {

PrimitiveList containerPrimitives()
{
    return {
        // {"name", KIND_..., function},
    };
}

} // namespace tovelwin
