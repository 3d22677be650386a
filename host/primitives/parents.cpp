#include "parents.h"

#include <wx/notebook.h>
#include <wx/statbox.h>

namespace tovelwin {

const char *const kNoChildrenText = "window cannot hold controls";

bool canHoldChildren(const wxWindow *window)
{
    // A notebook's children are its pages, made by "add". On GTK any other
    // child stays attached to the notebook's native widget without being in
    // it, and destroying the notebook then aborts inside the toolkit.
    if (dynamic_cast<const wxNotebook *>(window) != nullptr)
        return false;
#ifdef __WXGTK__
    if (window->IsOfStandardClass())
        return dynamic_cast<const wxStaticBox *>(window) != nullptr;
#endif
    return window != nullptr;
}

wxWindow *parentArgument(const Args &args, int i)
{
    wxWindow *parent = args.object<wxWindow>(i, KIND_WINDOW);
    if (!canHoldChildren(parent))
        args.runtimeError(kNoChildrenText);
    return parent;
}

}  // namespace tovelwin
