// Window handlers attached with the window primitive "push".
#include "gui_test.h"

#include <wx/app.h>
#include <wx/panel.h>
#include <wx/utils.h>

#include "evthandler.h"
#include "objects.h"

using namespace tovelwin;
using namespace tovelwin::testing;

namespace {

// Gives each test a plain panel inside the frame, known to scripts as "panel", so events can be
// sent to a child as well as to the frame.
class Handlers : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        panel = new wxPanel(frame(), wxID_ANY, wxDefaultPosition, wxSize(120, 80));
        expose("panel", panel);
    }
    // Owned by the frame as its parent. A test that deletes the panel itself also resets this
    // pointer.
    wxPanel *panel = nullptr;
};

TEST_F(Handlers, MenuConnectsEveryIdentifierToolOnlyTheFirstArgument)
{
    // Both pushes get the same identifiers. "menu" opens the nested table and connects 11 to 14,
    // whereas "tool" connects 11 and ignores the rest.
    ASSERT_TRUE(run(R"(
        function onMenu(id, window) capture("menu", id, window) end
        function onTool(id, window) capture("tool", id, window) end
        wxcast(wxframe()):push("onMenu", "menu", 11, {12, 13}, 14)
        testwindow("panel"):push("onTool", "tool", 11, {12, 13}, 14)
    )")) << error();
    // Identifier 15 was never pushed, so five events must produce four calls.
    for (int id : {11, 12, 13, 14, 15})
        sendCommand(frame(), wxEVT_MENU, id);
    ASSERT_EQ(calls("menu").size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(isInteger(calls("menu")[i][0], 11 + i));
        EXPECT_EQ(calls("menu")[i][1].kind, KIND_WINDOW);
        EXPECT_EQ(calls("menu")[i][1].pointer, frame());
    }
    // Command events with no handler on the panel climb to its parent, so 12 to 14 can still reach
    // onMenu on the frame. That is why the menu calls are counted before this loop.
    for (int id : {11, 12, 13, 14})
        sendCommand(panel, wxEVT_MENU, id);
    ASSERT_EQ(calls("tool").size(), 1u);
    EXPECT_TRUE(isInteger(calls("tool")[0][0], 11));
    EXPECT_EQ(calls("tool")[0][1].pointer, panel);
}

TEST_F(Handlers, CommandsTravelUpToAHandlerOnTheParent)
{
    ASSERT_TRUE(run(R"(
        function onMenu(id, window) capture("menu", id, window) end
        wxcast(wxframe()):push("onMenu", "menu", 42)
    )")) << error();
    wxCommandEvent event(wxEVT_MENU, 42);
    // The event names the panel as its source, but the callback receives the frame: the window
    // argument is where the handler was attached, not where the event began.
    event.SetEventObject(panel);
    panel->ProcessWindowEvent(event);
    ASSERT_EQ(calls("menu").size(), 1u);
    EXPECT_EQ(calls("menu")[0][1].pointer, frame());
}

TEST_F(Handlers, MouseCodesPositionsAndModifiers)
{
    ASSERT_TRUE(run(R"(
        function onMouse(...) capture("mouse", ...) end
        testwindow("panel"):push("onMouse", "mouse")
    )")) << error();
    // One "mouse" push covers all these event types. Entering, leaving and the wheel share code 0,
    // so a script cannot tell them apart by the code.
    const struct {
        wxEventType type;
        int code;
    } cases[] = {
        {wxEVT_LEFT_DOWN, 1},    {wxEVT_LEFT_UP, 2},       {wxEVT_LEFT_DCLICK, 3},  {wxEVT_MIDDLE_DOWN, 4},
        {wxEVT_MIDDLE_UP, 5},    {wxEVT_MIDDLE_DCLICK, 6}, {wxEVT_RIGHT_DOWN, 7},   {wxEVT_RIGHT_UP, 8},
        {wxEVT_RIGHT_DCLICK, 9}, {wxEVT_MOTION, 10},       {wxEVT_ENTER_WINDOW, 0}, {wxEVT_LEAVE_WINDOW, 0},
        {wxEVT_MOUSEWHEEL, 0},
    };
    for (const auto &c : cases) {
        clearCalls();
        // The position uses two different numbers so that swapped coordinates show, and true,
        // false, true must arrive as 1, 0, 1. The result is true because the handler consumes the
        // event.
        EXPECT_TRUE(sendMouse(panel, c.type, 7, 9, true, false, true));
        ASSERT_EQ(calls("mouse").size(), 1u) << c.code;
        const Call call = last("mouse");
        ASSERT_EQ(call.size(), 7u);
        EXPECT_TRUE(isInteger(call[0], c.code));
        EXPECT_TRUE(isInteger(call[1], 7));
        EXPECT_TRUE(isInteger(call[2], 9));
        EXPECT_TRUE(isInteger(call[3], 1));
        EXPECT_TRUE(isInteger(call[4], 0));
        EXPECT_TRUE(isInteger(call[5], 1));
        EXPECT_EQ(call[6].pointer, panel);
    }
}

TEST_F(Handlers, KeyUpIsConsumedAndSizeIsSkipped)
{
    ASSERT_TRUE(run(R"(
        function onKey(...) capture("key", ...) end
        function onSize(...) capture("size", ...) end
        local panel = testwindow("panel")
        panel:push("onKey", "key")
        panel:push("onSize", "size")
    )")) << error();
    // The callback gets the key code, three flags as 0 or 1, and the window last.
    EXPECT_TRUE(sendKeyUp(panel, 'A', false, true, false));
    const Call key = last("key");
    ASSERT_EQ(key.size(), 5u);
    EXPECT_TRUE(isInteger(key[0], 'A'));
    EXPECT_TRUE(isInteger(key[1], 0));
    EXPECT_TRUE(isInteger(key[2], 1));
    EXPECT_TRUE(isInteger(key[3], 0));
    EXPECT_EQ(key[4].pointer, panel);

    panel->SetSize(150, 90);
    // SetSize can deliver size events of its own, so their calls are dropped before the event
    // built by hand is sent.
    clearCalls();
    wxSizeEvent size(panel->GetSize());
    size.SetEventObject(panel);
    panel->ProcessWindowEvent(size);
    // A skipped event continues to the toolkit's own processing, which a size event needs for the
    // layout to follow.
    EXPECT_TRUE(size.GetSkipped());
    const Call sized = last("size");
    ASSERT_EQ(sized.size(), 2u);
    // The script is given the client area, although the event carries the outer size, and no
    // window argument follows it.
    EXPECT_TRUE(isInteger(sized[0], panel->GetClientSize().x));
    EXPECT_TRUE(isInteger(sized[1], panel->GetClientSize().y));
}

TEST_F(Handlers, PaintPassesThePaintedWindowAndComboThePanel)
{
    // A plain panel can act as the source, because what matters is the type of the event and where
    // it starts, not the class of the sender.
    wxPanel *inner = new wxPanel(panel);
    ASSERT_TRUE(run(R"(
        function onPaint(...) capture("paint", ...) end
        function onCombo(...) capture("combo", ...) end
        testwindow("panel"):push("onPaint", "paint")
        testwindow("panel"):push("onCombo", "combo")
    )")) << error();
    // Paint events come only from the toolkit: paint the shown panel for real.
    frame()->Show();
    // Refresh marks the panel as needing paint and Update asks for it at once, but a toolkit may
    // still wait for its event loop.
    panel->Refresh();
    panel->Update();
    // Up to 50 rounds of event processing with a 10 ms pause; the loop ends at the first paint
    // call.
    for (int i = 0; i < 50 && calls("paint").empty(); ++i) {
        wxTheApp->Yield(true);
        wxMilliSleep(10);
    }
    const Call painted = last("paint");
    ASSERT_EQ(painted.size(), 1u);
    EXPECT_EQ(painted[0].kind, KIND_WINDOW);
    EXPECT_EQ(painted[0].pointer, panel);

    // A selection in a combo box inside the panel travels up to it.
    wxCommandEvent selected(wxEVT_COMBOBOX, inner->GetId());
    selected.SetEventObject(inner);
    inner->ProcessWindowEvent(selected);
    const Call combo = last("combo");
    ASSERT_EQ(combo.size(), 1u);
    EXPECT_EQ(combo[0].pointer, panel);
}

TEST_F(Handlers, LaterConsumingHandlerWinsSkippedEventsReachAll)
{
    // The handler pushed last is asked first. A mouse event is consumed there and never reaches
    // "first"; a size event is skipped, so it passes on and both functions run.
    ASSERT_TRUE(run(R"(
        function first(...) capture("first", ...) end
        function second(...) capture("second", ...) end
        local panel = testwindow("panel")
        panel:push("first", "mouse")
        panel:push("second", "mouse")
        panel:push("first", "size")
        panel:push("second", "size")
    )")) << error();
    sendMouse(panel, wxEVT_LEFT_DOWN, 1, 1);
    EXPECT_EQ(calls("first").size(), 0u);
    EXPECT_EQ(calls("second").size(), 1u);
    clearCalls();
    sendSize(panel);
    EXPECT_EQ(calls("first").size(), 1u);
    EXPECT_EQ(calls("second").size(), 1u);
}

TEST_F(Handlers, UnknownFunctionForwardsNothingAndArgumentErrors)
{
    // A missing function is no error at push time, and the mouse event that follows must simply
    // find nothing to call.
    EXPECT_TRUE(run(R"(testwindow("panel"):push("nosuchfunction", "mouse"))")) << error();
    sendMouse(panel, wxEVT_LEFT_DOWN, 1, 1);
    // Leaving out the event kind is refused at once, unlike a name that matches no function.
    EXPECT_FALSE(run(R"(testwindow("panel"):push("f"))"));
    EXPECT_NE(error().find("bad arguments"), std::string::npos) << error();
}

// A push that fails attaches nothing: no handler on the window, none in the
// frame's list, and the window's events go where they went before.
TEST_F(Handlers, AFailingPushChangesNothing)
{
    struct Case {
        const char *call;
        const char *message;
    };
    // The rows fail at different depths: no identifier at all, an unknown kind, or a bad
    // identifier after good ones, such as "twelve" after 11 or a table after 12 inside the list.
    // The late failures show that nothing is attached while the arguments are still being read.
    const Case cases[] = {
        {R"(testwindow("panel"):push("f", "menu"))", "bad arguments"},
        {R"(testwindow("panel"):push("f", "tool"))", "bad arguments"},
        {R"(testwindow("panel"):push("f", "other", 5))", "unknown event kind"},
        {R"(testwindow("panel"):push("f", "other", 5, 6, 7))", "unknown event kind"},
        {R"(testwindow("panel"):push("f", nil, 5))", "unknown event kind"},
        {R"(testwindow("panel"):push("f", "menu", 11, "twelve"))", "table expected"},
        {R"(testwindow("panel"):push("f", "menu", 11, {12, {}}))", "number expected"},
        {R"(testwindow("panel"):push("f", "tool", "x"))", "table expected"},
    };
    for (const Case &c : cases) {
        EXPECT_FALSE(run(c.call)) << c.call;
        EXPECT_NE(error().find(c.message), std::string::npos) << c.call << ": " << error();
        EXPECT_TRUE(frame()->handlers.empty()) << c.call;
        // In wxWidgets a window with no pushed handlers is its own event handler, so equality
        // means that the chain is untouched.
        EXPECT_EQ(panel->GetEventHandler(), panel) << c.call;
    }
    // The menu identifier of a refused push reaches no handler.
    EXPECT_FALSE(sendCommand(panel, wxEVT_MENU, 11));
}

TEST_F(Handlers, ScriptErrorInCallbackLeavesTheEventHandled)
{
    ASSERT_TRUE(run(R"(
        function broken(id) error("boom") end
        wxcast(wxframe()):push("broken", "menu", 7)
    )")) << error();
    // The event is sent twice: the first shows that a script error still counts as handled, the
    // second that the handler stays attached and the interpreter remains usable.
    EXPECT_TRUE(sendCommand(frame(), wxEVT_MENU, 7));
    EXPECT_TRUE(sendCommand(frame(), wxEVT_MENU, 7));
}

TEST_F(Handlers, DestroyedWindowIsDetachedAndItsValueIsAnError)
{
    // `held` is a global on purpose: it has to outlive this snippet, so that useHeld can touch the
    // value after the window is gone.
    ASSERT_TRUE(run(R"(
        function onMouse(...) capture("mouse", ...) end
        held = testwindow("panel")
        held:push("onMouse", "mouse")
        held:push("onMouse", "size")
        function useHeld()
            local ok, message = pcall(function() held:push("onMouse", "mouse") end)
            capture("used", message)
        end
    )")) << error();
    // The pointer is taken before the deletion and read after it. This works because the frame's
    // list owns the handler, which therefore outlives its window and has its window pointer
    // cleared.
    myEvtHandler *handler = frame()->handlers.front().get();
    delete panel;  // no toolkit assertion: the handlers come off first
    panel = nullptr;
    EXPECT_EQ(handler->window, nullptr);
    sendMouse(frame(), wxEVT_LEFT_DOWN, 1, 1);
    EXPECT_TRUE(calls("mouse").empty());
    // pcall catches the error inside the function, so the call itself succeeds and the message
    // arrives through the capture.
    EXPECT_TRUE(call("useHeld"));
    const Call used = last("used");
    ASSERT_EQ(used.size(), 1u);
    EXPECT_NE(used[0].text.find("window has been destroyed"), std::string::npos) << used[0].text;
    // The frame's own destruction must not touch the deleted window.
    destroyFrame();
}

TEST_F(Handlers, CastOfSomethingThatIsNoWindowIsAnError)
{
    // Cast and push form one expression, so the test fixes the message without saying which of the
    // two raises it.
    EXPECT_FALSE(run(R"(wxcast("text"):push("f", "mouse"))"));
    EXPECT_NE(error().find("not a window"), std::string::npos) << error();
}

}  // namespace
