// This host's additions: the "push" kinds for pressed buttons and check
// boxes, tree selections, notebook pages, edited text and a closing frame;
// the message box, the chooser with filters, the gauge, and programs whose
// output streams back.
#include "gui_test.h"

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/gauge.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "choosers.h"
#include "objects.h"
#include "primitives/tree_ctrl.h"

using namespace tovelwin;
using namespace tovelwin::testing;

namespace {

class Additions : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        panel = new wxPanel(frame(), wxID_ANY, wxDefaultPosition, wxSize(300, 200));
        expose("panel", panel);
    }
    // The first child of the panel of that class.
    template <class T> T *child() const
    {
        for (wxWindow *w : panel->GetChildren())
            if (auto *found = dynamic_cast<T *>(w))
                return found;
        return nullptr;
    }
    // Waits (running the toolkit's loop) until `name` was captured.
    bool waitFor(const char *name, int seconds) const
    {
        for (int i = 0; i < seconds * 50; ++i) {
            wxTheApp->Yield(true);
            if (!calls(name).empty())
                return true;
            wxMilliSleep(20);
        }
        return false;
    }
    wxPanel *panel = nullptr;
};

// A button pressed (by the mouse, or Space and Enter on it: the toolkit sends
// the same command) reaches a handler on its parent, which learns which
// control it was; a check box passes its new state.
TEST_F(Additions, ButtonAndCheckBoxPressesNameTheControl)
{
    ASSERT_TRUE(run(R"(
        local p = testwindow("panel")
        ok = p:button("&Run")
        check = p:checkbox("Shrubs", 0)
        function onPress(window, state) capture("press", window == ok and "ok" or (window == check and "check" or "?"), state) end
        p:push("onPress", "button")
    )")) << error();
    auto *button = child<wxButton>();
    auto *check = child<wxCheckBox>();
    ASSERT_NE(button, nullptr);
    ASSERT_NE(check, nullptr);
    wxCommandEvent pressed(wxEVT_BUTTON, button->GetId());
    pressed.SetEventObject(button);
    button->Command(pressed);
    check->SetValue(true);
    wxCommandEvent checked(wxEVT_CHECKBOX, check->GetId());
    checked.SetEventObject(check);
    checked.SetInt(1);
    check->ProcessWindowEvent(checked);
    ASSERT_EQ(calls("press").size(), 2u);
    EXPECT_TRUE(isString(calls("press")[0][0], "ok"));
    EXPECT_TRUE(isInteger(calls("press")[0][1], 0));
    EXPECT_TRUE(isString(calls("press")[1][0], "check"));
    EXPECT_TRUE(isInteger(calls("press")[1][1], 1));
}

TEST_F(Additions, TreeSelectionPassesThePathOfTheItem)
{
    ASSERT_TRUE(run(R"(
        local t = testwindow("panel"):treeview("")
        t:root("Site")
        t:append("", "Soil")
        t:append("Soil", "Fine roots")
        function onSelect(path, tree) capture("select", path, tree) end
        wxcast(t):push("onSelect", "tree")
    )")) << error();
    auto *tree = child<myTreeCtrl>();
    ASSERT_NE(tree, nullptr);
    const wxTreeItemId soil = tree->findChild(tree->firstTopLevel(), wxString::FromUTF8("Soil"));
    const wxTreeItemId roots = tree->findChild(soil, wxString::FromUTF8("Fine roots"));
    ASSERT_TRUE(roots.IsOk());
    tree->SelectItem(roots);
    flush();
    ASSERT_FALSE(calls("select").empty());
    EXPECT_TRUE(isString(calls("select").back()[0], "Site/Soil/Fine roots"));
    EXPECT_EQ(calls("select").back()[1].kind, KIND_TREE);
    EXPECT_EQ(calls("select").back()[1].pointer, tree);
}

TEST_F(Additions, PageChangePassesNewAndOldPage)
{
    ASSERT_TRUE(run(R"(
        book = testwindow("panel"):notebook()
        book:add("One", 1)
        book:add("Two", 0)
        book:add("Three", 0)
        function onPage(page, old, nb) capture("page", page, old, nb) end
        wxcast(book):push("onPage", "page")
        book:select(2)
    )")) << error();
    flush();
    ASSERT_EQ(calls("page").size(), 1u);
    EXPECT_TRUE(isInteger(calls("page")[0][0], 2));
    EXPECT_TRUE(isInteger(calls("page")[0][1], 0));
    EXPECT_EQ(calls("page")[0][2].kind, KIND_NOTEBOOK);
}

// Typing is an edit; the script setting the text is not.
TEST_F(Additions, TextEditsAreReportedButNotTheScriptsOwnSet)
{
    ASSERT_TRUE(run(R"(
        box = testwindow("panel"):textbox("4.5")
        function onText(window, text) capture("text", window == box and 1 or 0, text) end
        testwindow("panel"):push("onText", "text")
        box:set("5")
    )")) << error();
    EXPECT_TRUE(calls("text").empty());
    auto *text = child<wxTextCtrl>();
    ASSERT_NE(text, nullptr);
    text->SetInsertionPointEnd();
    text->WriteText(wxString::FromUTF8("0"));
    ASSERT_EQ(calls("text").size(), 1u);
    EXPECT_TRUE(isInteger(calls("text")[0][0], 1));
    EXPECT_TRUE(isString(calls("text")[0][1], "50"));
}

// The handler may keep the frame open; when it does not, the close goes on.
TEST_F(Additions, CloseHandlerKeepsTheFrameOpenWithWxkeep)
{
    // Stands for the frame's own closing, which would delete it.
    frame()->Bind(wxEVT_CLOSE_WINDOW, [](wxCloseEvent &) {});
    ASSERT_TRUE(run(R"(
        local n = 0
        function onClose(window, canKeep)
            n = n + 1
            capture("close", canKeep)
            if n == 1 then wxkeep() end
        end
        wxcast(wxframe()):push("onClose", "close")
    )")) << error();
    for (bool expectKept : {true, false}) {
        wxCloseEvent event(wxEVT_CLOSE_WINDOW, frame()->GetId());
        event.SetEventObject(frame());
        event.SetCanVeto(true);
        send(frame(), event);
        EXPECT_EQ(event.GetVeto(), expectKept);
    }
    ASSERT_EQ(calls("close").size(), 2u);
    EXPECT_TRUE(isInteger(calls("close")[0][0], 1));

    // A close that cannot be refused is not kept, whatever the handler says.
    clearCalls();
    ASSERT_TRUE(run(R"(
        function onClose(window, canKeep) capture("close", canKeep) wxkeep() end
        wxcast(wxframe()):push("onClose", "close")
    )")) << error();
    wxCloseEvent forced(wxEVT_CLOSE_WINDOW, frame()->GetId());
    forced.SetEventObject(frame());
    forced.SetCanVeto(false);
    send(frame(), forced);
    ASSERT_FALSE(calls("close").empty());
    EXPECT_TRUE(isInteger(calls("close")[0][0], 0));
    EXPECT_FALSE(forced.GetVeto());
}

// Without a person (TOVELWIN_LOG_STDERR) the box answers what changes nothing.
TEST_F(Additions, AskAnswersTheSafeChoiceWhenNobodyWatches)
{
    ASSERT_TRUE(run(R"(
        wxframe():title("canopia desktop")
        capture("a", wxask("Write 12 files?", "yesno", "question"))
        capture("a", wxask("Stop the run?", "okcancel"))
        capture("a", wxask("Done"))
        capture("bad", pcall(wxask, "x", "maybe") and 1 or 0)
    )")) << error();
    ASSERT_EQ(calls("a").size(), 3u);
    EXPECT_TRUE(isString(calls("a")[0][0], "no"));
    EXPECT_TRUE(isString(calls("a")[1][0], "cancel"));
    EXPECT_TRUE(isString(calls("a")[2][0], "ok"));
    EXPECT_TRUE(isInteger(last("bad")[0], 0));
}

class RecordingChoosers : public Choosers {
public:
    explicit RecordingChoosers(ChooserRequest *seen) : seen_(seen) {}
    std::optional<wxString> choose(wxWindow *, const ChooserRequest &request) override
    {
        *seen_ = request;
        return wxString::FromUTF8("/data/site ü.txt");
    }

private:
    ChooserRequest *seen_;
};

TEST_F(Additions, ChooseHandsTitleStartAndFiltersToTheChooser)
{
    ChooserRequest seen;
    setChoosers(std::make_unique<RecordingChoosers>(&seen));
    ASSERT_TRUE(run(R"(
        capture("chosen", wxframe():choose("open", "Open forcing", "/runs/a", "Forcing (*.txt)|*.txt|All files|*"))
        capture("bad", pcall(function() return wxframe():choose("sideways", "x") end) and 1 or 0)
    )")) << error();
    setChoosers(nullptr);
    EXPECT_TRUE(isString(last("chosen")[0], "/data/site ü.txt"));
    EXPECT_EQ(seen.mode, ChooserRequest::Open);
    EXPECT_EQ(seen.title, wxString::FromUTF8("Open forcing"));
    EXPECT_EQ(seen.start, wxString::FromUTF8("/runs/a"));
    EXPECT_EQ(seen.filters, wxString::FromUTF8("Forcing (*.txt)|*.txt|All files|*"));
    EXPECT_TRUE(isInteger(last("bad")[0], 0));
}

TEST_F(Additions, GaugeTakesValuesWithinItsRange)
{
    ASSERT_TRUE(run(R"(
        local g = testwindow("panel"):gauge(200)
        g:set(50)  capture("v", g:get())
        g:set(900) capture("v", g:get())
        g:set(-1)
    )")) << error();
    ASSERT_EQ(calls("v").size(), 2u);
    EXPECT_TRUE(isInteger(calls("v")[0][0], 50));
    EXPECT_TRUE(isInteger(calls("v")[1][0], 200));
    ASSERT_NE(child<wxGauge>(), nullptr);
}

// Lines arrive while the program runs, each whole, from both streams; a
// carriage return ends a line too; the end brings the exit status.
TEST_F(Additions, StartedProgramStreamsItsLinesAndEnds)
{
    ASSERT_TRUE(run(R"(
        function onJob(event, pid, a, b)
            if event == "line" then capture("line", a, b) else capture("end", pid, a) end
        end
        pid = wxstart({"sh", "-c", "printf 'one\\n'; printf 'tw'; sleep 0.3; printf 'o\\n50%%\\r'; echo oops >&2; exit 3"}, "onJob")
        capture("pid", pid)
    )")) << error();
    ASSERT_EQ(last("pid")[0].type, Captured::Type::Integer);
    ASSERT_GT(last("pid")[0].integer, 0);
    ASSERT_TRUE(waitFor("end", 10));
    const auto &lines = calls("line");
    std::vector<std::string> out;
    std::vector<std::string> err;
    for (const auto &line : lines)
        (line[1].integer == 1 ? out : err).push_back(line[0].text);
    EXPECT_EQ(out, (std::vector<std::string>{"one", "two", "50%\r"}));
    EXPECT_EQ(err, (std::vector<std::string>{"oops"}));
    EXPECT_TRUE(isInteger(last("end")[0], last("pid")[0].integer));
    EXPECT_TRUE(isInteger(last("end")[1], 3));
}

// Much output, faster than any timer would read it, arrives whole and in
// order before the end: every line once, a line longer than 64 KiB in pieces
// of that size, and the last line without its line end.
TEST_F(Additions, StartedProgramsOutputArrivesWholeBeforeTheEnd)
{
    ASSERT_TRUE(run(R"(
        local lines, bytes, pieces, ended = 0, 0, {}, false
        function onJob(event, pid, text, stream)
            if event == "line" then
                if ended then capture("late", text) end
                if #text > 1000 then pieces[#pieces + 1] = #text
                else lines = lines + 1; bytes = bytes + #text end
            else
                ended = true
                capture("end", lines, bytes, table.concat(pieces, " "), text)
            end
        end
        wxstart({"sh", "-c", "seq 1 200000; head -c 200000 /dev/zero | tr -c x x; echo; printf last"}, "onJob")
    )")) << error();
    ASSERT_TRUE(waitFor("end", 30));
    const Call end = last("end");
    // seq's lines 1 to 200000 and "last": 1088895 digits and 4 letters.
    EXPECT_TRUE(isInteger(end[0], 200001));
    EXPECT_TRUE(isInteger(end[1], 1088895 + 4));
    EXPECT_TRUE(isString(end[2], "65536 65536 65536 3392"));
    EXPECT_TRUE(isInteger(end[3], 0));
    EXPECT_TRUE(calls("late").empty());
}

// Stop interrupts the whole process group: the shell's child hears it and
// says so, and the job ends; also when this program ignores interrupts (as
// one started in the background by a shell does).
TEST_F(Additions, StopInterruptsTheProcessGroup)
{
    struct IgnoredInterrupts {
        void (*previous)(int) = std::signal(SIGINT, SIG_IGN);
        ~IgnoredInterrupts() { std::signal(SIGINT, previous); }
    } ignored;
    ASSERT_TRUE(run(R"(
        function onJob(event, pid, a, b)
            if event == "line" then capture("line", a) else capture("end", a) end
        end
        pid = wxstart({"sh", "-c", "trap : INT; sh -c 'trap \"echo interrupted; exit 130\" INT; echo ready; while :; do sleep 0.05; done'; echo after $?"}, "onJob")
        capture("pid", pid)
        capture("unknown", wxstop(1))
    )")) << error();
    const std::string pid = std::to_string(last("pid")[0].integer);
    EXPECT_TRUE(isInteger(last("unknown")[0], 0));
    ASSERT_TRUE(waitFor("line", 10));
    ASSERT_TRUE(run("capture('sent', wxstop(" + pid + "))")) << error();
    EXPECT_TRUE(isInteger(last("sent")[0], 1));
    ASSERT_TRUE(waitFor("end", 10));
    std::vector<std::string> lines;
    for (const auto &line : calls("line"))
        lines.push_back(line[0].text);
    EXPECT_EQ(lines, (std::vector<std::string>{"ready", "interrupted", "after 130"}));
    EXPECT_TRUE(isInteger(last("end")[0], 0));
}

}  // namespace
