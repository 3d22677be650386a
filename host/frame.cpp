/*
 * Runs the main window: it reports its own events to one script function, frameFunction, and owns
 * the handlers that other windows use. The first value of each report names the event, such as
 * "size" or "timer", and the rest depend on it. Handlers enter through addHandler() and are
 * unhooked either by detachHandlers(), when LiveObjects announces that a window is being
 * destroyed, or by the destructor. In both cases a handler leaves its window's chain before it is
 * freed.
 */
#include "frame.h"

#include <wx/app.h>
#include <wx/dcclient.h>

#include "engine.h"
#include "evthandler.h"
#include "objects.h"
#include "settings.h"
#include "streamed_job.h"
#include "text.h"

using namespace tovelwin;

namespace {

// A hidden top-level window never keeps the program running.
class ParkingWindow : public wxFrame {
public:
    explicit ParkingWindow(wxWindow *owner)
        : wxFrame(owner, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxFRAME_NO_TASKBAR,
                  wxString::FromUTF8("parking"))
    {
    }
    bool ShouldPreventAppExit() const override { return false; }
};

}  // namespace

wxBEGIN_EVENT_TABLE(myFrame, wxFrame) EVT_SIZE(myFrame::OnSize) EVT_TIMER(wxID_ANY, myFrame::OnTimer)
    EVT_PAINT(myFrame::OnPaint) EVT_DROP_FILES(myFrame::OnDropFiles) EVT_ACTIVATE(myFrame::OnActivate)
        EVT_ERASE_BACKGROUND(myFrame::OnEraseBackground) wxEND_EVENT_TABLE()

            myFrame::myFrame()
    : wxFrame(nullptr, wxID_ANY, wxString::FromUTF8(kInitialTitle), wxDefaultPosition, wxDefaultSize,
              wxDEFAULT_FRAME_STYLE, wxString::FromUTF8("frame")),
      context(0),
      frameFunction(0),
      timer(this, wxNewId()),
      parking(nullptr)
{
    parking = new ParkingWindow(this);
    parking->Hide();
    // Under GTK this installs a file drop target that sends the frame
    // wxEVT_DROP_FILES, as the shell's file drops do elsewhere.
    DragAcceptFiles(true);
    // The listener captures this frame, so the destructor has to remove it by this identifier
    // before the frame is gone.
    destroyListener_ =
        LiveObjects::instance().addDestroyListener([this](wxWindow *window) { detachHandlers(window); });
}

myFrame::~myFrame()
{
    // Comes first so that the script's "exit" code still finds the handlers, the parking window
    // and the timer in place.
    if (context != 0 && frameFunction != 0)
        callScript(context, frameFunction, {makeString(context, wxString::FromUTF8("exit"))});
    // Programs still running carry on, but their script is going away.
    StreamedJob::detachAll();

    for (const auto &handler : handlers)
        if (handler->window != nullptr) {
            // The window's chain holds a plain pointer to the handler, which would dangle once
            // handlers is cleared below.
            handler->window->RemoveEventHandler(handler.get());
            handler->window = nullptr;
        }
    // Removed before the handlers and the parking window go, so that destroying windows from here
    // on no longer calls back into this frame.
    LiveObjects::instance().removeDestroyListener(destroyListener_);
    handlers.clear();

    delete parking;
    parking = nullptr;
    timer.Stop();
}

myFrame *myFrame::main()
{
    // Null when there is no application object or when its top window is not a myFrame, so callers
    // have to check.
    return wxTheApp != nullptr ? dynamic_cast<myFrame *>(wxTheApp->GetTopWindow()) : nullptr;
}

myEvtHandler *myFrame::addHandler(api_context ctx, api_function function, wxWindow *window)
{
    // Held by unique_ptr so that the handler's address stays the same when the vector grows; the
    // window's chain and the caller keep that address.
    handlers.push_back(std::make_unique<myEvtHandler>(ctx, function, window));
    myEvtHandler *handler = handlers.back().get();
    // A pushed handler goes to the front of the chain, so the newest one sees events first.
    window->PushEventHandler(handler);
    return handler;
}

void myFrame::detachHandlers(wxWindow *window)
{
    // Goes through the whole list, since one window may have been pushed several handlers. Setting
    // window to null keeps the destructor from removing them a second time; the handler objects
    // stay until the frame goes.
    for (const auto &handler : handlers)
        if (handler->window == window) {
            window->RemoveEventHandler(handler.get());
            handler->window = nullptr;
        }
}

api_value myFrame::handleValue() const { return wrapHandle(context, reinterpret_cast<void *>(GetHandle())); }

void myFrame::OnSize(wxSizeEvent &event)
{
    event.Skip();
    if (frameFunction == 0)
        return;
    // The whole frame with its decorations, unlike myEvtHandler::OnSize(), which passes the client
    // size.
    const wxSize size = GetSize();
    callScript(context, frameFunction,
               {makeString(context, wxString::FromUTF8("size")), makeInteger(context, size.x),
                makeInteger(context, size.y)});
}

void myFrame::OnTimer(wxTimerEvent &)
{
    if (frameFunction == 0)
        return;
    callScript(context, frameFunction,
               {makeString(context, wxString::FromUTF8("timer")), makeInteger(context, timer.GetInterval())});
}

void myFrame::OnPaint(wxPaintEvent &event)
{
    event.Skip();
    if (frameFunction == 0)
        return;
    // wxWidgets expects a wxPaintDC to be created inside a paint handler. This one lives until the
    // script call has returned.
    wxPaintDC dc(this);
    callScript(context, frameFunction, {makeString(context, wxString::FromUTF8("paint")), handleValue()});
}

void myFrame::OnDropFiles(wxDropFilesEvent &event)
{
    event.Skip();
    if (frameFunction == 0)
        return;
    const int count = event.GetNumberOfFiles();
    // Only the first path is passed, along with the full count: dropping three files gives the
    // first path and 3. With no files the path is empty.
    const wxString first = count > 0 ? event.GetFiles()[0] : wxString();
    callScript(context, frameFunction,
               {makeString(context, wxString::FromUTF8("dropfile")), makeString(context, first),
                makeInteger(context, count)});
}

void myFrame::OnActivate(wxActivateEvent &event)
{
    event.Skip();
    if (frameFunction == 0)
        return;
    // The last value is 1 when the frame becomes active and 0 when it stops being active.
    callScript(context, frameFunction,
               {makeString(context, wxString::FromUTF8("activate")), handleValue(),
                makeInteger(context, event.GetActive() ? 1 : 0)});
}

void myFrame::OnEraseBackground(wxEraseEvent &event)
{
    // Leaves the erasing itself to the default handling, which runs after the script.
    event.Skip();
    if (frameFunction == 0)
        return;
    callScript(context, frameFunction, {makeString(context, wxString::FromUTF8("erase")), handleValue()});
}
