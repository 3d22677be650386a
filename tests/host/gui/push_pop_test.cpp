// Setting windows aside with the frame primitive "push" and bringing them
// back with "pop", for every kind of window a script can hold: the place a
// window leaves (sizer, notebook page, splitter pane) forgets it, windows
// that cannot leave their place stay, and the frame ends cleanly afterwards.
#include "gui_test.h"

#include <wx/notebook.h>
#include <wx/sizer.h>
#include <wx/splitter.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>

using namespace tovelwin::testing;

namespace {

using PushPop = GuiTest;

const char kBuild[] = R"(
    f = wxframe()
    frame = wxcast(f)
    panel = frame:panel()
    sizer = panel:sizer("verbox")
    button = panel:button("b")
    sizer:add(button)
    book = frame:notebook()
    page = book:add("A", 1)
    book:add("B", 0)
    split = frame:splitter()
    left = wxcast(split):panel()
    right = wxcast(split):panel()
    split:vertical(left, right, 0)
    grid = panel:grid(2, 2)
    tree = panel:treeview()
    html = panel:html()
    f:statusbar(1)
    capture("objects", button, page, left, grid, tree, html, book, split)
)";

TEST_F(PushPop, TheWindowsPlaceForgetsIt)
{
    ASSERT_TRUE(run(kBuild)) << error();
    const Call objects = last("objects");
    ASSERT_EQ(objects.size(), 8u);
    auto *button = static_cast<wxWindow *>(objects[0].pointer);
    auto *page = static_cast<wxWindow *>(objects[1].pointer);
    auto *left = static_cast<wxWindow *>(objects[2].pointer);
    auto *book = static_cast<wxNotebook *>(objects[6].pointer);
    auto *split = static_cast<wxSplitterWindow *>(objects[7].pointer);
    wxSizer *sizer = button->GetParent()->GetSizer();
    ASSERT_NE(sizer, nullptr);
    expose("button", button);
    expose("page", page);
    expose("left", left);
    expose("book", book);

    ASSERT_TRUE(run(R"(
        local f = wxframe()
        f:push(testwindow("button")) f:push(testwindow("page")) f:push(testwindow("left"))
    )")) << error();
    EXPECT_EQ(button->GetContainingSizer(), nullptr);
    EXPECT_EQ(sizer->GetItem(button), nullptr);
    EXPECT_EQ(book->GetPageCount(), 1u);
    EXPECT_EQ(book->FindPage(page), wxNOT_FOUND);
    EXPECT_FALSE(split->IsSplit());
    EXPECT_NE(split->GetWindow1(), left);
    for (wxWindow *window : {button, page, left}) {
        EXPECT_EQ(window->GetParent(), frame()->parking);
        EXPECT_FALSE(window->IsShown());
    }

    ASSERT_TRUE(run(R"(
        local f = wxframe()
        f:pop(testwindow("button")) f:pop(testwindow("page")) f:pop(testwindow("left"))
    )")) << error();
    for (wxWindow *window : {button, page, left}) {
        EXPECT_EQ(window->GetParent(), frame());
        EXPECT_TRUE(window->IsShown());
    }
    // A page popped straight from its notebook leaves it too.
    ASSERT_TRUE(run(R"(wxframe():pop(testwindow("book", 22366):add('C', 1)))")) << error();
    EXPECT_EQ(book->GetPageCount(), 1u);
    destroyFrame();
}

// The frame and the bars it lays out itself stay where they are.
TEST_F(PushPop, TopLevelWindowsAndTheFramesBarsStay)
{
    ASSERT_TRUE(run(R"(wxframe():statusbar(2))")) << error();
    frame()->CreateToolBar();
    expose("statusbar", frame()->GetStatusBar());
    expose("toolbar", frame()->GetToolBar());
    ASSERT_TRUE(run(R"(
        local f = wxframe()
        f:push(wxcast(f))
        f:push(testwindow("statusbar"))
        f:push(testwindow("toolbar"))
    )")) << error();
    EXPECT_EQ(frame()->GetParent(), nullptr);
    for (wxWindow *bar :
         {static_cast<wxWindow *>(frame()->GetStatusBar()), static_cast<wxWindow *>(frame()->GetToolBar())}) {
        EXPECT_EQ(bar->GetParent(), frame());
        EXPECT_TRUE(bar->IsShown());
    }
}

// Every window kind pushed, popped and pushed again, in that order and
// reversed, then the frame destroyed with them all set aside.
TEST_F(PushPop, EveryKindSurvivesPushPopAndTheFramesEnd)
{
    ASSERT_TRUE(run(std::string(kBuild) + R"(
        local all = {button, page, left, right, grid, tree, html, book, split, panel}
        for _, w in ipairs(all) do f:push(wxcast(w)) end
        for i = #all, 1, -1 do f:pop(wxcast(all[i])) end
        f:update()
        for _, w in ipairs(all) do f:push(wxcast(w)) end
    )")) << error();
    flush();
    destroyFrame();
}

}  // namespace
