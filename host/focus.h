// Keyboard focus around modal dialogs and at start-up.
//
// Under GTK a modal dialog hands the focus back to its parent's top-level
// window but not to the control that had it, and a frame shown by the
// program has no focused control at all: keys (accelerators, access
// letters, Tab) then reach nothing until the person clicks inside it.
#ifndef TOVELWIN_FOCUS_H
#define TOVELWIN_FOCUS_H

#include <type_traits>  // wx/meta/convertible.h uses it without including it

#include <wx/window.h>
#include <wx/weakref.h>

namespace tovelwin {

// Gives the top-level window the keyboard focus: raised, and the control
// that had the focus in it (or its first control that takes the focus)
// focused.
void focusTopLevel(wxWindow *topLevel, wxWindow *previous = nullptr);

// Remembers the focused control when made; when it goes (after a dialog
// closed) the main frame gets the focus back, on that control while it lives.
class FocusKeeper {
public:
    FocusKeeper();
    ~FocusKeeper();
    FocusKeeper(const FocusKeeper &) = delete;
    FocusKeeper &operator=(const FocusKeeper &) = delete;

private:
    wxWeakRef<wxWindow> previous_;
};

}  // namespace tovelwin

#endif
