// The program's icons, compiled into the executable.
#ifndef TOVELWIN_ICONS_H
#define TOVELWIN_ICONS_H

#include <wx/iconbndl.h>

namespace tovelwin {

// The 32 x 32 and 16 x 16 images of the frame icon.
wxIconBundle programIcons();

}  // namespace tovelwin

#endif
