// Primitives of this area: sizers: window sizer and the sizer kind.
#include "registry.h"

namespace tovelwin {

PrimitiveList sizerPrimitives()
{
    return {
        // {"name", KIND_..., function},
    };
}

} // namespace tovelwin
