// Harness for GUI tests: a real wx application under Xvfb, the script engine
// with every primitive registered, and a fixture that runs Tovel snippets and
// records what they pass to the test primitives "capture" and "capturelist".
//
// A test executable links tovelwin_gui_testing, which provides main(): it
// starts the toolkit without its event loop, sends the toolkit's log to
// standard error and turns toolkit assertions into test failures.
#ifndef TOVELWIN_TESTS_GUI_TEST_H
#define TOVELWIN_TESTS_GUI_TEST_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/event.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include "frame.h"
#include "tovel.h"

namespace tovelwin::testing {

// A script value as recorded by "capture".
struct Captured {
    enum class Type { Other, Integer, String, User };
    Type type = Type::Other;
    int64_t integer = 0;
    std::string text;
    int kind = -1;
    void *pointer = nullptr;
};

// One call of capture(name, values...) or capturelist(name, array).
using Call = std::vector<Captured>;

class GuiTest : public ::testing::Test {
protected:
    // Each test gets a fresh main frame, set as the application's top window.
    void SetUp() override;
    // Deletes the frame (its "exit" call reaches the script) and then the
    // modules, as the program does at its end.
    void TearDown() override;

    // Runs the snippet as a new module (parse, then the top level). False
    // with error() set when the engine reports an error.
    bool run(const std::string &source);
    const std::string &error() const { return error_; }
    // Calls a global function of the last module run, as an event handler
    // would. False when there is no such function or it raised an error.
    bool call(const std::string &function);

    myFrame *frame() const { return frame_; }
    // Makes a window that the test built reachable from scripts as
    // testwindow(name) (a KIND_WINDOW value) or testwindow(name, kind).
    static void expose(const std::string &name, wxWindow *window);
    // Deletes the main frame now (as closing it does).
    void destroyFrame();

    // The calls recorded under a name, oldest first.
    const std::vector<Call> &calls(const std::string &name) const;
    // The last call recorded under a name; a test failure when there is none.
    Call last(const std::string &name) const;
    void clearCalls();

    // Synthetic events: delivered through the window's handler chain
    // (ProcessWindowEvent), as the toolkit delivers real ones.
    static bool send(wxWindow *window, wxEvent &event);
    static bool sendCommand(wxWindow *window, wxEventType type, int id);
    static bool sendMouse(wxWindow *window, wxEventType type, int x, int y, bool control = false,
                          bool alt = false, bool shift = false);
    static bool sendKeyUp(wxWindow *window, int keyCode, bool control = false, bool alt = false,
                          bool shift = false);
    static bool sendSize(wxWindow *window);
    // Handles pending events and idle processing (pending deletions).
    static void flush();

private:
    wxWeakRef<myFrame> frame_;
    std::vector<api_module> modules_;
    std::vector<std::string> files_;
    std::string error_;
};

// Shorthands for checking captured values.
::testing::AssertionResult isInteger(const Captured &value, int64_t expected);
::testing::AssertionResult isString(const Captured &value, const std::string &expected);

// main() of a GUI test program (gui_main.cpp).
int runGuiTests(int argc, char **argv);

}  // namespace tovelwin::testing

#endif
