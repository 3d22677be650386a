/*
 * Runs script snippets against real windows and keeps what they pass back, so that C++ code can
 * check it. The primitives have to be registered before the first snippet runs. A snippet is
 * written to a file, parsed and executed; its capture calls are converted and stored under a name
 * in a map, from which the fixture reads them. That map and the one of exposed windows belong to
 * the process, not to a fixture object, because primitives are plain functions, so each test
 * clears them at both ends. Synthetic events go straight to a window's handlers, and flush()
 * stands in for the event loop that is not running.
 */
#include "gui_test.h"

#include <cstdio>
#include <fstream>

#include <wx/app.h>

#include "objects.h"

namespace tovelwin::testing {

namespace {

std::map<std::string, std::vector<Call>> &recorded()
{
    static std::map<std::string, std::vector<Call>> calls;
    return calls;
}

// Integers and strings are copied. Another value with a type number of 0 or more is kept as kind
// and pointer, so it refers to the live object. What remains stays Other with kind -1.
Captured capture(api_context ctx, api_value value)
{
    Captured result;
    if (api_is_integer(value)) {
        result.type = Captured::Type::Integer;
        result.integer = api_get_integer(ctx, value);
    } else if (api_is_string(value)) {
        result.type = Captured::Type::String;
        result.text = api_get_string(ctx, value);
    } else if (api_get_type(value) >= 0) {
        result.type = Captured::Type::User;
        result.kind = api_get_type(value);
        result.pointer = api_get_ptr(ctx, value);
    }
    return result;
}

std::string nameOf(api_context ctx, int argc, const api_value *argv)
{
    if (argc < 1 || !api_is_string(argv[0]))
        api_input_error(ctx);
    return api_get_string(ctx, argv[0]);
}

// capture(name, values...): records the values as one call.
api_value capturePrimitive(api_context ctx, int argc, const api_value *argv)
{
    const std::string name = nameOf(ctx, argc, argv);
    Call call;
    // Argument 0 is the name, so the values start at 1 but are stored from 0: capture("b", x, y)
    // gives a call with x at 0 and y at 1. A name alone records an empty call, which still counts.
    for (int i = 1; i < argc; ++i)
        call.push_back(capture(ctx, argv[i]));
    recorded()[name].push_back(call);
    return 0;
}

// capturelist(name, array): records the array's elements, index 0 .. size-1.
api_value captureListPrimitive(api_context ctx, int argc, const api_value *argv)
{
    const std::string name = nameOf(ctx, argc, argv);
    if (argc < 2)
        api_input_error(ctx);
    Call call;
    const int size = api_get_array_size(ctx, argv[1]);
    for (int i = 0; i < size; ++i)
        call.push_back(capture(ctx, api_get_array_object2(ctx, argv[1], i)));
    recorded()[name].push_back(call);
    return 0;
}

// Windows by script name. The map owns none of them, so a name must not be used after its window
// is destroyed.
std::map<std::string, wxWindow *> &exposed()
{
    static std::map<std::string, wxWindow *> windows;
    return windows;
}

// testwindow(name [, kind]): a window that the test exposed, as a window
// value or as a value of the given kind (a grid as 22364, ...).
api_value testWindowPrimitive(api_context ctx, int argc, const api_value *argv)
{
    const std::string name = nameOf(ctx, argc, argv);
    const int kind = argc >= 2 ? static_cast<int>(api_get_integer(ctx, argv[1])) : KIND_WINDOW;
    auto found = exposed().find(name);
    // An unknown name gives the script the value 0 instead of an error.
    return found == exposed().end() ? 0 : wrapWindow(ctx, found->second, kind);
}

// Counts over all tests of the process, so no two snippets share a file name.
int snippetCount = 0;
// Context of the last snippet that began to run, or 0 when there is none; call() depends on it.
api_context lastContext = 0;

// Called at the start of every snippet: keeps the module's context.
api_value contextPrimitive(api_context ctx, int, const api_value *)
{
    lastContext = ctx;
    return 0;
}

}  // namespace

void registerTestPrimitives()
{
    api_add_primitive("capture", API_KIND_GLOBAL, capturePrimitive);
    api_add_primitive("capturelist", API_KIND_GLOBAL, captureListPrimitive);
    api_add_primitive("testwindow", API_KIND_GLOBAL, testWindowPrimitive);
    api_add_primitive("__harness_context", API_KIND_GLOBAL, contextPrimitive);
}

void GuiTest::expose(const std::string &name, wxWindow *window) { exposed()[name] = window; }

void GuiTest::SetUp()
{
    recorded().clear();
    exposed().clear();
    // The fixture holds only a weak reference, so a frame that closes during the test is not
    // deleted a second time.
    frame_ = new myFrame;
    wxTheApp->SetTopWindow(frame_);
}

void GuiTest::TearDown()
{
    destroyFrame();
    for (api_module module : modules_)
        api_delete_module(module);
    modules_.clear();
    for (const std::string &file : files_)
        std::remove(file.c_str());
    files_.clear();
    flush();
    // Cleared last, since script code run while the frame is deleted may still have recorded
    // calls.
    recorded().clear();
    exposed().clear();
}

void GuiTest::destroyFrame()
{
    // Null when the frame has already been closed, which makes a second call harmless.
    if (frame_ != nullptr) {
        myFrame *frame = frame_;
        // The application must not keep a pointer to the frame beyond the delete. Deleting it
        // directly, and not through the pending list, means it is gone on return; the weak
        // reference resets itself.
        if (wxTheApp->GetTopWindow() == frame)
            wxTheApp->SetTopWindow(nullptr);
        delete frame;
    }
}

bool GuiTest::run(const std::string &source)
{
    const std::string path =
        ::testing::TempDir() + "tovelwin_snippet_" + std::to_string(++snippetCount) + ".tvl";
    {
        // The inner block closes the stream, so the text is on disk before the parser opens the
        // file.
        std::ofstream out(path, std::ios::binary);
        // Same line, so that line numbers in messages stay the snippet's own.
        out << "__harness_context() " << source;
    }
    // Noted before parsing, so TearDown removes the file of a failed snippet too.
    files_.push_back(path);
    char message[256] = "";
    error_.clear();
    // Without this, call() after a failed parse would reach into the previous snippet's module.
    lastContext = 0;
    const api_module module = api_parse_file(path.c_str(), message);
    if (module == 0) {
        error_ = message;
        return false;
    }
    // Stored before execution, so a module whose top level fails is still deleted in TearDown.
    modules_.push_back(module);
    if (api_exec_module(module, message) <= 0) {
        error_ = message;
        return false;
    }
    return true;
}

bool GuiTest::call(const std::string &function)
{
    if (lastContext == 0)
        return false;
    const api_function handle = api_get_func(lastContext, function.c_str());
    return handle != 0 && api_call_func(lastContext, handle, 0, nullptr) != 0;
}

// Looking up an unknown name adds an empty list, so the result is an empty vector and not an
// error. The reference points into the shared map and is good only until the calls are cleared.
const std::vector<Call> &GuiTest::calls(const std::string &name) const { return recorded()[name]; }

// Returns a copy, which outlives clearCalls().
Call GuiTest::last(const std::string &name) const
{
    const std::vector<Call> &all = calls(name);
    if (all.empty()) {
        ADD_FAILURE() << "nothing was captured under \"" << name << "\"";
        return Call();
    }
    return all.back();
}

void GuiTest::clearCalls() { recorded().clear(); }

bool GuiTest::send(wxWindow *window, wxEvent &event)
{
    // An event that already names its source keeps it.
    if (event.GetEventObject() == nullptr)
        event.SetEventObject(window);
    return window->ProcessWindowEvent(event);
}

bool GuiTest::sendCommand(wxWindow *window, wxEventType type, int id)
{
    wxCommandEvent event(type, id);
    return send(window, event);
}

bool GuiTest::sendMouse(wxWindow *window, wxEventType type, int x, int y, bool control, bool alt, bool shift)
{
    wxMouseEvent event(type);
    event.m_x = x;
    event.m_y = y;
    event.SetControlDown(control);
    event.SetAltDown(alt);
    event.SetShiftDown(shift);
    return send(window, event);
}

bool GuiTest::sendKeyUp(wxWindow *window, int keyCode, bool control, bool alt, bool shift)
{
    wxKeyEvent event(wxEVT_KEY_UP);
    event.m_keyCode = keyCode;
    event.SetControlDown(control);
    event.SetAltDown(alt);
    event.SetShiftDown(shift);
    return send(window, event);
}

// Reports the window's present size to its handlers without resizing it.
bool GuiTest::sendSize(wxWindow *window)
{
    wxSizeEvent event(window->GetSize(), window->GetId());
    return send(window, event);
}

void GuiTest::flush()
{
    // Several rounds, because handling one event can queue another or schedule a deletion that
    // only the next round sees.
    for (int round = 0; round < 3; ++round) {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
    }
}

::testing::AssertionResult isInteger(const Captured &value, int64_t expected)
{
    // The type comes first: the integer field is 0 by default, so a string would otherwise pass as
    // an expected 0.
    if (value.type != Captured::Type::Integer)
        return ::testing::AssertionFailure() << "not an integer (expected " << expected << ")";
    if (value.integer != expected)
        return ::testing::AssertionFailure() << value.integer << " is not " << expected;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult isString(const Captured &value, const std::string &expected)
{
    // For the same reason, as the text of a value that is no string is empty.
    if (value.type != Captured::Type::String)
        return ::testing::AssertionFailure() << "not a string (expected \"" << expected << "\")";
    if (value.text != expected)
        return ::testing::AssertionFailure() << "\"" << value.text << "\" is not \"" << expected << "\"";
    return ::testing::AssertionSuccess();
}

}  // namespace tovelwin::testing
