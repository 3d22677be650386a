/*
 * Wraps each compiled-in XPM array in a wxIcon and returns both in one bundle.
 */
#include "icons.h"

#include <wx/icon.h>

#include "icons/tovel16.xpm"
#include "icons/tovel32.xpm"

namespace tovelwin {

wxIconBundle programIcons()
{
    wxIconBundle bundle;
    bundle.AddIcon(wxIcon(tovel32_xpm));
    bundle.AddIcon(wxIcon(tovel16_xpm));
    return bundle;
}

}  // namespace tovelwin
