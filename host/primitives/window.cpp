// Primitives of this area: window primitives: enable, disable, id, close, hwnd, size, get, set, colours, focus, font, style, cursor, refresh, position, wrap.
#include "registry.h"

namespace tovelwin {

PrimitiveList windowPrimitives()
{
    return {
        // {"name", KIND_..., function},
    };
}

} // namespace tovelwin
