#include "focus.h"

#include <wx/toplevel.h>

#include "frame.h"

namespace tovelwin {

namespace {

bool isInside(const wxWindow *window, const wxWindow *topLevel)
{
    for (const wxWindow *at = window; at != nullptr; at = at->GetParent())
        if (at == topLevel)
            return true;
    return false;
}

// The first shown, enabled control that takes the keyboard focus; a
// container (a panel) only when nothing inside it does.
wxWindow *firstFocusable(wxWindow *parent)
{
    for (wxWindow *child : parent->GetChildren()) {
        if (child->IsTopLevel() || !child->IsShownOnScreen() || !child->IsEnabled())
            continue;
        if (wxWindow *inner = firstFocusable(child))
            return inner;
        if (child->CanAcceptFocus())
            return child;
    }
    return nullptr;
}

}  // namespace

void focusTopLevel(wxWindow *topLevel, wxWindow *previous)
{
    if (topLevel == nullptr || !topLevel->IsShown())
        return;
    topLevel->Raise();
    if (previous != nullptr && isInside(previous, topLevel) && previous->IsShownOnScreen() &&
        previous->IsEnabled()) {
        previous->SetFocus();
        return;
    }
    // A focus on a window that is not on the screen (a panel of a notebook
    // page that is not shown) takes no keys: GTK complains and drops them.
    const wxWindow *focused = wxWindow::FindFocus();
    if (focused != nullptr && isInside(focused, topLevel) && focused->IsShownOnScreen())
        return;
    if (wxWindow *first = firstFocusable(topLevel))
        first->SetFocus();
    else
        topLevel->SetFocus();
}

FocusKeeper::FocusKeeper() : previous_(wxWindow::FindFocus()) {}

FocusKeeper::~FocusKeeper()
{
    // The main loop may not be running (tests, a box at the top level): a
    // frame that is not shown keeps what it has.
    focusTopLevel(myFrame::main(), previous_.get());
}

}  // namespace tovelwin
