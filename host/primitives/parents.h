// Parent windows of the controls that scripts create.
#ifndef TOVELWIN_PRIMITIVES_PARENTS_H
#define TOVELWIN_PRIMITIVES_PARENTS_H

#include <wx/window.h>

#include "engine.h"

namespace tovelwin {

extern const char *const kNoChildrenText;  // "window cannot hold controls"

// Whether child windows can be created inside the window. On GTK the native
// controls (a button, a slider, a text box...) have no client area to put a
// child in: the toolkit asserts and then crashes. A static box takes
// children in its own way; a notebook takes only the pages that "add" makes.
bool canHoldChildren(const wxWindow *window);

// argv[i] unwrapped as a window that a new control can be created in; a
// window that cannot hold one is the script error kNoChildrenText.
wxWindow *parentArgument(const Args &args, int i = 0);

}  // namespace tovelwin

#endif
