// Primitives of this area: control creators: button, bitmap, pixmap, checkbox, combobox, panel, radiobox, slider, statictext, textbox.
#include "registry.h"

namespace tovelwin {

PrimitiveList controlPrimitives()
{
    return {
        // {"name", KIND_..., function},
    };
}

} // namespace tovelwin
