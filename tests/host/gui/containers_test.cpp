// Splitter, notebook and HTML view.
#include "gui_test.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>

#include <wx/button.h>
#include <wx/dcmemory.h>
#include <wx/html/htmlwin.h>
#include <wx/html/winpars.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/splitter.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>
#include <wx/treectrl.h>

#include "objects.h"
#include "primitives/containers.h"

using namespace tovelwin;
using namespace tovelwin::testing;

namespace {

// The first cast is unchecked, so it holds only for a captured value that points to a wxWindow.
// The dynamic_cast then turns a window of another class into nullptr instead of a wrongly typed
// pointer.
template <class T> T *pointerOf(const Captured &value)
{
    return dynamic_cast<T *>(static_cast<wxWindow *>(value.pointer));
}

// ---- Splitter --------------------------------------------------------------

// A splitter on the frame with two panes made on it, and two panels made on
// the frame; snippets see them as s, a, b, p, q.
class Splitter : public GuiTest {
protected:
    // The splitter comes from the script call under test and not from new, so the tests run on the
    // window as the primitive makes it. The kind is asserted before the pointer is read, and a
    // fatal failure here keeps the test body from running on a null splitter.
    void SetUp() override
    {
        GuiTest::SetUp();
        ASSERT_TRUE(run(R"(capture("splitter", wxcast(wxframe()):splitter()))")) << error();
        ASSERT_EQ(last("splitter")[0].kind, KIND_SPLITTER);
        splitter = pointerOf<wxSplitterWindow>(last("splitter")[0]);
        ASSERT_NE(splitter, nullptr);
        // The toolkit bounds a sash position by the splitter's size; 300 by 200 leaves room for
        // the positions 10, 40 and 50 used below, in either direction.
        splitter->SetSize(300, 200);
        a = new wxPanel(splitter);
        b = new wxPanel(splitter);
        // Unlike a and b, these two are children of the frame, so a split with them needs a change
        // of parent first.
        p = new wxPanel(frame());
        q = new wxPanel(frame());
        expose("s", splitter);
        expose("a", a);
        expose("b", b);
        expose("p", p);
        expose("q", q);
    }
    // Puts the lookups of the five exposed windows in front of the body, which can then use them
    // as locals. They are fetched again on each call, so a local that a body redefines does not
    // carry over to the next one. The result is false on a script error, with its text in error().
    bool runOnSplitter(const std::string &body)
    {
        return run(
            "local s = testwindow('s', 22363) local a, b = testwindow('a'), testwindow('b') "
            "local p, q = testwindow('p'), testwindow('q') " +
            body);
    }

    // These pointers own nothing: the toolkit destroys a window with its parent. After
    // destroyFrame() they must not be used.
    wxSplitterWindow *splitter = nullptr;
    wxPanel *a = nullptr, *b = nullptr, *p = nullptr, *q = nullptr;
};

TEST_F(Splitter, SplitterStyleAndMinimumPaneSize)
{
    EXPECT_EQ(splitter->GetParent(), frame());
    EXPECT_EQ(splitter->GetName(), wxString::FromUTF8("splitter"));
    EXPECT_TRUE(splitter->HasFlag(wxSP_3DBORDER));
    EXPECT_TRUE(splitter->HasFlag(wxSP_3DSASH));
    EXPECT_FALSE(splitter->IsSplit());
    // A positive minimum goes first, so that the 0 read after the negative call shows that this
    // call reset the 30 and was not merely ignored.
    ASSERT_TRUE(runOnSplitter("s:min(30)")) << error();
    EXPECT_EQ(splitter->GetMinimumPaneSize(), 30);
    // A negative minimum is none.
    ASSERT_TRUE(runOnSplitter("s:min(-20)")) << error();
    EXPECT_EQ(splitter->GetMinimumPaneSize(), 0);
}

// Both directions run on the same two children with the same sash position, so the cases differ
// only in the split mode.
TEST_F(Splitter, ChildrenSplitEitherWay)
{
    const struct {
        const char *call;
        wxSplitMode mode;
    } cases[] = {{"s:horizontal(a, b, 50)", wxSPLIT_HORIZONTAL}, {"s:vertical(a, b, 50)", wxSPLIT_VERTICAL}};
    for (const auto &c : cases) {
        ASSERT_TRUE(runOnSplitter(c.call)) << error();
        ASSERT_TRUE(splitter->IsSplit()) << c.call;
        EXPECT_EQ(splitter->GetSplitMode(), c.mode) << c.call;
        EXPECT_EQ(splitter->GetWindow1(), a) << c.call;
        EXPECT_EQ(splitter->GetWindow2(), b) << c.call;
        EXPECT_EQ(splitter->GetSashPosition(), 50) << c.call;
        // The toolkit splits only a splitter that is not split yet, and Unsplit hides the pane it
        // removes, by default the second. Undoing the split and showing both panels lets the next
        // case start from the same state.
        splitter->Unsplit();
        a->Show();
        b->Show();
    }
}

// "horizontal" takes only the splitter's own children; "vertical" adopts
// windows made elsewhere.
TEST_F(Splitter, WindowsMadeElsewhereSplitOnlyVertically)
{
    // The refusal is silent: the script ends without an error, so the state of the windows is what
    // tells whether the call did anything. Position 0 leaves the place of the sash to the toolkit.
    ASSERT_TRUE(runOnSplitter("s:horizontal(p, q, 0)")) << error();
    EXPECT_FALSE(splitter->IsSplit());
    EXPECT_EQ(p->GetParent(), frame());
    // The same pair and position as in the refused call, so the outcome depends on the method
    // alone.
    ASSERT_TRUE(runOnSplitter("s:vertical(p, q, 0)")) << error();
    ASSERT_TRUE(splitter->IsSplit());
    EXPECT_EQ(splitter->GetSplitMode(), wxSPLIT_VERTICAL);
    EXPECT_EQ(p->GetParent(), splitter);
    EXPECT_EQ(q->GetParent(), splitter);
    EXPECT_EQ(splitter->GetWindow1(), p);
    EXPECT_EQ(splitter->GetWindow2(), q);
}

// Each second call would show in at least one check if it took effect: s:horizontal(b, a, 10), for
// example, would change the mode, swap the panes and move the sash from 40 to 10.
TEST_F(Splitter, ASecondSplitChangesNothing)
{
    for (const char *second : {"s:horizontal(b, a, 10)", "s:vertical(p, q, 10)", "s:vertical(b, a, 10)"}) {
        ASSERT_TRUE(runOnSplitter("s:vertical(a, b, 40)")) << error();
        ASSERT_TRUE(runOnSplitter(second)) << error();
        EXPECT_EQ(splitter->GetSplitMode(), wxSPLIT_VERTICAL) << second;
        EXPECT_EQ(splitter->GetWindow1(), a) << second;
        EXPECT_EQ(splitter->GetWindow2(), b) << second;
        EXPECT_EQ(splitter->GetSashPosition(), 40) << second;
        // Guards against a call that adopts its windows first and only then finds the splitter
        // already split: p must still belong to the frame.
        EXPECT_EQ(p->GetParent(), frame()) << second;
        splitter->Unsplit();
        a->Show();
        b->Show();
    }
}

// A window cannot become a pane of a splitter inside it, nor of itself, and
// the top-level frame stays top-level.
TEST_F(Splitter, VerticalRefusesWindowsThatWouldMakeACycle)
{
    // The chain is frame, outer, inner. Making outer a pane of inner would turn outer into a child
    // of its own child.
    wxPanel *outer = new wxPanel(frame());
    wxSplitterWindow *inner = new wxSplitterWindow(outer);
    expose("outer", outer);
    expose("inner", inner);
    // In the second case p is acceptable by itself and comes first, with the bad window after it.
    // The checks on p's parent below therefore also show that a refusal over the second window
    // leaves the first where it was.
    const char *cases[] = {
        "testwindow('inner', 22363):vertical(testwindow('outer'), p, 0)",
        "testwindow('inner', 22363):vertical(p, testwindow('inner'), 0)",
        "s:vertical(wxcast(wxframe()), p, 0)",
    };
    for (const char *c : cases) {
        ASSERT_TRUE(runOnSplitter(c)) << error();
        EXPECT_FALSE(inner->IsSplit()) << c;
        EXPECT_FALSE(splitter->IsSplit()) << c;
        EXPECT_EQ(outer->GetParent(), frame()) << c;
        EXPECT_EQ(inner->GetParent(), outer) << c;
        EXPECT_EQ(p->GetParent(), frame()) << c;
        EXPECT_TRUE(frame()->IsTopLevel());
    }
}

// A window adopted from a parent with a sizer leaves that sizer: its place
// comes from the splitter now.
TEST_F(Splitter, AdoptedWindowsLeaveTheirFormerSizer)
{
    auto *sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(splitter, 1, wxEXPAND);
    sizer->Add(p, 1, wxEXPAND);
    sizer->Add(q, 1, wxEXPAND);
    // The frame takes ownership of the sizer here, so the test does not delete it.
    frame()->SetSizer(sizer);
    ASSERT_TRUE(runOnSplitter("s:vertical(p, q, 0)")) << error();
    EXPECT_EQ(p->GetContainingSizer(), nullptr);
    EXPECT_EQ(q->GetContainingSizer(), nullptr);
    // Of the three items added, p and q are gone and the splitter remains, so adoption must not
    // disturb the items of other windows.
    EXPECT_EQ(sizer->GetItemCount(), 1u);
    // A new layout runs over what is left in the sizer; the split must come through it with p
    // still in place.
    frame()->Layout();
    EXPECT_EQ(splitter->GetWindow1(), p);
}

// Pages of a notebook made after the splitter become its panes: the notebook
// forgets them (it used to delete them again, already destroyed with the
// splitter, when the frame ended) and goes on working with its other pages.
TEST_F(Splitter, VerticalTakesPagesOutOfTheirNotebook)
{
    // The local b here is the notebook and hides the panel b from the prelude. Lua evaluates the
    // arguments first, so A and B exist as pages before the split takes them. C is added
    // afterwards, to a notebook that has just lost both.
    ASSERT_TRUE(runOnSplitter(R"(
        local b = wxcast(wxframe()):notebook()
        s:vertical(b:add("A", 1), b:add("B", 0), 50)
        capture("book", b, b:add("C", 1))
    )")) << error();
    auto *book = pointerOf<wxNotebook>(last("book")[0]);
    ASSERT_NE(book, nullptr);
    // C is the only page left, and so has index 0 although it was added third.
    ASSERT_EQ(book->GetPageCount(), 1u);
    EXPECT_EQ(book->GetPage(0), pointerOf<wxWindow>(last("book")[1]));
    ASSERT_TRUE(splitter->IsSplit());
    for (wxWindow *pane : {splitter->GetWindow1(), splitter->GetWindow2()}) {
        EXPECT_EQ(pane->GetParent(), splitter);
        EXPECT_EQ(book->FindPage(pane), wxNOT_FOUND);
    }
    // Ending the frame inside the test body makes the notebook and the splitter both tear down
    // what they still hold, which is where a pane listed in both would be destroyed twice.
    destroyFrame();
    flush();
}

// A pane of another splitter leaves it (that one unsplits), and the frame's
// own bars are never adopted.
TEST_F(Splitter, VerticalTakesPanesFromAnotherSplitterButNeverTheFramesBars)
{
    // Puts p into the first splitter, so that the next split has to take it out of a live split
    // and not just from the frame.
    ASSERT_TRUE(runOnSplitter("s:vertical(p, q, 0)")) << error();
    auto *other = new wxSplitterWindow(frame());
    auto *c = new wxPanel(other);
    expose("other", other);
    expose("c", c);
    // One pane is taken from elsewhere and the other is already a child of the target, so a single
    // call covers both kinds.
    ASSERT_TRUE(runOnSplitter("testwindow('other', 22363):vertical(p, testwindow('c'), 10)")) << error();
    EXPECT_FALSE(splitter->IsSplit());
    ASSERT_TRUE(other->IsSplit());
    EXPECT_EQ(other->GetWindow1(), p);
    EXPECT_EQ(p->GetParent(), other);

    ASSERT_TRUE(run(R"(wxframe():statusbar(2))")) << error();
    frame()->CreateToolBar();
    expose("statusbar", frame()->GetStatusBar());
    expose("toolbar", frame()->GetToolBar());
    // The status bar is tried as the first pane and the toolbar as the second, so both argument
    // positions have to refuse a bar. The splitter is unsplit by now, so an existing split cannot
    // be the reason for the refusal.
    for (const char *call :
         {"s:vertical(testwindow('statusbar'), q, 0)", "s:vertical(q, testwindow('toolbar'), 0)"}) {
        ASSERT_TRUE(runOnSplitter(call)) << error();
        EXPECT_FALSE(splitter->IsSplit()) << call;
        EXPECT_EQ(frame()->GetStatusBar()->GetParent(), frame()) << call;
        EXPECT_EQ(frame()->GetToolBar()->GetParent(), frame()) << call;
    }
    destroyFrame();
    flush();
}

// ---- Notebook --------------------------------------------------------------

class Notebook : public GuiTest {
protected:
    // The arguments are pasted between the call's parentheses, so a string must bring its own Lua
    // quotes, as in "'left'". A script error gives nullptr and leaves its text in error() for the
    // caller to check.
    wxNotebook *make(const std::string &arguments)
    {
        if (!run("capture('notebook', wxcast(wxframe()):notebook(" + arguments + "))"))
            return nullptr;
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and so cannot
        // stand in a function that returns a pointer.
        EXPECT_EQ(last("notebook")[0].kind, KIND_NOTEBOOK);
        return pointerOf<wxNotebook>(last("notebook")[0]);
    }
};

TEST_F(Notebook, SidesIncludingTheLiteralRigth)
{
    const struct {
        const char *arguments;
        long side;
    } cases[] = {
        {"", wxNB_TOP},        {"'top'", wxNB_TOP},     {"'bottom'", wxNB_BOTTOM},
        {"'left'", wxNB_LEFT}, {"'rigth'", wxNB_RIGHT}, {"''", wxNB_TOP},
    };
    for (const auto &c : cases) {
        wxNotebook *notebook = make(c.arguments);
        ASSERT_NE(notebook, nullptr) << c.arguments << ": " << error();
        // The window style holds other flags as well, so only the bits of the tab side are
        // compared.
        EXPECT_EQ(notebook->GetWindowStyleFlag() & wxBK_ALIGN_MASK, c.side) << c.arguments;
        EXPECT_EQ(notebook->GetName(), wxString::FromUTF8("notebook"));
        EXPECT_EQ(notebook->GetParent(), frame());
    }
    // These fail for different reasons: 'right' is not the accepted spelling, 'Top' shows that
    // case matters, and in 'top|rigth|middle' one unknown word spoils the whole string although
    // the other two are known.
    for (const char *bad : {"'right'", "'Top'", "'top|rigth|middle'"}) {
        EXPECT_EQ(make(bad), nullptr) << bad;
        EXPECT_NE(error().find("incorrect option string"), std::string::npos) << error();
    }
}

TEST_F(Notebook, AddSelectAndDeletePages)
{
    // The calls make the front page change each time: Second comes forward as it is added,
    // select(0) brings First back, and Third must then replace it.
    ASSERT_TRUE(run(R"(
        local n = wxcast(wxframe()):notebook()
        local first = n:add("First", 0)
        local second = n:add("Second", 1)
        capture("pages", n, first, second)
        capture("shown")
        n:select(0)
        capture("shown")
        -- Only the high bits set: the flag is still true.
        n:add("Third", 0x100000000)
        capture("shown")
    )")) << error();
    auto *notebook = pointerOf<wxNotebook>(last("pages")[0]);
    ASSERT_NE(notebook, nullptr);
    ASSERT_EQ(notebook->GetPageCount(), 3u);
    EXPECT_EQ(last("pages")[1].kind, KIND_WINDOW);
    auto *first = pointerOf<wxPanel>(last("pages")[1]);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(notebook->GetPage(0), first);
    EXPECT_EQ(first->GetParent(), notebook);
    EXPECT_EQ(first->GetName(), wxString::FromUTF8("panel"));
    EXPECT_TRUE(first->HasFlag(wxTAB_TRAVERSAL));
    EXPECT_TRUE(first->HasFlag(wxNO_BORDER));
    EXPECT_EQ(notebook->GetPageText(1), wxString::FromUTF8("Second"));
    // Index 2 is in front only if 0x100000000 counted as true. Cut to 32 bits the flag would be 0,
    // and page 0, selected just before, would have stayed in front.
    EXPECT_EQ(notebook->GetSelection(), 2);
}

TEST_F(Notebook, SelectAndDeleteOutsideThePagesChangeNothing)
{
    // With pages 0 and 1, index 2 is the first one past the end, -1 is the toolkit's own
    // wxNOT_FOUND, and the last two are the limits of a 32-bit integer. None of them may raise a
    // script error, since the loop is not protected.
    ASSERT_TRUE(run(R"(
        local n = wxcast(wxframe()):notebook()
        n:add("First", 1) n:add("Second", 0)
        capture("notebook", n)
        for _, index in ipairs({5, 2, -1, -2147483648, 2147483647}) do
            n:select(index)
            n:delete(index)
        end
    )")) << error();
    auto *notebook = pointerOf<wxNotebook>(last("notebook")[0]);
    ASSERT_NE(notebook, nullptr);
    EXPECT_EQ(notebook->GetPageCount(), 2u);
    EXPECT_EQ(notebook->GetSelection(), 0);
}

// The grid is made on the page, so deleting the page must end both values. The script calls them
// under pcall, which turns the expected errors into captured results and lets the snippet go on to
// its end.
TEST_F(Notebook, DeleteDestroysThePageAndItsValuesAreDead)
{
    ASSERT_TRUE(run(R"(
        local n = wxcast(wxframe()):notebook()
        local first = n:add("First", 1)
        local grid = wxcast(first):grid(2, 2)
        n:add("Second", 0)
        n:delete(0)
        capture("count", n:select(0))
        local ok, message = pcall(function() return grid:rows() end)
        capture("grid", ok and 1 or 0, tostring(message))
        ok, message = pcall(function() return first:grid(1, 1) end)
        capture("page", ok and 1 or 0, tostring(message))
        capture("notebook", n)
    )")) << error();
    auto *notebook = pointerOf<wxNotebook>(last("notebook")[0]);
    ASSERT_NE(notebook, nullptr);
    EXPECT_EQ(notebook->GetPageCount(), 1u);
    // Second was page 1 and moved down to index 0 when First was deleted.
    EXPECT_EQ(notebook->GetPageText(0), wxString::FromUTF8("Second"));
    for (const char *value : {"grid", "page"}) {
        EXPECT_TRUE(isInteger(last(value)[0], 0)) << value;
        EXPECT_NE(last(value)[1].text.find("window has been destroyed"), std::string::npos)
            << last(value)[1].text;
    }
}

// A "page" handler may change the pages itself: the notebook reports what
// its own changes bring to the front once each change is over (a delete in
// the handler used to run inside the toolkit's page removal and crash it).
// Each case: the handler's body, the snippet that starts it, the calls the
// handler receives (new, old) and the pages left, with the one in front.
TEST_F(Notebook, PageHandlersMayChangeThePages)
{
    // An old index of -1 means that the page formerly in front is gone. In the first case
    // select(2) reports (2, 0); deleting page 2 brings 1 forward, hence (1, -1); deleting that
    // gives (0, -1), and then nothing is left. In the third, B moves from index 1 to 0 but is the
    // same page. In the second, the test for 3, the index D gets, stops the handler from adding
    // pages for ever. In the last, selecting 0 when it is in front reports nothing, which ends the
    // chain.
    const struct {
        const char *handler;
        const char *start;
        std::vector<std::pair<int, int>> calls;
        std::vector<std::string> pages;
        int front;
    } cases[] = {
        {"nb:delete(new) nb:delete(0)", "nb:select(2)", {{2, 0}, {1, -1}, {0, -1}}, {}, -1},
        {"if new ~= 3 then nb:add('D', 1) end", "nb:select(1)", {{1, 0}, {3, 1}}, {"A", "B", "C", "D"}, 3},
        // The page in front stays in front: nothing more to report.
        {"nb:delete(old)", "nb:select(1)", {{1, 0}}, {"B", "C"}, 0},
        {"if new == 3 then nb:delete(new) end", "nb:add('D', 1)", {{3, 0}, {2, -1}}, {"A", "B", "C"}, 2},
        {"nb:select(0)", "nb:select(2)", {{2, 0}, {0, 2}}, {"A", "B", "C"}, 0},
    };
    for (const auto &c : cases) {
        // Captured calls add up over the cases, and the whole list is compared below, so the calls
        // of the previous case must go first.
        clearCalls();
        // The notebook and the handler are globals because push takes the function by name and the
        // handler finds nb when it runs. The handler is pushed after the three pages are added, so
        // those additions are not among the received calls.
        ASSERT_TRUE(run(std::string(R"(
            nb = wxcast(wxframe()):notebook()
            nb:add("A", 1) nb:add("B", 0) nb:add("C", 0)
            capture("notebook", nb)
            function onPage(new, old, book)
                capture("page", new, old)
                )") + c.handler +
                        R"(
            end
            wxcast(nb):push("onPage", "page")
            )" + c.start))
            << c.handler << ": " << error();
        auto *notebook = pointerOf<wxNotebook>(last("notebook")[0]);
        ASSERT_NE(notebook, nullptr);
        std::vector<std::pair<int, int>> received;
        for (const Call &call : calls("page"))
            received.emplace_back(static_cast<int>(call[0].integer), static_cast<int>(call[1].integer));
        EXPECT_EQ(received, c.calls) << c.handler;
        std::vector<std::string> pages;
        for (size_t i = 0; i < notebook->GetPageCount(); ++i)
            pages.push_back(notebook->GetPageText(i).utf8_string());
        EXPECT_EQ(pages, c.pages) << c.handler;
        EXPECT_EQ(notebook->GetSelection(), c.front) << c.handler;
        // Removes this case's notebook, so that the frame does not gather one for every case.
        notebook->Destroy();
    }
}

// A page the person brings to the front is reported from the event queue,
// once the toolkit's switch is over, so the handler may delete pages there
// too.
TEST_F(Notebook, DeletingPagesAfterThePersonsChoice)
{
    ASSERT_TRUE(run(R"(
        nb = wxcast(wxframe()):notebook()
        nb:add("A", 1) nb:add("B", 0) nb:add("C", 0)
        capture("notebook", nb)
        function onPage(new, old, book)
            capture("page", new, old)
            nb:delete(new) nb:delete(0)
        end
        wxcast(nb):push("onPage", "page")
    )")) << error();
    auto *notebook = pointerOf<wxNotebook>(last("notebook")[0]);
    ASSERT_NE(notebook, nullptr);
    // SetSelection sends the toolkit's page change event, as a click on a tab would, and so stands
    // in for the person's choice; the script's own select is not involved.
    notebook->SetSelection(2);
    // Nothing may have reached the handler yet: the report waits in the queue until flush() runs
    // it.
    EXPECT_TRUE(calls("page").empty());
    flush();
    EXPECT_EQ(notebook->GetPageCount(), 0u);
    std::vector<std::pair<int64_t, int64_t>> received;
    for (const Call &call : calls("page"))
        received.emplace_back(call[0].integer, call[1].integer);
    // The same handler and the same calls as in the first case of the table above, though the
    // first report now comes through the queue.
    EXPECT_EQ(received, (std::vector<std::pair<int64_t, int64_t>>{{2, 0}, {1, -1}, {0, -1}}));
}

// A page added in front and deleted again by the handler: its value is a
// destroyed window, not a dangling one.
TEST_F(Notebook, APageDeletedAsItIsAddedIsDestroyed)
{
    // The flag 1 brings B to the front, which calls onPage with B's index. By the time the script
    // uses the value that add returned, the page behind it is gone.
    ASSERT_TRUE(run(R"(
        nb = wxcast(wxframe()):notebook()
        nb:add("A", 1)
        function onPage(new) nb:delete(new) end
        wxcast(nb):push("onPage", "page")
        local page = nb:add("B", 1)
        local ok, message = pcall(function() return page:panel() end)
        capture("page", ok and 1 or 0, tostring(message))
    )")) << error();
    EXPECT_TRUE(isInteger(last("page")[0], 0));
    EXPECT_NE(last("page")[1].text.find("window has been destroyed"), std::string::npos)
        << last("page")[1].text;
}

// ---- HTML view -------------------------------------------------------------

class Html : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        ASSERT_TRUE(run(R"(capture("html", wxcast(wxframe()):html()))")) << error();
        ASSERT_EQ(last("html")[0].kind, KIND_HTML);
        view = pointerOf<wxHtmlWindow>(last("html")[0]);
        ASSERT_NE(view, nullptr);
        expose("html", view);
    }
    // TearDown also runs after a fatal failure in the test body, so the written files go even
    // then. The base class comes last, in the reverse order of SetUp.
    void TearDown() override
    {
        for (const std::string &file : files)
            std::remove(file.c_str());
        GuiTest::TearDown();
    }
    // The counterpart of runOnSplitter for the view: the body sees it as h.
    bool runOnView(const std::string &body) { return run("local h = testwindow('html', 22368) " + body); }
    // The point sizes of the fonts that the view's parser makes for HTML
    // sizes 1 to 7.
    std::vector<int> sizes() const
    {
        // This is the view's own parser, not a copy, so its DC and font size are noted before the
        // measuring changes them.
        wxHtmlWinParser *parser = view->GetParser();
        wxDC *keptDC = parser->GetDC();
        const int keptSize = parser->GetFontSize();
        wxMemoryDC dc;
        parser->SetDC(&dc, 1.0);  // fonts are made for a DC, at scale 1 here
        std::vector<int> points;
        for (int size = 1; size <= 7; ++size) {
            parser->SetFontSize(size);
            // The size set just above selects the font, so the points are listed in the order of
            // the HTML sizes: index 0 for size 1, index 6 for size 7.
            points.push_back(parser->CreateCurrentFont()->GetPointSize());
        }
        // The parser outlives the local dc, so its former DC must be back before this function
        // returns; otherwise it would keep a pointer to a destroyed one.
        parser->SetFontSize(keptSize);
        parser->SetDC(keptDC, 1.0);
        return points;
    }
    // Writes the text into the test's temporary directory, notes the path for TearDown and returns
    // it. Binary mode keeps the bytes as given.
    std::string writeFile(const std::string &name, const std::string &text)
    {
        const std::string path = ::testing::TempDir() + name;
        // The stream is a temporary and closes at the end of this statement, so the file is
        // complete before a snippet loads it.
        std::ofstream(path, std::ios::binary) << text;
        files.push_back(path);
        return path;
    }

    wxHtmlWindow *view = nullptr;
    // Paths written by writeFile, which TearDown removes.
    std::vector<std::string> files;
};

TEST_F(Html, ViewStyleAndName)
{
    EXPECT_EQ(view->GetParent(), frame());
    EXPECT_EQ(view->GetName(), wxString::FromUTF8("htmlWindow"));
    EXPECT_TRUE(view->HasFlag(wxHW_SCROLLBAR_AUTO));
}

// The sizes are the base times 1, 1.2, 1.4, 1.6, 1.8, 2 and 2.2, with the fraction dropped from
// the product and not from the base: 9.5 times 1.2 is 11.4 and gives 11, while 9 times 1.2 would
// give 10. A base of 1 gives 1.8, cut to 1, for the fifth size.
TEST_F(Html, FontSetsTheSevenSizesFromTheBase)
{
    const struct {
        const char *base;
        std::vector<int> sizes;
    } cases[] = {
        {"10", {10, 12, 14, 16, 18, 20, 22}},
        {"9.5", {9, 11, 13, 15, 17, 19, 20}},
        {"1", {1, 1, 1, 1, 1, 2, 2}},
        {"12", {12, 14, 16, 19, 21, 24, 26}},
        {"1000", {1000, 1200, 1400, 1600, 1800, 2000, 2200}},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(runOnView(std::string("h:font(") + c.base + ")")) << error();
        EXPECT_EQ(sizes(), c.sizes) << c.base;
    }
}

// A base size that no font can have leaves the sizes as they were (the
// toolkit would assert on sizes below 1 or beyond what it can scale).
TEST_F(Html, FontIgnoresBaseSizesOutsideItsRange)
{
    // A known valid base first, so that "unchanged" is compared with sizes that a font call has
    // set.
    ASSERT_TRUE(runOnView("h:font(10)")) << error();
    const std::vector<int> before = sizes();
    // In Lua 0/0 is not a number and 1/0 is infinity. 0.5 and 1000.5 lie just outside the bounds,
    // while the test above shows that 1 and 1000 themselves are accepted.
    for (const char *base : {"0", "-3", "0.5", "0/0", "1/0", "-1/0", "1e9", "1000.5"}) {
        ASSERT_TRUE(runOnView(std::string("h:font(") + base + ")")) << error();
        EXPECT_EQ(sizes(), before) << base;
    }
}

// Calls the calculation directly, without a window or a script, so this needs no fixture.
TEST(HtmlFontSizes, ProductsTruncateTowardZero)
{
    const auto ten = htmlFontSizes(10.0);
    ASSERT_TRUE(ten.has_value());
    EXPECT_EQ((*ten)[6], 22);
    EXPECT_EQ((*htmlFontSizes(kMaxHtmlBaseSize))[6], 2200);
    // Not-a-number compares false with everything, so a range check that only asks "too small or
    // too large" would let it pass.
    EXPECT_FALSE(htmlFontSizes(std::numeric_limits<double>::quiet_NaN()).has_value());
    EXPECT_FALSE(htmlFontSizes(0.999).has_value());
}

TEST_F(Html, LoadShowsALocalDocument)
{
    // A document in UTF-8 says so in the http-equiv form (without it, and
    // with the short <meta charset> form, the toolkit reads Latin-1).
    const std::string page = writeFile(
        "tovelwin_help.html",
        "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
        "<title>Help</title></head><body><h1>Tovel</h1><p>Grüße from the help page.</p></body></html>");
    // The path is pasted into a single-quoted Lua string, so it must hold no quote or backslash.
    ASSERT_TRUE(runOnView("h:load('" + page + "')")) << error();
    EXPECT_EQ(view->GetOpenedPageTitle(), wxString::FromUTF8("Help"));
    // The title is plain ASCII and would read the same in either encoding. The ü and ß take two
    // bytes each in UTF-8, so this text is found only if the charset was honoured.
    EXPECT_NE(view->ToText().Find(wxString::FromUTF8("Grüße from the help page.")), wxNOT_FOUND)
        << view->ToText().utf8_string();
}

// After a first document, relative locations are found beside it.
TEST_F(Html, RelativeLocationsFollowTheOpenedDocument)
{
    const std::string first =
        writeFile("tovelwin_first.html", "<html><title>First</title><body>1</body></html>");
    // The returned path is not needed: the point is that the second document is asked for by its
    // bare name.
    writeFile("tovelwin_second.html", "<html><title>Second</title><body><a name='end'>2</a></body></html>");
    // Both loads are in one snippet because the second depends on the first, whose directory is
    // the base for the bare name. The part after # is the anchor, checked apart from the title.
    ASSERT_TRUE(runOnView("h:load('" + first + "') h:load('tovelwin_second.html#end')")) << error();
    EXPECT_EQ(view->GetOpenedPageTitle(), wxString::FromUTF8("Second"));
    EXPECT_EQ(view->GetOpenedAnchor(), wxString::FromUTF8("end"));
}

// Locations that cannot be opened leave the document shown and are the
// toolkit's logged error (on standard error in tests), never an assertion.
TEST_F(Html, LocationsThatCannotBeOpenedKeepTheDocument)
{
    const std::string page =
        writeFile("tovelwin_kept.html", "<html><title>Kept</title><body>kept</body></html>");
    // Loaded once, before the loop, so this document has to survive all the failed loads in a row.
    ASSERT_TRUE(runOnView("h:load('" + page + "')")) << error();
    for (const std::string &location :
         {std::string("no-such-page.html"), ::testing::TempDir() + "missing/none.html",
          std::string("http://example.invalid/"), std::string(""), ::testing::TempDir(), std::string("#top"),
          std::string("#"), std::string("file:"), std::string("file:#x")}) {
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(runOnView("h:load('" + location + "')")) << error();
        const std::string logged = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(view->GetOpenedPageTitle(), wxString::FromUTF8("Kept")) << location;
        // The empty location must keep the document as well, but a logged message is not asked of
        // it.
        if (!location.empty()) {
            EXPECT_NE(logged, "") << location;
        }
    }
}

// ---- Argument counts -------------------------------------------------------

// Below its minimum every primitive of these kinds is the input error and
// changes nothing.
class ViewArguments : public GuiTest {};

TEST_F(ViewArguments, BelowTheMinimumIsTheInputErrorAndChangesNothing)
{
    // Each case misses at least one argument and has a valid target, so the count is what fails.
    // The splitter's panes are its own children, for example, and only the sash position is
    // missing. The name in front of each function is used below to find the right message.
    ASSERT_TRUE(run(R"(
        local w = wxcast(wxframe())
        local g = w:grid(2, 2)
        local t = w:treeview()
        local s = w:splitter()
        local a, b = wxcast(s):grid(1, 1), wxcast(s):grid(1, 1)
        local n = w:notebook()
        local h = w:html()
        local cases = {
            {"grid", function() return w:grid(1) end},
            {"__get", function() return g:__get(0) end},
            {"__set", function() return g:__set(0, 0) end},
            {"label", function() return g:label(0) end},
            {"width", function() return g:width(0) end},
            {"height", function() return g:height(0) end},
            {"readonly", function() return g:readonly(0) end},
            {"root", function() return t:root() end},
            {"append", function() return t:append("") end},
            {"min", function() return s:min() end},
            {"horizontal", function() return s:horizontal(wxcast(a), wxcast(b)) end},
            {"vertical", function() return s:vertical(wxcast(a), wxcast(b)) end},
            {"add", function() return n:add("page") end},
            {"select", function() return n:select() end},
            {"delete", function() return n:delete() end},
            {"load", function() return h:load() end},
            {"font", function() return h:font() end},
        }
        for _, c in ipairs(cases) do
            local ok, message = pcall(c[2])
            capture("result", c[1], ok and 1 or 0, tostring(message))
        end
        capture("objects", g, t, s, n)
    )")) << error();
    // Without this count, a snippet that captured nothing would pass the loop below without a
    // single check.
    ASSERT_EQ(calls("result").size(), 17u);
    for (const Call &result : calls("result")) {
        EXPECT_TRUE(isInteger(result[1], 0)) << result[0].text;
        EXPECT_NE(result[2].text.find("bad arguments to '" + result[0].text + "'"), std::string::npos)
            << result[2].text;
    }
    // The objects are looked at after the failed calls: the tree has no items, the splitter no
    // split and the notebook no page.
    const Call objects = last("objects");
    EXPECT_EQ(pointerOf<wxTreeCtrl>(objects[1])->GetCount(), 0u);
    EXPECT_FALSE(pointerOf<wxSplitterWindow>(objects[2])->IsSplit());
    EXPECT_EQ(pointerOf<wxNotebook>(objects[3])->GetPageCount(), 0u);
}

// A native control cannot hold windows on this platform (the toolkit would
// assert and crash): the creators refuse it as a parent.
TEST_F(ViewArguments, CreatorsRefuseAParentThatCannotHoldWindows)
{
    // Made with the toolkit directly and then exposed, since the snippets need a native control as
    // the target of the creators.
    wxButton *button = new wxButton(frame(), wxID_ANY, wxString::FromUTF8("b"));
    expose("button", button);
    for (const char *creator : {"grid(1, 1)", "treeview()", "splitter()", "notebook()", "html()"}) {
        EXPECT_FALSE(run(std::string("testwindow('button'):") + creator)) << creator;
        EXPECT_NE(error().find("window cannot hold controls"), std::string::npos) << error();
    }
    // The refusal has to come before the new window is made: the button must not be left with a
    // child from any of the five attempts.
    EXPECT_TRUE(button->GetChildren().empty());
}

}  // namespace
