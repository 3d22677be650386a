// The window primitive "push", which attaches a myEvtHandler to a window.
#include "registry.h"

#include "evthandler.h"
#include "objects.h"

namespace tovelwin {

PrimitiveList handlerPrimitives()
{
    return {
        {"push", KIND_WINDOW, windowPush},
    };
}

} // namespace tovelwin
