// Grid: the window primitive "grid" and the primitives of the grid kind.
//
// The grid is a wxGrid with a string table behind it. Row and column numbers
// come from scripts unchecked, and the toolkit asserts on any number outside
// the table, so every primitive checks them first: a cell outside the grid
// reads as "" and is never written.
#include "primitives.h"

#include <algorithm>

#include <wx/grid.h>

#include "engine.h"
#include "objects.h"
#include "primitives/parents.h"

namespace tovelwin {

namespace {

wxGrid *gridOf(const Args &args) { return args.object<wxGrid>(0, KIND_GRID); }

bool isRow(const wxGrid *grid, int row) { return row >= 0 && row < grid->GetNumberRows(); }
bool isCol(const wxGrid *grid, int col) { return col >= 0 && col < grid->GetNumberCols(); }
bool isCell(const wxGrid *grid, int row, int col) { return isRow(grid, row) && isCol(grid, col); }

// The string table holds a string per cell and a list per row: a script
// asking for two thousand million columns would exhaust memory (the
// program ended with an allocation failure), so the size is bounded.
constexpr long long kMaxGridCells = 1000000;
const char *const kGridTooLargeText = "grid too large";

void needSize(const Args &args, long long rows, long long cols)
{
    if (rows > kMaxGridCells || cols > kMaxGridCells || rows * cols > kMaxGridCells)
        args.runtimeError(kGridTooLargeText);
}

}  // namespace

// window:grid(rows, columns)
api_value windowGrid(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 3);
    wxWindow *parent = parentArgument(args);
    // A negative count is an empty dimension (the string table cannot hold
    // fewer than none).
    const int rows = std::max(args.integer(1), 0);
    const int cols = std::max(args.integer(2), 0);
    needSize(args, rows, cols);
    wxGrid *grid = new wxGrid(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxWANTS_CHARS,
                              wxString::FromUTF8("grid"));
    grid->CreateGrid(rows, cols, wxGrid::wxGridSelectCells);
    return wrapWindow(ctx, grid, KIND_GRID);
}

// grid:__get(row, column)
api_value gridGet(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 3);
    const wxGrid *grid = gridOf(args);
    const int row = args.integer(1);
    const int col = args.integer(2);
    if (grid->GetTable() == nullptr || !isCell(grid, row, col))
        return makeString(ctx, wxString());
    return makeString(ctx, grid->GetCellValue(row, col));
}

// grid:__set(row, column, text)
api_value gridSet(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 4);
    wxGrid *grid = gridOf(args);
    const int row = args.integer(1);
    const int col = args.integer(2);
    if (isCell(grid, row, col))
        grid->SetCellValue(row, col, args.string(3));
    return 0;
}

// grid:label(column, text)
api_value gridLabel(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 3);
    wxGrid *grid = gridOf(args);
    const int col = args.integer(1);
    if (isCol(grid, col))
        grid->SetColLabelValue(col, args.string(2));
    return 0;
}

namespace {

// grid:rows([count]) and grid:cols([count]): the count, or grow to count.
// They never remove rows or columns.
template <bool Rows> api_value gridCount(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 1);
    wxGrid *grid = gridOf(args);
    const int count = Rows ? grid->GetNumberRows() : grid->GetNumberCols();
    if (argc == 1)
        return makeInteger(ctx, count);
    const int wanted = args.integer(1);
    if (wanted > count) {
        if (Rows) {
            needSize(args, wanted, grid->GetNumberCols());
            grid->AppendRows(wanted - count, true);
        } else {
            needSize(args, grid->GetNumberRows(), wanted);
            grid->AppendCols(wanted - count, true);
        }
    }
    return 0;
}

}  // namespace

api_value gridRows(api_context ctx, int argc, const api_value *argv)
{
    return gridCount<true>(ctx, argc, argv);
}

api_value gridCols(api_context ctx, int argc, const api_value *argv)
{
    return gridCount<false>(ctx, argc, argv);
}

// grid:selcols(): the fully selected columns, in the grid's order.
api_value gridSelcols(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 1);
    const wxArrayInt selected = gridOf(args)->GetSelectedCols();
    std::vector<api_value> items;
    items.reserve(selected.size());
    for (int col : selected)
        items.push_back(makeInteger(ctx, col));
    return makeList(ctx, items);
}

api_value gridClear(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 1);
    gridOf(args)->ClearGrid();
    return 0;
}

// grid:width(column, pixels) and grid:height(row, pixels). A negative size
// leaves the grid unchanged (it has no meaning as a size; 0 hides).
api_value gridWidth(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 3);
    wxGrid *grid = gridOf(args);
    const int col = args.integer(1);
    const int width = args.integer(2);
    if (isCol(grid, col) && width >= 0)
        grid->SetColSize(col, width);
    return 0;
}

api_value gridHeight(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 3);
    wxGrid *grid = gridOf(args);
    const int row = args.integer(1);
    const int height = args.integer(2);
    if (isRow(grid, row) && height >= 0)
        grid->SetRowSize(row, height);
    return 0;
}

api_value gridEnable(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 1);
    gridOf(args)->EnableEditing(true);
    return 0;
}

api_value gridDisable(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 1);
    gridOf(args)->EnableEditing(false);
    return 0;
}

// grid:readonly(row, column). Nothing makes a cell editable again.
api_value gridReadonly(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 3);
    wxGrid *grid = gridOf(args);
    const int row = args.integer(1);
    const int col = args.integer(2);
    if (isCell(grid, row, col))
        grid->SetReadOnly(row, col, true);
    return 0;
}

}  // namespace tovelwin
