// Moving a window to another parent (the frame primitives "push" and "pop").
//
// Which windows may move: any window but top-level ones (the main frame, its
// parking window) and the bars that the frame lays out itself (menu bar,
// tool bar, status bar); those stay where they are. When a window leaves its parent,
// everything that kept a place for it there forgets it first: the sizer that
// holds it detaches it, a notebook removes the page (without destroying it),
// a split splitter unsplits, leaving its other pane. Otherwise the old parent
// would go on laying out, showing or, at its destruction, deleting a window
// that now belongs elsewhere.
#ifndef TOVELWIN_WINDOW_MOVES_H
#define TOVELWIN_WINDOW_MOVES_H

#include <wx/frame.h>
#include <wx/window.h>

namespace tovelwin {

bool canMove(const wxWindow *window, const wxFrame *frame);

// Makes newParent the window's parent, its old place forgotten.
void moveWindow(wxWindow *window, wxWindow *newParent);

}  // namespace tovelwin

#endif
