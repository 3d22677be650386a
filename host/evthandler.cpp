/*
 * Attaches script functions to window events and turns each event into a script call. windowPush()
 * checks its arguments, has the main frame create and own a myEvtHandler, then binds it through
 * the kDirectKinds table or, for menus and tools, by command identifier. When an event arrives,
 * the matching On method packs its details into engine values and hands them to callScript().
 * Methods that call Skip() let the toolkit and enclosing windows go on processing the event; the
 * others end its processing there. A close handler answers through the shared keepFlag, not
 * through a return value.
 */
#include "evthandler.h"

#include <cstring>
#include <vector>

#include "engine.h"
#include "frame.h"
#include "primitives/tree_ctrl.h"

using namespace tovelwin;

namespace {

api_value flagValue(api_context ctx, bool flag) { return makeInteger(ctx, flag ? 1 : 0); }

// The order is part of what scripts see: the position plus 1 is the mouse code for the first ten
// entries. New events belong after wxEVT_MOTION, where mouseCode() gives 0.
const wxEventTypeTag<wxMouseEvent> *const kMouseEvents[] = {
    &wxEVT_LEFT_DOWN,     &wxEVT_LEFT_UP,      &wxEVT_LEFT_DCLICK, &wxEVT_MIDDLE_DOWN,  &wxEVT_MIDDLE_UP,
    &wxEVT_MIDDLE_DCLICK, &wxEVT_RIGHT_DOWN,   &wxEVT_RIGHT_UP,    &wxEVT_RIGHT_DCLICK, &wxEVT_MOTION,
    &wxEVT_ENTER_WINDOW,  &wxEVT_LEAVE_WINDOW, &wxEVT_MOUSEWHEEL,
};

}  // namespace

int mouseCode(wxEventType type)
{
    // Only the ten coded entries are searched. wxEVT_RIGHT_DOWN, at index 6, gives 7, and
    // wxEVT_MOTION, at index 9, gives 10.
    for (int code = 1; code <= 10; ++code)
        if (type == *kMouseEvents[code - 1])
            return code;
    return 0;
}

myEvtHandler::myEvtHandler(api_context ctx, api_function fn, wxWindow *win)
    : context(ctx), function(fn), window(win)
{
}

myEvtHandler::~myEvtHandler() = default;

namespace {

// The event kinds connected on the window itself, each with the events it
// binds. "push" checks a kind against this same table before it attaches
// anything.
struct DirectKind {
    const char *name;
    // Binds on handler.window with the handler as receiver, so the window must still be set when
    // this is called.
    void (*connect)(myEvtHandler &handler);
};

const DirectKind kDirectKinds[] = {
    {"key", [](myEvtHandler &h) { h.window->Bind(wxEVT_KEY_UP, &myEvtHandler::OnKeyUp, &h); }},
    {"size", [](myEvtHandler &h) { h.window->Bind(wxEVT_SIZE, &myEvtHandler::OnSize, &h); }},
    {"paint", [](myEvtHandler &h) { h.window->Bind(wxEVT_PAINT, &myEvtHandler::OnPaint, &h); }},
    {"combo", [](myEvtHandler &h) { h.window->Bind(wxEVT_COMBOBOX, &myEvtHandler::OnCombo, &h); }},
    {"mouse",
     [](myEvtHandler &h) {
         for (const wxEventTypeTag<wxMouseEvent> *type : kMouseEvents)
             h.window->Bind(*type, &myEvtHandler::OnMouse, &h);
     }},
    // This host's additions. Command events rise through parent windows, so
    // a handler on a panel hears the buttons, tree views, notebooks and text
    // boxes inside it; the values passed name the control itself.
    {"button",
     [](myEvtHandler &h) {
         // Both events share OnPressed(), which tells them apart by event type.
         h.window->Bind(wxEVT_BUTTON, &myEvtHandler::OnPressed, &h);
         h.window->Bind(wxEVT_CHECKBOX, &myEvtHandler::OnPressed, &h);
     }},
    {"tree",
     [](myEvtHandler &h) { h.window->Bind(wxEVT_TREE_SEL_CHANGED, &myEvtHandler::OnTreeSelection, &h); }},
    {"page",
     [](myEvtHandler &h) { h.window->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, &myEvtHandler::OnPageChanged, &h); }},
    {"text", [](myEvtHandler &h) { h.window->Bind(wxEVT_TEXT, &myEvtHandler::OnText, &h); }},
    {"close", [](myEvtHandler &h) { h.window->Bind(wxEVT_CLOSE_WINDOW, &myEvtHandler::OnClose, &h); }},
};

const DirectKind *findDirectKind(const char *kind)
{
    // strcmp() must not be given null, so a null kind counts as unknown.
    if (kind == nullptr)
        return nullptr;
    for (const DirectKind &known : kDirectKinds)
        if (std::strcmp(kind, known.name) == 0)
            return &known;
    return nullptr;
}

}  // namespace

bool myEvtHandler::connectKind(const char *kind)
{
    const DirectKind *direct = findDirectKind(kind);
    if (direct == nullptr)
        return false;
    direct->connect(*this);
    return true;
}

// The binding is limited to this one identifier, so each further identifier needs its own call.
// Toolbar clicks arrive as wxEVT_MENU too, which is why "menu" and "tool" can share it.
void myEvtHandler::connectCommand(int id) { window->Bind(wxEVT_MENU, &myEvtHandler::OnCommand, this, id); }

void myEvtHandler::OnKeyUp(wxKeyEvent &event)
{
    // A function of 0 means that the push named none. There is no Skip() in this method, so the
    // key event counts as handled either way.
    if (function == 0)
        return;
    callScript(context, function,
               {makeInteger(context, event.GetKeyCode()), flagValue(context, event.ControlDown()),
                flagValue(context, event.AltDown()), flagValue(context, event.ShiftDown()),
                wrapWindow(context, window)});
}

void myEvtHandler::OnSize(wxSizeEvent &event)
{
    // Lets the toolkit's own size handling, such as layout, run after this method returns.
    event.Skip();
    if (function == 0)
        return;
    wxWindow *target = dynamic_cast<wxWindow *>(event.GetEventObject());
    // Passes the client area, without borders and decorations, and not the size carried by the
    // event.
    const wxSize size = (target != nullptr ? target : window)->GetClientSize();
    callScript(context, function, {makeInteger(context, size.x), makeInteger(context, size.y)});
}

void myEvtHandler::OnPaint(wxPaintEvent &event)
{
    event.Skip();
    if (function == 0)
        return;
    wxWindow *target = dynamic_cast<wxWindow *>(event.GetEventObject());
    callScript(context, function, {wrapWindow(context, target != nullptr ? target : window)});
}

void myEvtHandler::OnCombo(wxCommandEvent &)
{
    if (function == 0)
        return;
    callScript(context, function, {wrapWindow(context, window)});
}

void myEvtHandler::OnMouse(wxMouseEvent &event)
{
    if (function == 0)
        return;
    callScript(context, function,
               {makeInteger(context, mouseCode(event.GetEventType())), makeInteger(context, event.GetX()),
                makeInteger(context, event.GetY()), flagValue(context, event.ControlDown()),
                flagValue(context, event.AltDown()), flagValue(context, event.ShiftDown()),
                wrapWindow(context, window)});
}

void myEvtHandler::OnCommand(wxCommandEvent &event)
{
    if (function == 0)
        return;
    // The identifier is the one bound by connectCommand(), so one script function can serve
    // several menu items and tell them apart.
    callScript(context, function, {makeInteger(context, event.GetId()), wrapWindow(context, window)});
}

namespace {

// The control an event came from; the handler's window when the event names
// none.
wxWindow *sourceOf(const wxEvent &event, wxWindow *fallback)
{
    wxWindow *source = dynamic_cast<wxWindow *>(event.GetEventObject());
    return source != nullptr ? source : fallback;
}

// Shared by all handlers: requestKeep() sets it while a script runs, and OnClose() reads it once
// that script has returned.
bool keepFlag = false;

}  // namespace

bool keepRequested() { return keepFlag; }
void requestKeep() { keepFlag = true; }

void myEvtHandler::OnPressed(wxCommandEvent &event)
{
    // Set before the script runs, so that handlers on enclosing windows hear the event as well,
    // whatever the script does.
    event.Skip();
    if (function == 0)
        return;
    // A check box passes its new state; a button 0.
    const int state = event.GetEventType() == wxEVT_CHECKBOX && event.IsChecked() ? 1 : 0;
    callScript(context, function,
               {wrapWindow(context, sourceOf(event, window)), makeInteger(context, state)});
}

void myEvtHandler::OnTreeSelection(wxTreeEvent &event)
{
    event.Skip();
    if (function == 0)
        return;
    // The event may come from a control that is not a myTreeCtrl; the cast then gives null and the
    // path stays empty.
    auto *tree = dynamic_cast<myTreeCtrl *>(sourceOf(event, window));
    const wxString path = tree != nullptr ? tree->pathOf(event.GetItem()) : wxString();
    callScript(context, function, {makeString(context, path), wrapWindow(context, tree, KIND_TREE)});
}

void myEvtHandler::OnPageChanged(wxBookCtrlEvent &event)
{
    event.Skip();
    if (function == 0)
        return;
    // The new page index goes first, then the old one, which is -1 (wxNOT_FOUND) when no page was
    // selected before.
    callScript(context, function,
               {makeInteger(context, event.GetSelection()), makeInteger(context, event.GetOldSelection()),
                wrapWindow(context, sourceOf(event, window), KIND_NOTEBOOK)});
}

void myEvtHandler::OnText(wxCommandEvent &event)
{
    event.Skip();
    if (function == 0)
        return;
    wxWindow *source = sourceOf(event, window);
    callScript(context, function, {wrapWindow(context, source), makeString(context, event.GetString())});
}

void myEvtHandler::OnClose(wxCloseEvent &event)
{
    // The script may keep the window open with wxkeep() while it runs, unless
    // the close cannot be refused (the session ends).
    keepFlag = false;
    // The script is called even when the close cannot be refused; the second value, 0 in that
    // case, tells it so.
    if (function != 0)
        callScript(context, function,
                   {wrapWindow(context, window), makeInteger(context, event.CanVeto() ? 1 : 0)});
    // Has to be worked out before the reset below. Clearing the flag both before and after the
    // call keeps a request made at another time from holding this or a later window open.
    const bool keep = keepFlag && event.CanVeto();
    keepFlag = false;
    // Veto() tells whoever asked for the close that it was refused; Skip() passes the event on to
    // the window's default close handling.
    if (keep)
        event.Veto();
    else
        event.Skip();
}

namespace tovelwin {

namespace {

// An argument of a "menu" or "tool" push: an identifier or an array of them.
void readIds(const Args &args, int position, std::vector<int> &ids)
{
    const api_context ctx = args.context();
    // Appends to ids, so several arguments add up: 5 followed by an array of 6 and 7 gives 5, 6,
    // 7.
    if (args.isInteger(position)) {
        ids.push_back(args.integer(position));
        return;
    }
    for (api_value id : readList(ctx, args.value(position)))
        ids.push_back(readInteger(ctx, id));
}

}  // namespace

// Every argument is read and checked before anything is attached: a call
// that fails leaves the window and the frame's handlers as they were.
api_value windowPush(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 3);
    wxWindow *window = args.object<wxWindow>(0, KIND_WINDOW);
    const char *name = args.text(1);
    const char *given = args.text(2);
    // A kind that is not a string becomes empty, matches nothing below and ends in the "unknown
    // event kind" error.
    const char *kind = given != nullptr ? given : "";

    std::vector<int> ids;
    const bool direct = findDirectKind(kind) != nullptr;
    if (!direct) {
        // The identifiers start at position 3, so these kinds need a fourth argument. The direct
        // kinds need only three and ignore further ones.
        if (argc < 4)
            args.inputError();
        if (std::strcmp(kind, "menu") == 0) {
            // "menu" takes identifiers from every remaining argument, while "tool" reads only the
            // one at position 3.
            for (int position = 3; position < argc; ++position)
                readIds(args, position, ids);
        } else if (std::strcmp(kind, "tool") == 0) {
            readIds(args, 3, ids);
        } else {
            args.runtimeError("unknown event kind");
        }
    }

    myFrame *frame = myFrame::main();
    if (frame == nullptr)
        args.runtimeError("no main frame");
    // Without a name the function is 0: the handler is still attached and bound, but it calls no
    // script.
    const api_function function = name != nullptr ? api_get_func(ctx, name) : 0;
    // The frame keeps ownership; the pointer is only borrowed here to bind the events.
    myEvtHandler *handler = frame->addHandler(ctx, function, window);
    if (direct)
        handler->connectKind(kind);
    for (int id : ids)
        handler->connectCommand(id);
    return 0;
}

}  // namespace tovelwin
