// myEvtHandler: forwards the events of one window to a script function.
//
// The handler is pushed onto the window's chain of event handlers by the
// window primitive "push" and connected, on the window, to the events of one
// event kind. The main frame owns every handler.
#ifndef TOVELWIN_EVTHANDLER_H
#define TOVELWIN_EVTHANDLER_H

#include <wx/bookctrl.h>
#include <wx/event.h>
#include <wx/treebase.h>
#include <wx/window.h>

#include "tovel.h"

class myEvtHandler : public wxEvtHandler {
public:
    myEvtHandler(api_context context, api_function function, wxWindow *window);
    ~myEvtHandler() override;

    // Connect the events of the kinds "key", "size", "paint", "combo" and
    // "mouse", and of this host's additions "button", "tree", "page", "text"
    // and "close"; false for any other kind.
    bool connectKind(const char *kind);
    // Connect a menu or tool command identifier.
    void connectCommand(int id);

    api_context context;
    api_function function;
    wxWindow *window;  // not owned; null once the window has been destroyed

    void OnKeyUp(wxKeyEvent &event);
    void OnSize(wxSizeEvent &event);
    void OnPaint(wxPaintEvent &event);
    void OnCombo(wxCommandEvent &event);
    void OnMouse(wxMouseEvent &event);
    void OnCommand(wxCommandEvent &event);
    // This host's additions.
    void OnPressed(wxCommandEvent &event);
    void OnTreeSelection(wxTreeEvent &event);
    void OnPageChanged(wxBookCtrlEvent &event);
    void OnText(wxCommandEvent &event);
    void OnClose(wxCloseEvent &event);
};

// True while a "close" handler runs and has asked to keep its window open
// (global primitive "wxkeep").
bool keepRequested();
void requestKeep();

// The mouse code that "mouse" handlers pass for an event type: 1 to 10, or
// 0 for entering, leaving and the wheel.
int mouseCode(wxEventType type);

namespace tovelwin {

// Window primitive "push": push(window, function name, kind, ids...).
api_value windowPush(api_context ctx, int argc, const api_value *argv);

}  // namespace tovelwin

#endif
