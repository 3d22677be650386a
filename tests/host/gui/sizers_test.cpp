// Sizers: window "sizer" and the sizer primitives.
#include <string>

#include <wx/button.h>
#include <wx/grid.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/treectrl.h>

#include "objects.h"
#include "widget_helpers.h"

using namespace tovelwin;
using namespace tovelwin::testing;

namespace {

// The panel of the running test: the parent of the windows made below.
wxWindow *testPanel = nullptr;

// A grid and a tree view under their own kinds, as their creators give them.
api_value testGrid(api_context ctx, int, const api_value *)
{
    // The grid is made as a child of the test's panel because a sizer's add refuses a window whose
    // parent is not the sizer's window. Giving it a size of 2 by 2 cells finishes its creation
    // before a script can see it.
    auto *grid = new wxGrid(testPanel, wxID_ANY);
    grid->CreateGrid(2, 2);
    return wrapWindow(ctx, grid, KIND_GRID);
}

// The panel's sizer, for a later snippet.
api_value testSizer(api_context ctx, int, const api_value *)
{
    // The sizer is looked up at the moment of the call, so a test must have put one on the panel
    // beforehand. Fetching it this way leaves it in place, whereas calling the panel's "sizer"
    // again would delete it.
    return wrapDependent(ctx, testPanel->GetSizer(), testPanel, KIND_SIZER);
}

api_value testTree(api_context ctx, int, const api_value *)
{
    return wrapWindow(ctx, new wxTreeCtrl(testPanel, wxID_ANY), KIND_TREE);
}

// Fixture for the sizer tests. The three helper primitives are registered for the whole suite,
// while the panel they use is set again for each test, so they reach it through the file-level
// testPanel and not through a member.
class Sizers : public WidgetTest {
protected:
    static void SetUpTestSuite()
    {
        // Registration stores plain functions that read testPanel when a snippet calls them. They
        // can therefore be registered here, before the first SetUp has assigned a panel.
        api_add_primitive("testgrid", API_KIND_GLOBAL, testGrid);
        api_add_primitive("testtree", API_KIND_GLOBAL, testTree);
        api_add_primitive("testsizer", API_KIND_GLOBAL, testSizer);
    }
    void SetUp() override
    {
        // The base SetUp has to run before panel() is read, so that testPanel refers to the panel
        // of this test and not to that of the test before.
        WidgetTest::SetUp();
        testPanel = panel();
    }
    // The cast is unchecked, so the value must hold a sizer that still exists. Tests that need the
    // exact class apply dynamic_cast to the result.
    wxSizer *sizerOf(const Captured &value) { return static_cast<wxSizer *>(value.pointer); }
};

// Each kind gets an inner panel of its own, because a second sizer on the same window would delete
// the first and leave the captured pointers dangling.
TEST_F(Sizers, KindsOfTheWindowSizer)
{
    ASSERT_TRUE(run(R"(
        local p = testwindow('panel')
        local kinds = {
            {"horbox"}, {"verbox"}, {"horstatic", "Box", 120, 80}, {"verstatic", "", 10, 10},
            {"flexgrid", 2, 5, 3, 10},
        }
        for _, k in ipairs(kinds) do
            local inner = p:panel()
            capture("s", inner:sizer(table.unpack(k)), inner)
        end
    )")) << error();
    // The calls are in the order of the script's table, so made[0] is "horbox" and made[4] is
    // "flexgrid". In each call, index 0 is the sizer and index 1 its panel.
    const std::vector<Call> &made = calls("s");
    ASSERT_EQ(made.size(), 5u);
    for (const Call &call : made) {
        EXPECT_EQ(call[0].kind, KIND_SIZER);
        EXPECT_EQ(windowOf(call[1])->GetSizer(), sizerOf(call[0]));
    }
    auto *horizontal = dynamic_cast<wxBoxSizer *>(sizerOf(made[0][0]));
    ASSERT_NE(horizontal, nullptr);
    EXPECT_EQ(horizontal->GetOrientation(), wxHORIZONTAL);
    // wxStaticBoxSizer derives from wxBoxSizer, so the cast above would accept one as well. This
    // check shows that "horbox" makes a sizer without a box.
    EXPECT_EQ(dynamic_cast<wxStaticBoxSizer *>(horizontal), nullptr);
    EXPECT_EQ(dynamic_cast<wxBoxSizer *>(sizerOf(made[1][0]))->GetOrientation(), wxVERTICAL);

    auto *boxed = dynamic_cast<wxStaticBoxSizer *>(sizerOf(made[2][0]));
    ASSERT_NE(boxed, nullptr);
    EXPECT_EQ(boxed->GetOrientation(), wxHORIZONTAL);
    EXPECT_EQ(boxed->GetStaticBox()->GetLabel().utf8_string(), "Box");
    EXPECT_EQ(boxed->GetStaticBox()->GetParent(), windowOf(made[2][1]));
    // The empty sizer fits the window: just large enough for the box.
    EXPECT_EQ(windowOf(made[2][1])->GetSize(), boxed->GetMinSize());
    // The 120 and 80 from the script are lower bounds: the box may come out larger, so an exact
    // comparison would be too strict.
    EXPECT_GE(boxed->GetMinSize().x, 120);
    EXPECT_GE(boxed->GetMinSize().y, 80);
    EXPECT_EQ(dynamic_cast<wxStaticBoxSizer *>(sizerOf(made[3][0]))->GetOrientation(), wxVERTICAL);

    // Rows, gap between rows, columns, gap between columns.
    auto *grid = dynamic_cast<wxFlexGridSizer *>(sizerOf(made[4][0]));
    ASSERT_NE(grid, nullptr);
    // The script's order is not that of the wxFlexGridSizer constructor, which takes both counts
    // before both gaps. With four different numbers, 2, 5, 3 and 10, any swap shows up in one of
    // these checks.
    EXPECT_EQ(grid->GetRows(), 2);
    EXPECT_EQ(grid->GetVGap(), 5);
    EXPECT_EQ(grid->GetCols(), 3);
    EXPECT_EQ(grid->GetHGap(), 10);
    EXPECT_FALSE(grid->IsRowGrowable(0));
    EXPECT_FALSE(grid->IsColGrowable(0));
}

TEST_F(Sizers, BadKindsAndCountsCreateNothing)
{
    // The cases cover a kind in the wrong case, a number as the kind, too few arguments, a
    // negative row count (-1), a negative column count (-2) and no arguments at all.
    const struct {
        const char *args;
        const char *error;
    } cases[] = {
        {"'Horbox'", "unsupported sizer type"},
        {"42", "unsupported sizer type"},
        {"'horstatic', 'x', 1", "bad arguments"},
        {"'flexgrid', 1, 2, 3", "bad arguments"},
        {"'flexgrid', -1, 0, 2, 0", "bad arguments"},
        {"'flexgrid', 1, 0, -2, 0", "bad arguments"},
        {"", "bad arguments"},
    };
    // A working sizer is installed first, so that a refused call which had already replaced it
    // would be noticed.
    ASSERT_TRUE(run("capture('first', testwindow('panel'):sizer('verbox'))")) << error();
    wxSizer *first = panel()->GetSizer();
    const size_t children = panel()->GetChildren().size();
    for (const auto &c : cases) {
        EXPECT_TRUE(fails(std::string("testwindow('panel'):sizer(") + c.args + ")", c.error)) << c.args;
        EXPECT_EQ(panel()->GetSizer(), first) << c.args;
        // The static box is a child window of the panel. An unchanged count shows that 'horstatic'
        // with a missing height is refused before its box is made.
        EXPECT_EQ(panel()->GetChildren().size(), children) << c.args;
    }
    // Neither a sizer nor a static box on a native control.
    EXPECT_TRUE(fails("testwindow('panel'):button('b'):sizer('horstatic', 'x', 1, 1)",
                      "window cannot hold controls"));
}

TEST_F(Sizers, ItemFlagsProportionAndZeroBorder)
{
    // Each args string continues the call after the window: an option string, then a proportion,
    // both optional and 0 when left out. wxWidgets defines left and top alignment as 0, so
    // 'alignleft|aligntop|alignhorizontal' leaves just the horizontal centring bit.
    const struct {
        const char *args;
        int flags;
        int proportion;
    } cases[] = {
        {"", 0, 0},
        {", 'expand', 1", wxEXPAND, 1},
        {", 'all|shaped', 2", wxALL | wxSHAPED, 2},
        {", 'top|bottom|left|right'", wxTOP | wxBOTTOM | wxLEFT | wxRIGHT, 0},
        {", 'minsize|alignright|alignbottom'", wxFIXED_MINSIZE | wxALIGN_RIGHT | wxALIGN_BOTTOM, 0},
        {", 'alignleft|aligntop|alignhorizontal'", wxALIGN_CENTER_HORIZONTAL, 0},
        // Alignments that this sizer ignores are accepted without complaint.
        {", 'expand|aligncenter', 3", wxEXPAND | wxALIGN_CENTER, 3},
        {", 'alignvertical'", wxALIGN_CENTER_VERTICAL, 0},
    };
    for (const auto &c : cases) {
        clearCalls();
        // With the second case the script reads s:add(b, 'expand', 1). Each pass installs a new
        // sizer on the same panel and so starts without items from the pass before.
        ASSERT_TRUE(run(std::string("local p = testwindow('panel') local s = p:sizer('verbox') "
                                    "local b = p:button('b') s:add(b") +
                        c.args + ") capture('s', s, b)"))
            << c.args << ": " << error();
        wxSizer *sizer = sizerOf(last("s")[0]);
        wxSizerItem *item = sizer->GetItem(windowOf(last("s")[1]));
        ASSERT_NE(item, nullptr) << c.args;
        EXPECT_EQ(item->GetFlag(), c.flags) << c.args;
        EXPECT_EQ(item->GetProportion(), c.proportion) << c.args;
        EXPECT_EQ(item->GetBorder(), 0) << c.args;
    }
    ASSERT_TRUE(run("capture('s', testwindow('panel'):sizer('verbox'))")) << error();
    // One unknown word spoils the whole string: "expand" is valid, "grow" is not, and the button
    // is not added even with the valid part.
    EXPECT_TRUE(fails("local p = testwindow('panel') p:sizer('verbox'):add(p:button('b'), 'expand|grow')",
                      "incorrect option string"));
    EXPECT_TRUE(panel()->GetSizer()->IsEmpty());
}

// Two numbers in place of a window make an empty gap of that width and height. A single number is
// refused and not taken as a square or as one direction.
TEST_F(Sizers, SpacersNeedBothExtents)
{
    ASSERT_TRUE(run("local s = testwindow('panel'):sizer('horbox') s:add(10, 20) capture('s', s)"))
        << error();
    wxSizer *sizer = sizerOf(last("s")[0]);
    ASSERT_EQ(sizer->GetItemCount(), 1u);
    // GetItem is overloaded for windows, sizers and indexes. A bare 0 could also be a null
    // pointer, so the typed zero is needed to select the index version.
    wxSizerItem *spacer = sizer->GetItem(size_t{0});
    EXPECT_TRUE(spacer->IsSpacer());
    EXPECT_EQ(spacer->GetMinSize(), wxSize(10, 20));
    EXPECT_EQ(spacer->GetFlag(), 0);
    EXPECT_EQ(spacer->GetProportion(), 0);
    EXPECT_TRUE(fails("testwindow('panel'):sizer('horbox'):add(10)", "bad arguments"));
    EXPECT_TRUE(panel()->GetSizer()->IsEmpty());
}

TEST_F(Sizers, GridsDirectlyOtherKindsThroughCastOnly)
{
    ASSERT_TRUE(run(R"(
        local s = testwindow('panel'):sizer('verbox')
        local g = testgrid()
        s:add(g, "expand", 1)
        capture("g", s, g)
    )")) << error();
    // The lookup by window pointer returns null when the window is not in the sizer, so this
    // proves that the grid value itself was accepted.
    EXPECT_NE(sizerOf(last("g")[0])->GetItem(windowOf(last("g")[1])), nullptr);

    // A value of the tree kind is refused as it stands. The same kind of control passed through
    // wxcast is accepted further down, so the refusal depends on the value's kind and not on the
    // control.
    EXPECT_TRUE(fails("testwindow('panel'):sizer('verbox'):add(testtree())", "bad arguments"));
    EXPECT_TRUE(panel()->GetSizer()->IsEmpty());
    EXPECT_TRUE(fails("testwindow('panel'):sizer('verbox'):add('text')", "bad arguments"));
    ASSERT_TRUE(run(R"(
        local s = testwindow('panel'):sizer('verbox')
        s:add(wxcast(testtree()))
        capture("s", s)
    )")) << error();
    EXPECT_EQ(sizerOf(last("s")[0])->GetItemCount(), 1u);
}

// In a vertical sizer "expand" works across, on the width, and the proportion works along, on the
// height. "grows" has both and "stays" has neither, so "stays" keeps its own size and "grows"
// takes what is left.
TEST_F(Sizers, ExpandWithProportionTakesTheWidthAndTheFreeHeight)
{
    ASSERT_TRUE(run(R"(
        local p = testwindow('panel')
        local s = p:sizer('verbox')
        local grows, stays = p:button("grows"), p:button("stays")
        s:add(grows, "expand", 1)
        s:add(stays)
        p:size(200, 150)
        capture("b", grows, stays)
    )")) << error();
    // The layout is run directly, so that the sizes read below do not depend on a resize event
    // having been handled.
    panel()->Layout();
    wxWindow *grows = windowOf(last("b")[0]);
    wxWindow *stays = windowOf(last("b")[1]);
    // Sizers share out the client area, which borders can make smaller than the 200 by 150 set in
    // the script. The expected sums therefore use the measured size.
    const wxSize client = panel()->GetClientSize();
    EXPECT_EQ(grows->GetSize().x, client.x);
    EXPECT_LT(stays->GetSize().x, client.x);
    EXPECT_EQ(grows->GetSize().y + stays->GetSize().y, client.y);
    EXPECT_GT(grows->GetSize().y, stays->GetSize().y);
}

TEST_F(Sizers, WidthAndHeightSetTheMinimumKeepingTheOther)
{
    ASSERT_TRUE(run(R"(
        local s = testwindow('panel'):sizer('verbox')
        s:add(0, 50)
        capture("before", s)
        s:width(200)
    )")) << error();
    // The value was captured before the call to width, but it points to the same sizer, so reading
    // it now shows the later minimum. The spacer alone needs 0 by 50, and width(200) raises that
    // to 200 by 50.
    wxSizer *sizer = sizerOf(last("before")[0]);
    EXPECT_EQ(sizer->GetMinSize(), wxSize(200, 50));
    ASSERT_TRUE(
        run("local s = testwindow('panel'):sizer('horbox') s:add(30, 0) s:height(70) s:update() "
            "capture('s', s)"))
        << error();
    // The spacer needs 30 by 0, and height(70) raises just the second number. The update in
    // between must not drop the minimum that was set.
    EXPECT_EQ(sizerOf(last("s")[0])->GetMinSize(), wxSize(30, 70));
}

// A nested sizer takes its kind's own arguments first and the item's options and proportion after
// them. For the grid, 2, 5, 3, 10 describe the grid, while "all" and 1 describe its place in the
// outer sizer.
TEST_F(Sizers, NestedSizerKindsFlagsAndProportion)
{
    ASSERT_TRUE(run(R"(
        local s = testwindow('panel'):sizer('verbox')
        local h = s:sizer("horbox", "expand", 2)
        local v = s:sizer("verbox")
        local g = s:sizer("flexgrid", 2, 5, 3, 10, "all", 1)
        capture("s", s, h, v, g)
    )")) << error();
    const Call s = last("s");
    wxSizer *outer = sizerOf(s[0]);
    ASSERT_EQ(outer->GetItemCount(), 3u);
    const struct {
        int flags;
        int proportion;
    } expected[] = {{wxEXPAND, 2}, {0, 0}, {wxALL, 1}};
    for (size_t i = 0; i < 3; ++i) {
        wxSizerItem *item = outer->GetItem(i);
        // The items follow the order of creation. Index 0 of the call is the outer sizer, so item
        // i belongs to s[i + 1].
        EXPECT_EQ(item->GetSizer(), sizerOf(s[i + 1])) << i;
        EXPECT_EQ(item->GetFlag(), expected[i].flags) << i;
        EXPECT_EQ(item->GetProportion(), expected[i].proportion) << i;
        EXPECT_EQ(s[i + 1].kind, KIND_SIZER);
    }
    EXPECT_EQ(dynamic_cast<wxBoxSizer *>(sizerOf(s[1]))->GetOrientation(), wxHORIZONTAL);
    auto *grid = dynamic_cast<wxFlexGridSizer *>(sizerOf(s[3]));
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->GetRows(), 2);
    EXPECT_EQ(grid->GetCols(), 3);

    // The boxed kinds work on a window but not inside another sizer.
    EXPECT_TRUE(
        fails("testwindow('panel'):sizer('verbox'):sizer('horstatic', 'x', 1, 1)", "unsupported sizer type"));
    EXPECT_TRUE(fails("testwindow('panel'):sizer('verbox'):sizer('flexgrid', 1, 2, 3)", "bad arguments"));
    // The refused script installed its own outer sizer before failing, and nothing may have been
    // left in it.
    EXPECT_TRUE(panel()->GetSizer()->IsEmpty());
}

TEST_F(Sizers, ASecondSizerDeletesTheFirstAndItsValuesAreDestroyed)
{
    // Replacing the sizer also deletes the nested one that it owns, while the button belongs to
    // the panel and lives on. The two old values stay reachable as globals, and using them must
    // raise an error and not touch freed memory. The pcall turns each outcome into text that can
    // be captured.
    ASSERT_TRUE(run(R"(
        local p = testwindow('panel')
        first = p:sizer('verstatic', 'Old', 10, 10)
        nested = first:sizer('horbox')
        local b = p:button('b')
        nested:add(b)
        second = p:sizer('horbox')
        second:add(b)
        local results = {}
        for _, s in ipairs({first, nested}) do
            local ok, e = pcall(function() s:update() end)
            results[#results + 1] = tostring(ok) .. " " .. tostring(e)
        end
        capture("r", results[1], results[2], second, b)
    )")) << error();
    const Call r = last("r");
    EXPECT_NE(r[0].text.find("window has been destroyed"), std::string::npos) << r[0].text;
    EXPECT_NE(r[1].text.find("window has been destroyed"), std::string::npos) << r[1].text;
    EXPECT_EQ(panel()->GetSizer(), sizerOf(r[2]));
    // The button was last in the deleted nested sizer. Its link must now lead to the new one,
    // since a stale link would be followed when the button is destroyed.
    EXPECT_EQ(windowOf(r[3])->GetContainingSizer(), sizerOf(r[2]));
    // The old static box went with its sizer.
    for (wxWindow *child : panel()->GetChildren())
        EXPECT_EQ(dynamic_cast<wxStaticBox *>(child), nullptr);
}

// A window is laid out by one sizer: adding it to another moves it there.
// Kept in both, the first would point at it after its deletion.
TEST_F(Sizers, AWindowAddedAgainMovesToTheNewSizer)
{
    // The button goes into s, into s again and then into inner. The repeated add must not make a
    // second item, or one would stay behind in s after the move.
    ASSERT_TRUE(run(R"(
        local p = testwindow('panel')
        local s = p:sizer('verbox')
        local inner = s:sizer('horbox')
        local b = p:button('b')
        s:add(b) s:add(b) inner:add(b)
        capture("s", s, inner, b)
    )")) << error();
    const Call s = last("s");
    wxWindow *button = windowOf(s[2]);
    EXPECT_EQ(sizerOf(s[0])->GetItemCount(), 1u) << "only the nested sizer is left";
    EXPECT_EQ(sizerOf(s[1])->GetItemCount(), 1u);
    EXPECT_EQ(button->GetContainingSizer(), sizerOf(s[1]));
    // A window that is destroyed removes itself from the one sizer it is linked to. A forgotten
    // item in another sizer would still point to it, and the layout that follows would run into
    // that.
    delete button;
    panel()->Layout();
    EXPECT_TRUE(sizerOf(s[1])->IsEmpty());
}

// Moving a into b takes it out of top, whose count drops from two to one. Without that step two
// sizers would own a, and both would delete it.
TEST_F(Sizers, ASizerAddedToAnotherMovesThereUnlessThatMakesALoop)
{
    ASSERT_TRUE(run(R"(
        local p = testwindow('panel')
        local top = p:sizer('verbox')
        local a = top:sizer('horbox')
        local b = top:sizer('horbox')
        b:add(a)
        capture("s", top, a, b)
    )")) << error();
    const Call s = last("s");
    EXPECT_EQ(sizerOf(s[0])->GetItemCount(), 1u);
    EXPECT_NE(sizerOf(s[2])->GetItem(sizerOf(s[1])), nullptr);

    // The loops have growing depth: a sizer in itself, a parent in its child, and a grandparent in
    // its grandchild. The last shows that more than the direct parent is examined.
    const char *const loops[] = {
        "local s = testwindow('panel'):sizer('verbox') s:add(s)",
        "local s = testwindow('panel'):sizer('verbox') local n = s:sizer('horbox') n:add(s)",
        "local s = testwindow('panel'):sizer('verbox') local n = s:sizer('horbox'):sizer('verbox') n:add(s)",
    };
    for (const char *loop : loops)
        EXPECT_TRUE(fails(loop, "sizer cannot contain itself")) << loop;

    // The window's own sizer can move into a sizer of the same window only
    // by making a loop; another window's sizer cannot move at all.
    EXPECT_TRUE(fails(R"(
        local p = testwindow('panel')
        local q = p:panel()
        local mine, theirs = p:sizer('verbox'), q:sizer('verbox')
        mine:add(theirs)
    )",
                      "sizer belongs to another window"));
}

TEST_F(Sizers, WindowsOfAnotherParentAreRefused)
{
    // The button's parent is the inner panel, while the sizer lays out the outer one. Being a
    // descendant is not enough.
    EXPECT_TRUE(fails(R"(
        local p = testwindow('panel')
        local other = p:panel()
        p:sizer('verbox'):add(other:button('elsewhere'))
    )",
                      "window is not a child of the sizer's window"));
    EXPECT_TRUE(panel()->GetSizer()->IsEmpty());
    // The sizer's own window is refused as well, since it is not its own child.
    EXPECT_TRUE(fails("local p = testwindow('panel') p:sizer('verbox'):add(p)",
                      "window is not a child of the sizer's window"));
    // A child of the static box of a static box sizer belongs there too.
    ASSERT_TRUE(run("testwindow('panel'):sizer('verstatic', 'Box', 10, 10)")) << error();
    auto *boxed = dynamic_cast<wxStaticBoxSizer *>(panel()->GetSizer());
    ASSERT_NE(boxed, nullptr);
    // The static box was made by the sizer and has no script name yet. Exposing it lets the next
    // snippet create a button whose parent is the box.
    expose("box", boxed->GetStaticBox());
    ASSERT_TRUE(run(R"(
        local s = testsizer()
        local inPanel, inBox = testwindow('panel'):button('in panel'), testwindow('box'):button('in box')
        s:add(inPanel) s:add(inBox)
        capture("b", inPanel, inBox)
    )")) << error();
    // Both parents are accepted by the same sizer: the panel that it lays out and the static box
    // that it draws around its items.
    EXPECT_EQ(windowOf(last("b")[0])->GetContainingSizer(), boxed);
    EXPECT_EQ(windowOf(last("b")[1])->GetContainingSizer(), boxed);
}

}  // namespace
