// Menu bar, tool bar and status bar.
#include "gui_test.h"

#include <set>

#include <wx/image.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>

#include "objects.h"
#include "text.h"

using namespace tovelwin;
using namespace tovelwin::testing;

namespace {

// Runs short scripts that build menu, tool and status bars on the test frame, then inspects the
// resulting wx widgets directly. Scripts hand their results over with capture or capturelist, and
// the test reads them through last and calls, mostly to compare returned ids with those of the
// widgets. Where a later script needs such an id, the test writes the number into its source text.
// Scripts that must fail are checked for their error message, and several also for what they leave
// on the frame.
std::string label(const wxMenuItem *item) { return toScript(item->GetItemLabel()); }

// Owns the image files a test writes: writeImage notes each path, and TearDown deletes them.
// Cleaning up there also covers a test cut short by a failed ASSERT, which returns from the test
// body only.
class Bars : public GuiTest {
protected:
    // A small image file for the tool bar.
    std::string writeImage(const std::string &name, wxBitmapType type)
    {
        // Image handlers are registered for the whole process, so a test that runs later may find
        // the PNG one already there. BMP needs no such step, as wxWidgets always has that handler.
        if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr)
            wxImage::AddHandler(new wxPNGHandler);
        const std::string path = ::testing::TempDir() + name;
        wxImage image(16, 16);
        image.SetRGB(wxRect(0, 0, 16, 16), 30, 120, 30);
        EXPECT_TRUE(image.SaveFile(fromScript(path.c_str()), type));
        images.push_back(path);
        return path;
    }
    void TearDown() override
    {
        for (const std::string &path : images)
            std::remove(path.c_str());
        GuiTest::TearDown();
    }
    std::vector<std::string> images;
};

// After the title, "_" adds a separator, ">" opens a submenu named by the next argument and "<"
// goes back to the parent menu. "^" switches check items on, and a second "^" switches them off,
// so Exit is a normal item again. The menu then holds six items: Open, Save, the separator,
// Recent, Autosave and Exit. The six ids are a different set: the separator and Recent give none,
// while a.txt and b.txt give one each.
TEST_F(Bars, MenuDescriptionBuildsItemsSubmenuModesAndReturnsSixIds)
{
    ASSERT_TRUE(run(R"(
        local ids = wxframe():menubar("File", "Open", "Save", "_", ">", "Recent", "a.txt", "b.txt",
                                      "<", "^", "Autosave", "^", "Exit")
        capture("count", #ids)
        capturelist("ids", ids)
    )")) << error();
    wxMenuBar *bar = frame()->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->GetMenuCount(), 1u);
    EXPECT_EQ(toScript(bar->GetMenuLabel(0)), "File");
    wxMenu *menu = bar->GetMenu(0);
    ASSERT_EQ(menu->GetMenuItemCount(), 6u);
    const wxMenuItemList &items = menu->GetMenuItems();
    std::vector<wxMenuItem *> item(items.begin(), items.end());
    EXPECT_EQ(label(item[0]), "Open");
    EXPECT_EQ(item[0]->GetKind(), wxITEM_NORMAL);
    EXPECT_EQ(label(item[1]), "Save");
    EXPECT_TRUE(item[2]->IsSeparator());
    ASSERT_TRUE(item[3]->IsSubMenu());
    EXPECT_EQ(label(item[3]), "Recent");
    wxMenu *recent = item[3]->GetSubMenu();
    ASSERT_EQ(recent->GetMenuItemCount(), 2u);
    EXPECT_EQ(label(recent->FindItemByPosition(0)), "a.txt");
    EXPECT_EQ(label(recent->FindItemByPosition(1)), "b.txt");
    EXPECT_EQ(label(item[4]), "Autosave");
    EXPECT_EQ(item[4]->GetKind(), wxITEM_CHECK);
    EXPECT_EQ(label(item[5]), "Exit");
    EXPECT_EQ(item[5]->GetKind(), wxITEM_NORMAL);

    EXPECT_TRUE(isInteger(last("count")[0], 6));
    const Call ids = last("ids");
    ASSERT_EQ(ids.size(), 6u);
    // Ids come back in the order of the arguments, so those of the submenu's items stand between
    // Save and Autosave.
    const wxMenuItem *expected[] = {
        item[0], item[1], recent->FindItemByPosition(0), recent->FindItemByPosition(1), item[4], item[5]};
    std::set<int64_t> unique;
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_TRUE(isInteger(ids[i], expected[i]->GetId())) << i;
        unique.insert(ids[i].integer);
        EXPECT_GT(ids[i].integer, 0);
    }
    EXPECT_EQ(unique.size(), 6u);
}

// "@" switches radio items on and off as "^" does for check items, so Plain after the second "@"
// is a normal item. A further menubar call with a title adds a menu to the right of the existing
// ones.
TEST_F(Bars, RadioModeMakesOneGroupAndMenusStandSideBySide)
{
    ASSERT_TRUE(run(R"(
        local frame = wxframe()
        frame:menubar("File", "Open")
        capturelist("ids", frame:menubar("View", "@", "Small", "Medium", "Large", "@", "Plain"))
    )")) << error();
    wxMenuBar *bar = frame()->GetMenuBar();
    ASSERT_EQ(bar->GetMenuCount(), 2u);
    EXPECT_EQ(toScript(bar->GetMenuLabel(1)), "View");
    wxMenu *view = bar->GetMenu(1);
    ASSERT_EQ(view->GetMenuItemCount(), 4u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(view->FindItemByPosition(i)->GetKind(), wxITEM_RADIO);
    EXPECT_EQ(view->FindItemByPosition(3)->GetKind(), wxITEM_NORMAL);
    const Call ids = last("ids");
    ASSERT_EQ(ids.size(), 4u);
    ASSERT_TRUE(run("local bar = wxframe():menubar() bar:check(" + std::to_string(ids[1].integer) + ", 1)"))
        << error();
    // Checking Medium must clear Small, and checking Large below must clear Medium, which holds
    // only if the three share one group.
    EXPECT_FALSE(view->FindItemByPosition(0)->IsChecked());
    EXPECT_TRUE(view->FindItemByPosition(1)->IsChecked());
    ASSERT_TRUE(run("wxframe():menubar():check(" + std::to_string(ids[2].integer) + ", 1)")) << error();
    EXPECT_FALSE(view->FindItemByPosition(1)->IsChecked());
    EXPECT_TRUE(view->FindItemByPosition(2)->IsChecked());
}

// The return value depends on the arguments: none gives the bar itself, made on demand, while a
// title gives the list of ids, empty here because no items follow it.
TEST_F(Bars, FrameAloneGivesTheMenuBarCreatingAnEmptyOne)
{
    EXPECT_EQ(frame()->GetMenuBar(), nullptr);
    ASSERT_TRUE(run(R"(capture("bar", wxframe():menubar()))")) << error();
    ASSERT_NE(frame()->GetMenuBar(), nullptr);
    EXPECT_EQ(frame()->GetMenuBar()->GetMenuCount(), 0u);
    EXPECT_EQ(last("bar")[0].kind, KIND_MENUBAR);
    EXPECT_EQ(last("bar")[0].pointer, frame()->GetMenuBar());
    ASSERT_TRUE(run(R"(local ids = wxframe():menubar("Empty") capture("n", #ids))")) << error();
    EXPECT_TRUE(isInteger(last("n")[0], 0));
}

TEST_F(Bars, BadSubmenuDirectivesAreInputErrorsKeepingTheMenuSoFar)
{
    // In turn: "<" with no submenu open, ">" with no name after it, and a second ">" while submenu
    // S is still open.
    const char *cases[] = {
        R"(wxframe():menubar("M", "A", "<"))",
        R"(wxframe():menubar("M", "A", ">"))",
        R"(wxframe():menubar("M", ">", "S", "x", ">", "T"))",
    };
    size_t menus = 0;
    for (const char *source : cases) {
        EXPECT_FALSE(run(source)) << source;
        EXPECT_NE(error().find("bad arguments"), std::string::npos) << error();
        ASSERT_NE(frame()->GetMenuBar(), nullptr);
        // Each failed call still leaves its menu on the bar, so the count goes 1, 2, 3 over the
        // cases.
        EXPECT_EQ(frame()->GetMenuBar()->GetMenuCount(), ++menus);
    }
    // From the first case: "A" was added before the stray "<" raised the error.
    EXPECT_EQ(toScript(frame()->GetMenuBar()->GetMenu(0)->FindItemByPosition(0)->GetItemLabel()), "A");
}

TEST_F(Bars, EmptyAndNonStringLabelsGetAVisiblePlaceholder)
{
    // The raw string passes \t and \xff on as written, and the script engine decodes them into a
    // tab and a single byte that is not valid UTF-8. The first menu gets three items, from "", 42
    // and the submenu named by {}; "x" goes inside that submenu. Numbers are not turned into text:
    // 42 and the title 7 both become the placeholder.
    ASSERT_TRUE(run(R"(
        local frame = wxframe()
        frame:menubar("", "", 42, ">", {}, "x", "<")
        frame:menubar(7, "&Open\tCtrl+O", "bad \xff byte")
    )")) << error();
    wxMenuBar *bar = frame()->GetMenuBar();
    ASSERT_EQ(bar->GetMenuCount(), 2u);
    EXPECT_EQ(toScript(bar->GetMenuLabel(0)), "(empty)");
    wxMenu *menu = bar->GetMenu(0);
    ASSERT_EQ(menu->GetMenuItemCount(), 3u);
    EXPECT_EQ(label(menu->FindItemByPosition(0)), "(empty)");
    EXPECT_EQ(label(menu->FindItemByPosition(1)), "(empty)");
    EXPECT_EQ(label(menu->FindItemByPosition(2)), "(empty)");
    EXPECT_EQ(toScript(bar->GetMenuLabel(1)), "(empty)");
    EXPECT_EQ(label(bar->GetMenu(1)->FindItemByPosition(0)), "&Open\tCtrl+O");
    // An invalid byte survives the round trip instead of emptying the label.
    EXPECT_EQ(label(bar->GetMenu(1)->FindItemByPosition(1)), "bad \xff byte");
}

// An id that matches no item is ignored, and label gives an empty string for it. Missing arguments
// are an error instead, as the loop at the end checks.
TEST_F(Bars, CheckEnableAndLabelByIdentifier)
{
    ASSERT_TRUE(run(R"(
        local frame = wxframe()
        local ids = frame:menubar("File", "Open", "^", "Autosave")
        local bar = frame:menubar()
        bar:check(ids[1], 1)            -- a normal item: nothing happens
        bar:check(ids[2], 1)
        bar:enable(ids[1], 0)
        bar:check(999999, 1)            -- no such item: nothing happens
        bar:enable(999999, 0)
        capture("labels", bar:label(ids[1]), bar:label(ids[2]), bar:label(999999))
        capture("ids", ids[1], ids[2])
    )")) << error();
    wxMenuBar *bar = frame()->GetMenuBar();
    const Call ids = last("ids");
    // Script lists start at 1, so ids[0] here is the script's ids[1], the normal item Open.
    EXPECT_FALSE(bar->FindItem(ids[0].integer)->IsCheckable());
    EXPECT_TRUE(bar->FindItem(ids[1].integer)->IsChecked());
    EXPECT_FALSE(bar->FindItem(ids[0].integer)->IsEnabled());
    const Call labels = last("labels");
    EXPECT_TRUE(isString(labels[0], "Open"));
    EXPECT_TRUE(isString(labels[1], "Autosave"));
    EXPECT_TRUE(isString(labels[2], ""));
    // Clearing a check item that is already clear must run without an error.
    ASSERT_TRUE(run(R"(
        local bar = wxframe():menubar()
        local ids = wxframe():menubar("Edit", "^", "Wrap")
        bar:check(ids[1], 0)
    )")) << error();
    for (const char *source :
         {"wxframe():menubar():check(1)", "wxframe():menubar():enable(1)", "wxframe():menubar():label()"}) {
        EXPECT_FALSE(run(source)) << source;
        EXPECT_NE(error().find("bad arguments"), std::string::npos) << error();
    }
}

// Arguments are taken in pairs of image path and tip. The pair starting with "|" makes a
// separator, whose second half is ignored, and the last argument has no partner and is dropped.
// That leaves three tools but two ids, as the separator gives none.
TEST_F(Bars, ToolBarPairsSeparatorsAndIds)
{
    const std::string open = writeImage("tovelwin_open.png", wxBITMAP_TYPE_PNG);
    const std::string save = writeImage("tovelwin_save.bmp", wxBITMAP_TYPE_BMP);
    // Long brackets keep the script from reading escapes in the path.
    ASSERT_TRUE(run("local ids = wxframe():toolbar([[" + open + "]], 'Open', '|', 'ignored', [[" + save +
                    "]], 'Save', 'unpaired') capturelist('ids', ids)"))
        << error();
    wxToolBar *bar = frame()->GetToolBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(toScript(bar->GetName()), "toolbar");
    ASSERT_EQ(bar->GetToolsCount(), 3u);
    const Call ids = last("ids");
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(bar->GetToolByPos(0)->GetId(), ids[0].integer);
    EXPECT_TRUE(bar->GetToolByPos(1)->IsSeparator());
    EXPECT_EQ(bar->GetToolByPos(2)->GetId(), ids[1].integer);
    EXPECT_EQ(toScript(bar->GetToolShortHelp(ids[0].integer)), "Open");
    EXPECT_EQ(toScript(bar->GetToolShortHelp(ids[1].integer)), "Save");

    // A second tool bar replaces the first.
    ASSERT_TRUE(run("wxframe():toolbar([[" + open + "]], 'Again')")) << error();
    flush();
    ASSERT_NE(frame()->GetToolBar(), nullptr);
    EXPECT_EQ(frame()->GetToolBar()->GetToolsCount(), 1u);
    // GetToolBar shows just the current bar; counting the frame's children also catches an old one
    // left behind.
    int bars = 0;
    for (wxWindow *child : frame()->GetChildren())
        bars += dynamic_cast<wxToolBar *>(child) != nullptr ? 1 : 0;
    EXPECT_EQ(bars, 1);
}

// Pairs are handled in order, so the tool before the broken image stays on the bar. A lone
// argument, which makes no full pair, is reported as bad arguments.
TEST_F(Bars, ToolBarImageThatCannotBeLoadedIsARuntimeError)
{
    const std::string open = writeImage("tovelwin_ok.png", wxBITMAP_TYPE_PNG);
    EXPECT_FALSE(run("wxframe():toolbar([[" + open + "]], 'Open', '/no/such.png', 'Broken')"));
    EXPECT_NE(error().find("unsupported image type"), std::string::npos) << error();
    ASSERT_NE(frame()->GetToolBar(), nullptr);
    EXPECT_EQ(frame()->GetToolBar()->GetToolsCount(), 1u);
    EXPECT_FALSE(run("wxframe():toolbar('x')"));
    EXPECT_NE(error().find("bad arguments"), std::string::npos) << error();
}

// The requested count is limited to 1 to 10, and one more field of width 0 goes in front: a
// request for 25 gives 10 visible fields and 11 in all. The width -1 lets the visible fields share
// the space equally.
TEST_F(Bars, StatusBarFieldCountIsClampedWithAHiddenFirstField)
{
    const struct {
        int requested;
        int fields;
    } cases[] = {{0, 1}, {1, 1}, {-4, 1}, {3, 3}, {10, 10}, {25, 10}};
    for (const auto &c : cases) {
        ASSERT_TRUE(run("wxframe():statusbar(" + std::to_string(c.requested) + ")")) << error();
        wxStatusBar *bar = frame()->GetStatusBar();
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->GetFieldsCount(), c.fields + 1) << c.requested;
        EXPECT_EQ(bar->GetStatusWidth(0), 0);
        for (int i = 1; i <= c.fields; ++i)
            EXPECT_EQ(bar->GetStatusWidth(i), -1);
        EXPECT_EQ(toScript(bar->GetName()), "status_line");
    }
    // Six calls were made, yet the frame must hold a single bar.
    int bars = 0;
    for (wxWindow *child : frame()->GetChildren())
        bars += dynamic_cast<wxStatusBar *>(child) != nullptr ? 1 : 0;
    EXPECT_EQ(bars, 1);
}

// A number alone sets the field count; a number with text writes to the field one past that index.
// With three visible fields, -1 reaches the hidden field 0 and 2 reaches field 3, while 3 and -2
// fall outside and are ignored without an error. For 2147483647, adding one would overflow a
// 32-bit int, so the range must be checked without relying on that sum.
TEST_F(Bars, StatusTextGoesToTheFieldAfterTheIndex)
{
    // Text sent before there is a status bar must not raise an error.
    ASSERT_TRUE(run(R"(wxframe():statusbar(1, "no bar yet"))")) << error();
    ASSERT_TRUE(run(R"(
        local frame = wxframe()
        frame:statusbar(3)
        frame:statusbar(2, "third")
        frame:statusbar(-1, "hidden")
        frame:statusbar(0, "first", "extra")
        frame:statusbar(3, "outside")
        frame:statusbar(-2, "outside")
        frame:statusbar(2147483647, "outside")
    )")) << error();
    wxStatusBar *bar = frame()->GetStatusBar();
    EXPECT_EQ(toScript(bar->GetStatusText(3)), "third");
    EXPECT_EQ(toScript(bar->GetStatusText(0)), "hidden");
    EXPECT_EQ(toScript(bar->GetStatusText(1)), "first");
    // Index 1 was never written, so this field shows that none of the outside texts landed here.
    EXPECT_EQ(toScript(bar->GetStatusText(2)), "");
    EXPECT_FALSE(run("wxframe():statusbar()"));
}

// In wxWidgets a tool click arrives as the same event type as a menu command, so one "menu"
// handler serves both. The push call takes both id lists at once.
TEST_F(Bars, MenuAndToolCommandsReachAMenuHandlerOnTheFrame)
{
    const std::string open = writeImage("tovelwin_cmd.png", wxBITMAP_TYPE_PNG);
    ASSERT_TRUE(run(R"(
        function onCommand(id, window) capture("command", id) end
        local frame = wxframe()
        local menu = frame:menubar("File", "Open", "Close")
        local tools = frame:toolbar([[)" +
                    open + R"(]], "Open")
        wxcast(frame):push("onCommand", "menu", menu, tools)
        capture("ids", menu[1], menu[2], tools[1])
    )")) << error();
    const Call ids = last("ids");
    for (const Captured &id : ids) {
        sendCommand(frame(), wxEVT_MENU, static_cast<int>(id.integer));
        EXPECT_TRUE(isInteger(last("command")[0], id.integer));
    }
    // Three commands must give exactly three calls; looking at the last one alone would miss a
    // handler that runs twice.
    EXPECT_EQ(calls("command").size(), 3u);
}

}  // namespace
