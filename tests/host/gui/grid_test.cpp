// The grid: "grid" and the twelve primitives of the grid kind.
#include "gui_test.h"

#include <string>

#include <wx/grid.h>

#include "objects.h"

using namespace tovelwin;
using namespace tovelwin::testing;

namespace {

// A 3 x 2 grid on the frame; snippets see it as `g`.
class Grid : public GuiTest {
protected:
    // The grid is created by a script, so the primitive itself is exercised, and its pointer is
    // then registered under the name that runOnGrid looks up. A fatal assertion in SetUp keeps
    // googletest from running the test body, so no test goes on with a null grid.
    void SetUp() override
    {
        GuiTest::SetUp();
        ASSERT_TRUE(run(R"(capture("grid", wxcast(wxframe()):grid(3, 2)))")) << error();
        const Captured value = last("grid")[0];
        ASSERT_EQ(value.kind, KIND_GRID);
        grid = static_cast<wxGrid *>(value.pointer);
        expose("grid", grid);
    }
    // A Lua local ends with its chunk, so each snippet has to fetch `g` again before its body
    // runs.
    bool runOnGrid(const std::string &body) { return run("local g = testwindow('grid', 22364) " + body); }

    // Not owned by the fixture: the grid is a child of the frame, and wxWidgets deletes children
    // together with their parent.
    wxGrid *grid = nullptr;
};

TEST_F(Grid, NewGridHasItsSizeEmptyCellsAndStyle)
{
    // Rows and columns count from 0, as in wxGrid, not from 1 as is usual in Lua.
    ASSERT_TRUE(runOnGrid(R"(
        capture("size", g:rows(), g:cols())
        for r = 0, 2 do for c = 0, 1 do capture("cell", g:__get(r, c)) end end
    )")) << error();
    EXPECT_TRUE(isInteger(last("size")[0], 3));
    EXPECT_TRUE(isInteger(last("size")[1], 2));
    // Three rows by two columns make six captures; without this count the loop below would also
    // pass on an empty list.
    ASSERT_EQ(calls("cell").size(), 6u);
    for (const Call &cell : calls("cell"))
        EXPECT_TRUE(isString(cell[0], ""));
    EXPECT_EQ(grid->GetParent(), frame());
    EXPECT_EQ(grid->GetName(), wxString::FromUTF8("grid"));
    EXPECT_TRUE(grid->HasFlag(wxWANTS_CHARS));
    EXPECT_EQ(grid->GetSelectionMode(), wxGrid::wxGridSelectCells);
}

TEST_F(Grid, RowsAndColumnsGrowButNeverShrink)
{
    // The cases share one grid and must run in this order, since each expected size builds on the
    // one before. rows(5) grows 3 rows to 5, then rows(2) and rows(-4) leave 5; cols(4) grows 2
    // columns to 4, then cols(0) and cols(3) leave 4.
    const struct {
        const char *call;
        int rows;
        int cols;
    } cases[] = {
        {"g:rows(5)", 5, 2}, {"g:rows(2)", 5, 2}, {"g:rows(-4)", 5, 2}, {"g:rows(5)", 5, 2},
        {"g:cols(4)", 5, 4}, {"g:cols(0)", 5, 4}, {"g:cols(3)", 5, 4},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(runOnGrid(std::string(c.call) + " capture('size', g:rows(), g:cols())")) << error();
        EXPECT_TRUE(isInteger(last("size")[0], c.rows)) << c.call;
        EXPECT_TRUE(isInteger(last("size")[1], c.cols)) << c.call;
        // The widget is asked as well as the script getter, so a getter that merely repeats the
        // requested number would not pass.
        EXPECT_EQ(grid->GetNumberRows(), c.rows) << c.call;
        EXPECT_EQ(grid->GetNumberCols(), c.cols) << c.call;
    }
    // The added cells exist and are empty.
    ASSERT_TRUE(runOnGrid(R"(g:__set(4, 3, "corner") capture("cells", g:__get(4, 3), g:__get(3, 2)))"))
        << error();
    // Cell (4, 3) is the last one of the 5 x 4 grid, so it exists only if both dimensions really
    // grew.
    EXPECT_TRUE(isString(last("cells")[0], "corner"));
    EXPECT_TRUE(isString(last("cells")[1], ""));
    // Sizes that would exhaust memory are a script error and change nothing
    // (found by the hostile script test).
    for (const char *call :
         {"g:cols(2147483647)", "g:rows(2147483647)", "g:rows(250001)", "wxcast(g):grid(2000, 2000)"}) {
        // The product counts, not just each number: with 4 columns, 250001 rows would mean
        // 1,000,004 cells. The last call asks for a new grid of 4,000,000 cells inside this one.
        EXPECT_FALSE(runOnGrid(call)) << call;
        EXPECT_NE(error().find("grid too large"), std::string::npos) << call << ": " << error();
        // The size is still the 5 x 4 reached above, so a refused call has not grown the grid part
        // of the way.
        EXPECT_EQ(grid->GetNumberRows(), 5) << call;
        EXPECT_EQ(grid->GetNumberCols(), 4) << call;
    }
}

TEST_F(Grid, CellsLabelsAndClear)
{
    // The umlaut takes two bytes in UTF-8 and checks that text survives the way into the grid and
    // back.
    ASSERT_TRUE(runOnGrid(R"(
        g:__set(0, 0, "a") g:__set(2, 1, "Zürich")
        g:label(1, "Name")
        capture("before", g:__get(0, 0), g:__get(2, 1))
        g:clear()
        capture("after", g:__get(0, 0), g:__get(2, 1), g:rows(), g:cols())
    )")) << error();
    EXPECT_TRUE(isString(last("before")[0], "a"));
    EXPECT_TRUE(isString(last("before")[1], "Zürich"));
    EXPECT_TRUE(isString(last("after")[0], ""));
    EXPECT_TRUE(isString(last("after")[1], ""));
    // Clearing removes the cell texts but keeps the dimensions and, as checked below, the column
    // label.
    EXPECT_TRUE(isInteger(last("after")[2], 3));
    EXPECT_TRUE(isInteger(last("after")[3], 2));
    EXPECT_EQ(grid->GetColLabelValue(1), wxString::FromUTF8("Name"));
}

// No row or column number may reach the toolkit outside the table (it would
// assert): reads give "", writes change nothing.
TEST_F(Grid, CellsOutsideTheGridReadEmptyAndAreNeverWritten)
{
    // Default labels and sizes belong to the toolkit, so they are recorded before the bad calls
    // instead of being written down as constants.
    const wxString label0 = grid->GetColLabelValue(0);
    const wxString label1 = grid->GetColLabelValue(1);
    const int widths[] = {grid->GetColSize(0), grid->GetColSize(1)};
    const int heights[] = {grid->GetRowSize(0), grid->GetRowSize(1), grid->GetRowSize(2)};
    // Row 3 and column 2 are the first ones past the end of a 3 x 2 grid. The extreme integers
    // catch a range check that overflows while it computes.
    const std::string badRows[] = {"-1", "3", "-2147483648"};
    const std::string badCols[] = {"-1", "2", "2147483647"};
    for (const std::string &row : badRows) {
        ASSERT_TRUE(runOnGrid("g:height(" + row + ", 77)")) << error();
        // The columns are valid here, so the bad row alone has to stop the access.
        for (const char *col : {"0", "1"}) {
            const std::string rc = row + ", " + col;
            ASSERT_TRUE(runOnGrid("g:__set(" + rc + ", 'x') g:readonly(" + rc + ") capture('get', g:__get(" +
                                  rc + "))"))
                << error();
            EXPECT_TRUE(isString(last("get")[0], "")) << rc;
        }
    }
    for (const std::string &col : badCols) {
        ASSERT_TRUE(runOnGrid("g:label(" + col + ", 'L') g:width(" + col + ", 99)")) << error();
        // Rows 0 and 2 leave the column as the sole reason to refuse; with -1 both indices are bad
        // at once.
        for (const char *row : {"0", "2", "-1"}) {
            const std::string rc = std::string(row) + ", " + col;
            ASSERT_TRUE(runOnGrid("g:__set(" + rc + ", 'x') g:readonly(" + rc + ") capture('get', g:__get(" +
                                  rc + "))"))
                << error();
            EXPECT_TRUE(isString(last("get")[0], "")) << rc;
        }
    }
    EXPECT_EQ(grid->GetNumberRows(), 3);
    EXPECT_EQ(grid->GetNumberCols(), 2);
    // The whole table is swept because a bad index could land on a neighbour. If cells were
    // addressed as row * 2 + column, writing to (0, 2) would hit (1, 0).
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(grid->GetCellValue(r, c), wxString()) << r << "," << c;
            EXPECT_FALSE(grid->IsReadOnly(r, c)) << r << "," << c;
        }
    EXPECT_EQ(grid->GetColLabelValue(0), label0);
    EXPECT_EQ(grid->GetColLabelValue(1), label1);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ(grid->GetColSize(c), widths[c]);
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(grid->GetRowSize(r), heights[r]);
}

TEST_F(Grid, WidthAndHeightNegativeSizesChangeNothing)
{
    // Sizes are first set to known values, so that the negative calls below have something to
    // spoil.
    ASSERT_TRUE(runOnGrid("g:width(1, 120) g:height(2, 40)")) << error();
    EXPECT_EQ(grid->GetColSize(1), 120);
    EXPECT_EQ(grid->GetRowSize(2), 40);
    // wxGrid itself reads a size of -1 as a request to fit the label, so the primitive has to hold
    // negative values back.
    ASSERT_TRUE(runOnGrid("g:width(1, -5) g:height(2, -1)")) << error();
    EXPECT_EQ(grid->GetColSize(1), 120);
    EXPECT_EQ(grid->GetRowSize(2), 40);
}

TEST_F(Grid, SelectedColumnsInTheGridsOrder)
{
    ASSERT_TRUE(runOnGrid(R"(capturelist("none", g:selcols()))")) << error();
    EXPECT_TRUE(last("none").empty());
    // The fixture's grid ends at column 1; it must grow before column 3 can be selected.
    ASSERT_TRUE(runOnGrid("g:cols(5)")) << error();
    grid->SelectCol(3);
    // Passing true adds to the selection; without it column 3 would be deselected.
    grid->SelectCol(1, true);
    ASSERT_TRUE(runOnGrid(R"(capturelist("two", g:selcols()))")) << error();
    const Call two = last("two");
    ASSERT_EQ(two.size(), 2u);
    // The same order as the grid reports them.
    const wxArrayInt expected = grid->GetSelectedCols();
    ASSERT_EQ(expected.size(), 2u);
    // No ascending order is assumed: the script must give what the grid gives, and the loop below
    // checks separately that these are columns 1 and 3.
    EXPECT_TRUE(isInteger(two[0], expected[0]));
    EXPECT_TRUE(isInteger(two[1], expected[1]));
    EXPECT_NE(expected[0], expected[1]);
    for (int col : expected)
        EXPECT_TRUE(col == 1 || col == 3) << col;
}

TEST_F(Grid, ReadOnlyCellsStayReadOnlyThroughDisableAndEnable)
{
    // Two separate states are involved: disable() turns off editing for the whole grid, while
    // readonly() marks one cell. Enabling the grid again must not wipe the mark.
    ASSERT_TRUE(runOnGrid("g:readonly(1, 1) g:disable()")) << error();
    EXPECT_FALSE(grid->IsEditable());
    EXPECT_TRUE(grid->IsReadOnly(1, 1));
    ASSERT_TRUE(runOnGrid("g:enable()")) << error();
    EXPECT_TRUE(grid->IsEditable());
    EXPECT_TRUE(grid->IsReadOnly(1, 1));
    EXPECT_FALSE(grid->IsReadOnly(0, 0));
    EXPECT_FALSE(grid->IsReadOnly(1, 0));
}

TEST_F(Grid, NegativeCountsMakeAnEmptyDimension)
{
    // This grid is separate from the fixture's. The -2 becomes 0 rows while the 3 columns stay, so
    // (0, 0) lies outside: it reads empty and the write of "x" is dropped. After rows(1) the cell
    // exists and "y" is stored.
    ASSERT_TRUE(run(R"(
        local g = wxcast(wxframe()):grid(-2, 3)
        capture("size", g:rows(), g:cols(), g:__get(0, 0))
        g:__set(0, 0, "x")
        g:rows(1)
        g:__set(0, 0, "y")
        capture("cell", g:__get(0, 0))
    )")) << error();
    EXPECT_TRUE(isInteger(last("size")[0], 0));
    EXPECT_TRUE(isInteger(last("size")[1], 3));
    EXPECT_TRUE(isString(last("size")[2], ""));
    EXPECT_TRUE(isString(last("cell")[0], "y"));
}

}  // namespace
