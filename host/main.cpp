// Program entry of tovelwin.
#include <wx/app.h>

#include "app.h"
#include "primitives/registry.h"

namespace {

// Every primitive is known to the engine before any script is parsed.
[[maybe_unused]] const bool primitivesRegistered = (tovelwin::registerPrimitives(), true);

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(myApp);

int main(int argc, char **argv)
{
    // Script paths are bytes: keep them as given, before the toolkit converts
    // the command line.
    tovelwin::setRawArguments(argc, argv);
    return wxEntry(argc, argv);
}
