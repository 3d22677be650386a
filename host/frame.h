// myFrame: the one main frame of the program, and the owner of all event
// handlers that scripts attach to windows.
#ifndef TOVELWIN_FRAME_H
#define TOVELWIN_FRAME_H

#include <memory>
#include <vector>

#include <wx/frame.h>
#include <wx/timer.h>

#include "tovel.h"

// Declared only: the handlers' code (evthandler.cpp) asks the frame for a new
// handler, so the frame's header names the class without including its header.
class myEvtHandler;

class myFrame : public wxFrame {
public:
    myFrame();
    ~myFrame() override;

    // The application's top window when it is a myFrame, otherwise null.
    static myFrame *main();

    // Creates a handler for the window, keeps it and pushes it onto the
    // window's chain of event handlers.
    myEvtHandler *addHandler(api_context ctx, api_function function, wxWindow *window);

    api_context context;         // of the "evth" call that named frameFunction
    api_function frameFunction;  // 0: frame events are not forwarded
    std::vector<std::unique_ptr<myEvtHandler>> handlers;
    wxTimer timer;
    // Parent of the windows that the frame primitive "push" sets aside. A
    // hidden top-level window of its own: a hidden child of the frame would
    // keep the frame's only child from filling it.
    wxFrame *parking;

private:
    void OnSize(wxSizeEvent &event);
    void OnTimer(wxTimerEvent &event);
    void OnPaint(wxPaintEvent &event);
    void OnDropFiles(wxDropFilesEvent &event);
    void OnActivate(wxActivateEvent &event);
    void OnEraseBackground(wxEraseEvent &event);

    api_value handleValue() const;
    // A window with handlers is being destroyed: take the handlers off it.
    void detachHandlers(wxWindow *window);

    int destroyListener_;

    wxDECLARE_EVENT_TABLE();
};

#endif
