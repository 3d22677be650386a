// Menu bar, tool bar and status bar of the main frame.
#include "registry.h"

namespace tovelwin {

PrimitiveList barPrimitives()
{
    return {};
}

} // namespace tovelwin
