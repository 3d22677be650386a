/*
 * Spells out the sequence of the 87 primitive registrations as name and kind pairs, without the
 * functions behind them. The list is fixed data, built on first use and handed out by reference,
 * so it states the expected order separately from the table in registry.cpp that does the binding.
 * Both run through the same groups, from the global primitives to the menu bar, and hold the same
 * pairs at the same places. A primitive inserted, moved or renamed in one has to change in the
 * other for them to keep agreeing.
 */
#include "registry.h"

#include "objects.h"

namespace tovelwin {

// An entry's position is its index in the vector: "wxmsg" is 0, the frame's "timer" follows the
// eight globals at 8, the window's "enable" is at 23 and the menu bar's "label" closes the list at
// 86.
const std::vector<PrimitiveName> &registrationOrder()
{
    // A name alone does not identify an entry: "font" occurs for the frame, windows and the HTML
    // view, and "enable" for windows, grids and the menu bar. Each pair of name and kind occurs
    // once.
    static const std::vector<PrimitiveName> order = {
        // Global primitives.
        {"wxmsg", KIND_GLOBAL},
        {"wxframe", KIND_GLOBAL},
        {"wxcast", KIND_GLOBAL},
        {"wxactive", KIND_GLOBAL},
        {"wxsize", KIND_GLOBAL},
        {"wxexit", KIND_GLOBAL},
        {"wxexec", KIND_GLOBAL},
        {"wxsplit", KIND_GLOBAL},
        // The main frame.
        {"timer", KIND_FRAME},
        {"directory", KIND_FRAME},
        {"file", KIND_FRAME},
        {"color", KIND_FRAME},
        {"font", KIND_FRAME},
        {"icon", KIND_FRAME},
        {"title", KIND_FRAME},
        {"size", KIND_FRAME},
        {"menubar", KIND_FRAME},
        {"toolbar", KIND_FRAME},
        {"statusbar", KIND_FRAME},
        {"push", KIND_FRAME},
        {"pop", KIND_FRAME},
        {"update", KIND_FRAME},
        {"evth", KIND_FRAME},
        // Windows.
        {"enable", KIND_WINDOW},
        {"disable", KIND_WINDOW},
        {"button", KIND_WINDOW},
        {"bitmap", KIND_WINDOW},
        {"pixmap", KIND_WINDOW},
        {"bgcolor", KIND_WINDOW},
        {"checkbox", KIND_WINDOW},
        {"close", KIND_WINDOW},
        {"combobox", KIND_WINDOW},
        {"cursor", KIND_WINDOW},
        {"fgcolor", KIND_WINDOW},
        {"font", KIND_WINDOW},
        {"focus", KIND_WINDOW},
        {"get", KIND_WINDOW},
        {"grid", KIND_WINDOW},
        {"hwnd", KIND_WINDOW},
        {"id", KIND_WINDOW},
        {"notebook", KIND_WINDOW},
        {"panel", KIND_WINDOW},
        {"push", KIND_WINDOW},
        {"radiobox", KIND_WINDOW},
        {"html", KIND_WINDOW},
        {"set", KIND_WINDOW},
        {"size", KIND_WINDOW},
        {"sizer", KIND_WINDOW},
        {"slider", KIND_WINDOW},
        {"splitter", KIND_WINDOW},
        {"statictext", KIND_WINDOW},
        {"style", KIND_WINDOW},
        {"textbox", KIND_WINDOW},
        {"treeview", KIND_WINDOW},
        {"refresh", KIND_WINDOW},
        {"position", KIND_WINDOW},
        {"wrap", KIND_WINDOW},
        // HTML view.
        {"load", KIND_HTML},
        {"font", KIND_HTML},
        // Splitter.
        {"min", KIND_SPLITTER},
        {"horizontal", KIND_SPLITTER},
        {"vertical", KIND_SPLITTER},
        // Grid.
        {"__get", KIND_GRID},
        {"__set", KIND_GRID},
        {"label", KIND_GRID},
        {"rows", KIND_GRID},
        {"cols", KIND_GRID},
        {"selcols", KIND_GRID},
        {"clear", KIND_GRID},
        {"width", KIND_GRID},
        {"height", KIND_GRID},
        {"enable", KIND_GRID},
        {"disable", KIND_GRID},
        {"readonly", KIND_GRID},
        // Tree view.
        {"root", KIND_TREE},
        {"append", KIND_TREE},
        // Notebook.
        {"add", KIND_NOTEBOOK},
        {"select", KIND_NOTEBOOK},
        {"delete", KIND_NOTEBOOK},
        // Sizer.
        {"add", KIND_SIZER},
        {"sizer", KIND_SIZER},
        {"update", KIND_SIZER},
        {"width", KIND_SIZER},
        {"height", KIND_SIZER},
        // Menu bar.
        {"check", KIND_MENUBAR},
        {"enable", KIND_MENUBAR},
        {"label", KIND_MENUBAR},
    };
    // The static vector outlives the call, so the reference stays usable afterwards.
    return order;
}

} // namespace tovelwin
