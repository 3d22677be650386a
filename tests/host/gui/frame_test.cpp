// The main frame: construction, frame-function events, destruction, and the
// frame primitives.
#include "gui_test.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dirdlg.h>
#include <wx/dnd.h>
#include <wx/filedlg.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/statusbr.h>

#include "choosers.h"
#include "evthandler.h"
#include "icons.h"
#include "objects.h"
#include "settings.h"
#include "text.h"

using namespace tovelwin;
using namespace tovelwin::testing;

namespace {

// Scripted answers for the choosers, with the arguments they were given.
struct Answers {
    // An empty optional, here and in the three fields below, plays a person cancelling that
    // chooser. The tests call reset() on a field to get back to that state.
    std::optional<wxString> directory;
    std::optional<wxArrayString> files;
    std::optional<wxColour> colour;
    std::optional<wxFont> font;
    wxWindow *parent = nullptr;
    // Tells a missing start directory from an empty one, since start is an empty string in both
    // cases. It is set by directory() alone.
    bool hadStart = false;
    wxString start;
    bool save = false;
};

// Stands in for dialogs that would block until a person answers. Each method first records its
// arguments and then returns the scripted answer, so a test sets the answer before running its
// script and reads the arguments afterwards.
class FakeChoosers : public Choosers {
public:
    explicit FakeChoosers(Answers &answers) : answers_(answers) {}
    std::optional<wxString> directory(wxWindow *parent, const wxString *start) override
    {
        answers_.parent = parent;
        answers_.hadStart = start != nullptr;
        // A null start must not be dereferenced, so it is stored as an empty string and hadStart
        // keeps the difference.
        answers_.start = start != nullptr ? *start : wxString();
        return answers_.directory;
    }
    std::optional<wxArrayString> files(wxWindow *parent, const wxString &start, bool save) override
    {
        answers_.parent = parent;
        answers_.start = start;
        answers_.save = save;
        return answers_.files;
    }
    std::optional<wxColour> colour(wxWindow *parent) override
    {
        answers_.parent = parent;
        return answers_.colour;
    }
    std::optional<wxFont> font(wxWindow *parent) override
    {
        answers_.parent = parent;
        return answers_.font;
    }

private:
    // A reference, not a copy: a test can change its answers between two script calls and the
    // installed fake sees the change. The Answers object must therefore outlive the fake.
    Answers &answers_;
};

// Fixture for the frame tests. It replaces the program's choosers for the length of each test,
// while the frame itself and the script helpers come from GuiTest.
class Frame : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        setChoosers(std::make_unique<FakeChoosers>(answers));
    }
    void TearDown() override
    {
        GuiTest::TearDown();
        // The fake refers to the answers member of this fixture, so it has to be uninstalled
        // before the fixture is destroyed.
        setChoosers(nullptr);
    }
    // Names the frame function "onFrame", which captures under "frame".
    void nameFrameFunction()
    {
        // A failing ASSERT leaves just this helper, not the test that called it, so the test would
        // go on without a frame function. The script's error text is printed to explain such a
        // failure.
        ASSERT_TRUE(run(R"(
            function onFrame(...) capture("frame", ...) end
            wxframe():evth("onFrame")
        )")) << error();
    }
    Answers answers;
};

TEST_F(Frame, IsBuiltHiddenWithItsTitleAndName)
{
    EXPECT_FALSE(frame()->IsShown());
    EXPECT_EQ(toScript(frame()->GetTitle()), kInitialTitle);
    EXPECT_EQ(toScript(frame()->GetName()), "frame");
    // Masking with the default style checks that all of its bits are present while still allowing
    // the frame to carry further flags.
    EXPECT_EQ(frame()->GetWindowStyleFlag() & wxDEFAULT_FRAME_STYLE, wxDEFAULT_FRAME_STYLE);
    EXPECT_EQ(frame()->context, 0u);
    // Zero means that no frame function has been named, the same value an unknown name leaves
    // behind.
    EXPECT_EQ(frame()->frameFunction, 0u);
    EXPECT_FALSE(frame()->timer.IsRunning());
    EXPECT_NE(frame()->timer.GetId(), wxID_ANY);
    ASSERT_NE(frame()->parking, nullptr);
    EXPECT_FALSE(frame()->parking->IsShown());
    EXPECT_NE(frame()->GetDropTarget(), nullptr);
}

TEST_F(Frame, ProgramIconsAreEmbeddedInTwoSizes)
{
    const wxIconBundle icons = programIcons();
    ASSERT_EQ(icons.GetIconCount(), 2u);
    // FALLBACK_NONE matters: with a fallback the bundle could offer an icon of another size, and a
    // missing 32 or 16 pixel icon would not be noticed as such.
    EXPECT_EQ(icons.GetIcon(wxSize(32, 32), wxIconBundle::FALLBACK_NONE).GetWidth(), 32);
    EXPECT_EQ(icons.GetIcon(wxSize(16, 16), wxIconBundle::FALLBACK_NONE).GetWidth(), 16);
}

// The layout built into wxFrame stretches a child over the client area if it is the sole one. The
// hidden parking window must not count as a second child, or the panel would keep its own size.
TEST_F(Frame, ParkingDoesNotKeepTheOnlyChildFromFillingTheFrame)
{
    frame()->SetClientSize(300, 200);
    wxPanel *panel = new wxPanel(frame());
    frame()->Show();
    frame()->SendSizeEvent();
    flush();
    EXPECT_EQ(panel->GetSize(), frame()->GetClientSize());
}

TEST_F(Frame, EventsReachTheFrameFunctionWithTheirValues)
{
    nameFrameFunction();
    frame()->SetSize(320, 240);
    // The panel starts at 10 by 10, well away from the client size, so a match after the event
    // shows that the layout ran.
    wxPanel *only = new wxPanel(frame(), wxID_ANY, wxDefaultPosition, wxSize(10, 10));
    // Resizing the frame and adding a child may already have produced calls. They are dropped so
    // that the checks concern the event sent below.
    clearCalls();
    wxSizeEvent size(frame()->GetSize());
    send(frame(), size);
    // Skipped: the frame's own layout still ran and made its only child fill it.
    EXPECT_EQ(only->GetSize(), frame()->GetClientSize());
    Call call = last("frame");
    ASSERT_EQ(call.size(), 3u);
    EXPECT_TRUE(isString(call[0], "size"));
    // Compared with the frame's actual size instead of 320 and 240, because a window manager may
    // grant something other than what was asked for.
    EXPECT_TRUE(isInteger(call[1], frame()->GetSize().x));
    EXPECT_TRUE(isInteger(call[2], frame()->GetSize().y));

    // The timer is started to give it an interval to report. The event is built by hand and the
    // timer stopped straight after, so the test does not wait the 1000 ms for a real tick.
    frame()->timer.Start(1000);
    wxTimerEvent tick(frame()->timer);
    send(frame(), tick);
    frame()->timer.Stop();
    call = last("frame");
    ASSERT_EQ(call.size(), 2u);
    EXPECT_TRUE(isString(call[0], "timer"));
    EXPECT_TRUE(isInteger(call[1], 1000));

    wxActivateEvent activate(wxEVT_ACTIVATE, true);
    send(frame(), activate);
    // The event must stay skipped after the frame function has run, so that wxWidgets goes on to
    // its own activation handling.
    EXPECT_TRUE(activate.GetSkipped());
    call = last("frame");
    ASSERT_EQ(call.size(), 3u);
    EXPECT_TRUE(isString(call[0], "activate"));
    EXPECT_EQ(call[1].kind, KIND_GLOBAL);
    // The script receives the native window handle, not the address of the wxWidgets object.
    EXPECT_EQ(call[1].pointer, static_cast<void *>(frame()->GetHandle()));
    EXPECT_TRUE(isInteger(call[2], 1));
    wxActivateEvent deactivate(wxEVT_ACTIVATE, false);
    send(frame(), deactivate);
    // The last argument carries the state: 1 when the frame becomes active, as above, and 0 when
    // it loses activation.
    EXPECT_TRUE(isInteger(last("frame")[2], 0));

    // This event is made without a device context, so the check below covers the kind of the
    // second value and not which pointer it holds.
    wxEraseEvent erase;
    send(frame(), erase);
    call = last("frame");
    ASSERT_EQ(call.size(), 2u);
    EXPECT_TRUE(isString(call[0], "erase"));
    EXPECT_EQ(call[1].kind, KIND_GLOBAL);
}

TEST_F(Frame, DroppingThreeFilesCallsOnceWithTheFirstPathAndTheCount)
{
    nameFrameFunction();
    clearCalls();
    // The drop target that the frame installed, as a drop from the desktop
    // reaches it under GTK.
    auto *target = dynamic_cast<wxFileDropTarget *>(frame()->GetDropTarget());
    // GetDropTarget() returns the base class, and the cast gives null if the installed target does
    // not accept files.
    ASSERT_NE(target, nullptr);
    wxArrayString files;
    files.Add(wxString::FromUTF8("/tmp/first.txt"));
    files.Add(wxString::FromUTF8("/tmp/second.txt"));
    files.Add(wxString::FromUTF8("/tmp/third é.txt"));
    // The drop position 5, 5 is not passed on. Three files give a single call of three values:
    // "dropfile", the first path and the count 3.
    target->OnDropFiles(5, 5, files);
    ASSERT_EQ(calls("frame").size(), 1u);
    const Call call = last("frame");
    ASSERT_EQ(call.size(), 3u);
    EXPECT_TRUE(isString(call[0], "dropfile"));
    EXPECT_TRUE(isString(call[1], "/tmp/first.txt"));
    EXPECT_TRUE(isInteger(call[2], 3));
}

TEST_F(Frame, RealPaintCallsTheFrameFunction)
{
    nameFrameFunction();
    frame()->Show();
    flush();
    clearCalls();
    // Redefines onFrame to capture paint events alone, under their own name. A handler is also
    // pushed on the frame itself, so the paint has to reach the frame function with such a handler
    // in place.
    ASSERT_TRUE(run(R"(
        function onFrame(event, handle) if event == "paint" then capture("paint", handle) end end
        local frame = wxframe()
        frame:evth("onFrame")
        wxcast(frame):push("nothing", "size")
    )")) << error();
    frame()->Refresh();
    ASSERT_TRUE(run("wxframe():update()")) << error();
    // The paint may come through the event loop some time after update() returns, so the loop
    // yields up to 20 times with 10 ms pauses, about 200 ms, and ends at the first captured paint.
    for (int i = 0; i < 20 && calls("paint").empty(); ++i) {
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(calls("paint").empty());
    EXPECT_EQ(last("paint")[0].kind, KIND_GLOBAL);
}

TEST_F(Frame, WithoutFrameFunctionNothingIsCalledAndEventsAreSkipped)
{
    ASSERT_TRUE(run(R"(wxframe():evth("nosuchfunction"))")) << error();
    // A name with no function behind it is not an error for the script; the call succeeds and
    // leaves the frame without a function.
    EXPECT_EQ(frame()->frameFunction, 0u);
    frame()->SetSize(300, 200);
    wxPanel *only = new wxPanel(frame(), wxID_ANY, wxDefaultPosition, wxSize(10, 10));
    wxSizeEvent size(frame()->GetSize());
    send(frame(), size);
    EXPECT_EQ(only->GetSize(), frame()->GetClientSize());
    // Destroying the frame before the check makes it cover the "exit" call as well as the size
    // event.
    destroyFrame();
    EXPECT_TRUE(calls("frame").empty());
}

TEST_F(Frame, EvthReplacesTheFunctionAndAnUnknownNameStopsForwarding)
{
    nameFrameFunction();
    ASSERT_TRUE(run(R"(
        function other(...) capture("other", ...) end
        wxframe():evth("other")
    )")) << error();
    wxEraseEvent erase;
    // This erase goes to the new function and no longer to onFrame, which brings the count for
    // "other" to 1.
    send(frame(), erase);
    EXPECT_TRUE(calls("frame").empty());
    EXPECT_EQ(calls("other").size(), 1u);
    // A number that names no function also ends the forwarding. The erase and the destruction that
    // follow add nothing, so the count stays at 1.
    ASSERT_TRUE(run(R"(wxframe():evth(12))")) << error();
    send(frame(), erase);
    destroyFrame();
    EXPECT_EQ(calls("other").size(), 1u);
}

TEST_F(Frame, ExitIsCalledOnceWhileWindowsAndHandlersStillExist)
{
    wxPanel *panel = new wxPanel(frame());
    expose("panel", panel);
    // During "exit" the script pushes one more handler on the panel under pcall. It captures
    // "true" if that works, which shows that the panel and the handler machinery are still usable
    // at that moment. Other events return early and are not counted.
    ASSERT_TRUE(run(R"(
        local panel = testwindow("panel")
        panel:push("nothing", "mouse")
        wxcast(wxframe()):push("nothing", "menu", 5)
        function onFrame(event)
            if event ~= "exit" then return end
            local ok = pcall(function() panel:push("nothing", "size") end)
            capture("exit", event, tostring(ok), wxframe())
        end
        wxframe():evth("onFrame")
    )")) << error();
    // Kept because the frame is gone by the time of the comparison. It serves as an address and
    // must not be dereferenced after destroyFrame().
    myFrame *before = frame();
    destroyFrame();
    ASSERT_EQ(calls("exit").size(), 1u);
    const Call call = last("exit");
    EXPECT_TRUE(isString(call[0], "exit"));
    EXPECT_TRUE(isString(call[1], "true"));
    EXPECT_EQ(call[2].pointer, before);
}

// closewindow(window): closes a window for good, as a close request that
// cannot be vetoed does.
api_value closeWindow(api_context ctx, int argc, const api_value *argv)
{
    if (argc < 1)
        api_input_error(ctx);
    // The argument has to be of the window kind, which is why the script below passes the frame
    // through wxcast first. Passing true to Close() tells the close handler that it may not veto.
    unwrap<wxWindow>(ctx, argv[0], KIND_WINDOW)->Close(true);
    return 0;
}

TEST_F(Frame, ClosingTheFrameFromItsExitCallIsHarmless)
{
    api_add_primitive("closewindow", KIND_GLOBAL, closeWindow);
    ASSERT_TRUE(run(R"(
        function onFrame(event)
            if event == "exit" then closewindow(wxcast(wxframe())) capture("exit", event) end
        end
        wxframe():evth("onFrame")
    )")) << error();
    // Held as a wxObject pointer because that is what wxPendingDelete lists. After the flush it is
    // used for the lookup by address alone.
    const wxObject *closed = frame();
    frame()->Close(true);  // queued for deletion, as when the person closes it
    flush();
    // The nested close made from inside the exit call must not start a second round of "exit"
    // calls.
    EXPECT_EQ(calls("exit").size(), 1u);
    EXPECT_EQ(frame(), nullptr);
    // Not queued a second time: that would delete it again.
    EXPECT_FALSE(wxPendingDelete.Member(closed));
}

TEST_F(Frame, DestroyedWindowWithHandlersIsNotTouchedAtFrameDestruction)
{
    wxPanel *panel = new wxPanel(frame());
    wxButton *button = new wxButton(panel, wxID_ANY, wxString::FromUTF8("b"));
    expose("panel", panel);
    expose("button", button);
    // Puts three handlers on two windows, so that destroying the panel has to deal with handlers
    // on the destroyed window itself and on its child.
    ASSERT_TRUE(run(R"(
        testwindow("panel"):push("f", "mouse")
        testwindow("button"):push("f", "key")
        testwindow("button"):push("f", "menu", 1, 2)
    )")) << error();
    panel->Destroy();  // takes the button with it
    flush();
    // The frame's handler list can outlast the windows. A handler whose window has died must hold
    // null, because destroyFrame() below still has to get rid of the handlers and may not follow a
    // stale pointer.
    for (const auto &handler : frame()->handlers)
        EXPECT_EQ(handler->window, nullptr);
    destroyFrame();
}

TEST_F(Frame, TimerStartsRestartsAndStops)
{
    ASSERT_TRUE(run(R"(wxframe():timer(1000))")) << error();
    EXPECT_TRUE(frame()->timer.IsRunning());
    EXPECT_EQ(frame()->timer.GetInterval(), 1000);
    EXPECT_FALSE(frame()->timer.IsOneShot());
    // Starting a running timer again replaces its interval: 1000 becomes 500 without a stop in
    // between.
    ASSERT_TRUE(run(R"(wxframe():timer(500))")) << error();
    EXPECT_EQ(frame()->timer.GetInterval(), 500);
    ASSERT_TRUE(run(R"(wxframe():timer(0))")) << error();
    EXPECT_FALSE(frame()->timer.IsRunning());
    // A negative interval stops a running timer just as 0 does. It is started at 100 first so that
    // there is something to stop.
    ASSERT_TRUE(run(R"(wxframe():timer(100) wxframe():timer(-5))")) << error();
    EXPECT_FALSE(frame()->timer.IsRunning());
    EXPECT_FALSE(run(R"(wxframe():timer())"));
}

TEST_F(Frame, RunningTimerCallsTheFrameFunction)
{
    ASSERT_TRUE(run(R"(
        function onFrame(event, interval) if event == "timer" then capture("tick", interval) end end
        wxframe():evth("onFrame")
        wxframe():timer(20)
    )")) << error();
    // Waits for two ticks, as one alone would not show that the timer repeats. With a 20 ms
    // interval, 200 rounds of at least 5 ms leave about a second for them.
    for (int i = 0; i < 200 && calls("tick").size() < 2; ++i) {
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GE(calls("tick").size(), 2u);
    EXPECT_TRUE(isInteger(last("tick")[0], 20));
}

TEST_F(Frame, FileChooserGivesAStringForOnePathAndAnArrayForSeveral)
{
    // An optional holding an empty array is a different state from an empty optional; the array
    // has to exist before paths can be added to it.
    answers.files = wxArrayString();
    answers.files->Add(wxString::FromUTF8("/data/a.txt"));
    ASSERT_TRUE(run(R"(capture("one", wxframe():file("/data")))")) << error();
    EXPECT_TRUE(isString(last("one")[0], "/data/a.txt"));
    EXPECT_EQ(answers.parent, frame());
    EXPECT_EQ(toScript(answers.start), "/data");
    EXPECT_FALSE(answers.save);

    // The array now holds two paths, so the same call gives the script a table counted from 1:
    // f[1], f[2] and a length of 2.
    answers.files->Add(wxString::FromUTF8("/data/b.txt"));
    ASSERT_TRUE(run(R"(local f = wxframe():file("/data", 0) capture("two", f[1], f[2], #f))")) << error();
    EXPECT_TRUE(isString(last("two")[0], "/data/a.txt"));
    EXPECT_TRUE(isString(last("two")[1], "/data/b.txt"));
    EXPECT_TRUE(isInteger(last("two")[2], 2));
    EXPECT_FALSE(answers.save);

    // The second argument picks the dialog: left out or 0 opens, 1 saves.
    ASSERT_TRUE(run(R"(wxframe():file("", 1))")) << error();
    EXPECT_TRUE(answers.save);

    answers.files.reset();
    ASSERT_TRUE(run(R"(capture("none", wxframe():file() == nil))")) << error();
}

TEST_F(Frame, DirectoryColourAndFontChoosers)
{
    answers.directory = wxString::FromUTF8("/home/x");
    ASSERT_TRUE(run(R"(capture("dir", wxframe():directory("/start")))")) << error();
    EXPECT_TRUE(isString(last("dir")[0], "/home/x"));
    EXPECT_TRUE(answers.hadStart);
    EXPECT_EQ(toScript(answers.start), "/start");
    ASSERT_TRUE(run(R"(wxframe():directory())")) << error();
    // Without an argument the chooser must get a null start and not a pointer to an empty string.
    EXPECT_FALSE(answers.hadStart);

    answers.colour = wxColour(10, 20, 30);
    ASSERT_TRUE(run(R"(local c = wxframe():color() capture("colour", c[1], c[2], c[3]))")) << error();
    EXPECT_TRUE(isInteger(last("colour")[0], 10));
    EXPECT_TRUE(isInteger(last("colour")[1], 20));
    EXPECT_TRUE(isInteger(last("colour")[2], 30));

    answers.font = wxFont(wxFontInfo(13).Family(wxFONTFAMILY_SWISS).Italic().Bold().Underlined());
    // The font comes back as a table of seven values: encoding, family, face name, point size,
    // slant, underline and weight. The length is captured as an eighth value to show that nothing
    // follows them.
    ASSERT_TRUE(run(R"(
        local f = wxframe():font()
        capture("font", f[1], f[2], f[3], f[4], f[5], f[6], f[7], #f)
    )")) << error();
    const Call font = last("font");
    ASSERT_EQ(font.size(), 8u);
    EXPECT_TRUE(isInteger(font[0], wxFont::GetDefaultEncoding()));
    EXPECT_TRUE(isInteger(font[1], answers.font->GetFamily()));
    // The face chosen for a family depends on the machine, so the expected name is read from the
    // font itself.
    EXPECT_TRUE(isString(font[2], toScript(answers.font->GetFaceName())));
    EXPECT_TRUE(isInteger(font[3], 13));
    EXPECT_TRUE(isInteger(font[4], 93));
    EXPECT_TRUE(isInteger(font[5], 1));
    // Italic, underlined and bold give 93, 1 and 92 in the fifth to seventh places. The light
    // upright font further down gives 90, 0 and 91 in the same places.
    EXPECT_TRUE(isInteger(font[6], 92));
    EXPECT_TRUE(isInteger(font[7], 7));

    answers.font = wxFont(wxFontInfo(9).Light());
    ASSERT_TRUE(run(R"(local f = wxframe():font() capture("font", f[5], f[6], f[7]))")) << error();
    EXPECT_TRUE(isInteger(last("font")[0], 90));
    EXPECT_TRUE(isInteger(last("font")[1], 0));
    EXPECT_TRUE(isInteger(last("font")[2], 91));

    answers.colour.reset();
    answers.font.reset();
    answers.directory.reset();
    // The extra parentheses cut each result to exactly one value, so tostring receives a nil even
    // if a chooser returns no value at all.
    ASSERT_TRUE(run(R"(
        local frame = wxframe()
        capture("cancelled", tostring((frame:color())), tostring((frame:font())), tostring((frame:directory())))
    )")) << error();
    for (const Captured &value : last("cancelled"))
        EXPECT_TRUE(isString(value, "nil"));
}

TEST_F(Frame, RealChoosersAreBuiltAsTheProgramShowsThem)
{
    const wxString start = wxString::FromUTF8("/tmp");
    // The dialogs are built and inspected but not shown, since a modal dialog would wait for a
    // person.
    auto open = makeFileDialog(frame(), start, false);
    EXPECT_EQ(toScript(open->GetMessage()), "Tovel");
    EXPECT_EQ(toScript(open->GetWildcard()), "*.*");
    EXPECT_TRUE(open->HasFlag(wxFD_OPEN) && open->HasFlag(wxFD_MULTIPLE));
    auto save = makeFileDialog(frame(), start, true);
    // Saving asks before it overwrites a file, while opening, above, allows several files to be
    // chosen.
    EXPECT_TRUE(save->HasFlag(wxFD_SAVE) && save->HasFlag(wxFD_OVERWRITE_PROMPT));
    auto dir = makeDirectoryDialog(frame(), &start);
    EXPECT_EQ(toScript(dir->GetMessage()), "Tovel");
    EXPECT_TRUE(dir->HasFlag(wxDD_DEFAULT_STYLE));
}

TEST_F(Frame, WithoutAPersonTheDefaultChoosersAreCancelled)
{
    // Removes the fake that SetUp installed. TearDown passes null again, so nothing has to be
    // restored here.
    setChoosers(nullptr);  // the program's own choosers; TOVELWIN_LOG_STDERR is set
    ASSERT_TRUE(run(R"(
        local frame = wxframe()
        capture("none", tostring((frame:file())), tostring((frame:directory())),
                tostring((frame:color())), tostring((frame:font())))
    )")) << error();
    for (const Captured &value : last("none"))
        EXPECT_TRUE(isString(value, "nil"));
}

TEST_F(Frame, TitleIconAndSizeState)
{
    ASSERT_TRUE(run(R"(wxframe():title("Demo é"))")) << error();
    EXPECT_EQ(toScript(frame()->GetTitle()), "Demo é");

    // wxImage can write a format only when its handler is registered, and SaveFile() below needs
    // the XPM one. The handler then belongs to wxImage, so it is not deleted here.
    wxImage::AddHandler(new wxXPMHandler);
    const std::string xpm = ::testing::TempDir() + "tovelwin_icon.xpm";
    wxImage image(16, 16);
    image.SetRGB(wxRect(0, 0, 16, 16), 200, 30, 30);
    ASSERT_TRUE(image.SaveFile(fromScript(xpm.c_str()), wxBITMAP_TYPE_XPM));
    // The long brackets keep the script from reading a backslash in the path as an escape.
    ASSERT_TRUE(run("wxframe():icon([[" + xpm + "]])")) << error();
    ASSERT_EQ(frame()->GetIcons().GetIconCount(), 1u);
    EXPECT_EQ(frame()->GetIcons().GetIconByIndex(0).GetWidth(), 16);

    const std::string text = ::testing::TempDir() + "tovelwin_not_an_icon.txt";
    {
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before the icon call reads it.
        std::ofstream(text) << "not an image";
    }
    // One file exists but is no image and the other does not exist; both must fail with the same
    // message.
    for (const std::string &bad : {text, std::string("/no/such/file.ico")}) {
        EXPECT_FALSE(run("wxframe():icon([[" + bad + "]])"));
        EXPECT_NE(error().find("unsupported icon type"), std::string::npos) << error();
    }
    std::remove(xpm.c_str());
    std::remove(text.c_str());

    // The bars are created before size(-1), because the checks below are that going full screen
    // hides them both.
    ASSERT_TRUE(run(R"(
        local frame = wxframe()
        frame:menubar("File", "Open")
        frame:statusbar(2)
        frame:size(-1)
    )")) << error();
    EXPECT_TRUE(frame()->IsFullScreen());
    EXPECT_FALSE(frame()->GetMenuBar()->IsShown());
    EXPECT_FALSE(frame()->GetStatusBar()->IsShown());
    ASSERT_TRUE(run(R"(wxframe():size(0) wxframe():size(1))")) << error();
}

TEST_F(Frame, PushSetsAWindowAsideAndPopBringsItBackToTheFrame)
{
    wxPanel *panel = new wxPanel(frame());
    wxButton *button = new wxButton(panel, wxID_ANY, wxString::FromUTF8("b"));
    expose("button", button);
    ASSERT_TRUE(run(R"(
        function onKey(...) capture("key", ...) end
        local button = testwindow("button")
        button:push("onKey", "key")
        wxframe():push(button)
    )")) << error();
    // Setting a window aside reparents it to the hidden parking window and hides the window
    // itself, without destroying it.
    EXPECT_EQ(button->GetParent(), frame()->parking);
    EXPECT_FALSE(button->IsShown());
    sendKeyUp(button, 'K');
    EXPECT_EQ(calls("key").size(), 1u);  // handlers stay attached
    ASSERT_TRUE(run(R"(wxframe():pop(testwindow("button")))")) << error();
    // The button began as a child of the panel, but pop gives it to the frame and does not
    // remember the earlier parent.
    EXPECT_EQ(button->GetParent(), frame());
    EXPECT_TRUE(button->IsShown());
    // The frame itself cannot be set aside in its own parking window.
    ASSERT_TRUE(run(R"(local f = wxframe() f:push(wxcast(f)) f:pop(wxcast(f)))")) << error();
    // Both calls with the frame as its own argument must succeed and change nothing; it remains a
    // top-level window without a parent.
    EXPECT_EQ(frame()->GetParent(), nullptr);
    // A window set aside is destroyed with the frame.
    ASSERT_TRUE(run(R"(wxframe():push(testwindow("button")))")) << error();
}

TEST_F(Frame, ArgumentCounts)
{
    // Each of these methods needs at least one argument and is called here with none. The failing
    // call is printed with the check, so that the loop shows which one it was.
    for (const char *call : {"wxframe():timer()", "wxframe():title()", "wxframe():icon()", "wxframe():size()",
                             "wxframe():push()", "wxframe():pop()", "wxframe():evth()"}) {
        EXPECT_FALSE(run(call)) << call;
        EXPECT_NE(error().find("bad arguments"), std::string::npos) << error();
    }
}

}  // namespace
