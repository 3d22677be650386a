// Frame primitives: the timer, the standard choosers, title, icon, size
// state, setting windows aside and back, repainting, the frame function.
#include "registry.h"

namespace tovelwin {

PrimitiveList framePrimitives()
{
    return {};
}

} // namespace tovelwin
