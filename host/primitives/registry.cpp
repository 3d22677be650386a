/*
 * Binds each script-visible name and object kind to the C++ function that implements it, and hands
 * these bindings to the script engine. Two constant tables hold the data, one with the 87 ordered
 * registrations and one with this host's six additions. registerPrimitives() walks the first and
 * then the second, so table position alone decides registration order. The functions are defined
 * elsewhere and only their addresses are stored here; no primitive runs during registration.
 */
#include "registry.h"

#include "evthandler.h"
#include "objects.h"
#include "primitives.h"

namespace tovelwin {

// The three columns of a line must be kept in step by hand. The primitives share one signature, so
// a line naming the wrong function still compiles and shows up only when a script calls it.
const std::vector<PrimitiveEntry> &registrationTable()
{
    // Script names and function names often differ: "button" for a window leads to createButton,
    // "bitmap" to drawBitmap and "__get" for a grid to gridGet. The same name may return under
    // another kind with its own function, as "push" does with framePush and windowPush, so look up
    // a line by name and kind together.
    static const std::vector<PrimitiveEntry> table = {
        // Global primitives.
        {"wxmsg", KIND_GLOBAL, wxmsg},
        {"wxframe", KIND_GLOBAL, wxframe},
        {"wxcast", KIND_GLOBAL, wxcast},
        {"wxactive", KIND_GLOBAL, wxactive},
        {"wxsize", KIND_GLOBAL, wxsize},
        {"wxexit", KIND_GLOBAL, wxexit},
        {"wxexec", KIND_GLOBAL, wxexec},
        {"wxsplit", KIND_GLOBAL, wxsplit},
        // The main frame.
        {"timer", KIND_FRAME, frameTimer},
        {"directory", KIND_FRAME, frameDirectory},
        {"file", KIND_FRAME, frameFile},
        {"color", KIND_FRAME, frameColor},
        {"font", KIND_FRAME, frameFont},
        {"icon", KIND_FRAME, frameIcon},
        {"title", KIND_FRAME, frameTitle},
        {"size", KIND_FRAME, frameSize},
        {"menubar", KIND_FRAME, frameMenubar},
        {"toolbar", KIND_FRAME, frameToolbar},
        {"statusbar", KIND_FRAME, frameStatusbar},
        {"push", KIND_FRAME, framePush},
        {"pop", KIND_FRAME, framePop},
        {"update", KIND_FRAME, frameUpdate},
        {"evth", KIND_FRAME, frameEvth},
        // Windows.
        {"enable", KIND_WINDOW, windowEnable},
        {"disable", KIND_WINDOW, windowDisable},
        {"button", KIND_WINDOW, createButton},
        {"bitmap", KIND_WINDOW, drawBitmap},
        {"pixmap", KIND_WINDOW, drawPixmap},
        {"bgcolor", KIND_WINDOW, windowBgcolor},
        {"checkbox", KIND_WINDOW, createCheckbox},
        {"close", KIND_WINDOW, windowClose},
        {"combobox", KIND_WINDOW, createCombobox},
        {"cursor", KIND_WINDOW, windowCursor},
        {"fgcolor", KIND_WINDOW, windowFgcolor},
        {"font", KIND_WINDOW, windowFont},
        {"focus", KIND_WINDOW, windowFocus},
        {"get", KIND_WINDOW, windowGet},
        {"grid", KIND_WINDOW, windowGrid},
        {"hwnd", KIND_WINDOW, windowHwnd},
        {"id", KIND_WINDOW, windowId},
        {"notebook", KIND_WINDOW, windowNotebook},
        {"panel", KIND_WINDOW, createPanel},
        {"push", KIND_WINDOW, windowPush},
        {"radiobox", KIND_WINDOW, createRadiobox},
        {"html", KIND_WINDOW, windowHtml},
        {"set", KIND_WINDOW, windowSet},
        {"size", KIND_WINDOW, windowSize},
        {"sizer", KIND_WINDOW, windowSizer},
        {"slider", KIND_WINDOW, createSlider},
        {"splitter", KIND_WINDOW, windowSplitter},
        {"statictext", KIND_WINDOW, createStatictext},
        {"style", KIND_WINDOW, windowStyle},
        {"textbox", KIND_WINDOW, createTextbox},
        {"treeview", KIND_WINDOW, windowTreeview},
        {"refresh", KIND_WINDOW, windowRefresh},
        {"position", KIND_WINDOW, windowPosition},
        {"wrap", KIND_WINDOW, windowWrap},
        // HTML view.
        {"load", KIND_HTML, htmlLoad},
        {"font", KIND_HTML, htmlFont},
        // Splitter.
        {"min", KIND_SPLITTER, splitterMin},
        {"horizontal", KIND_SPLITTER, splitterHorizontal},
        {"vertical", KIND_SPLITTER, splitterVertical},
        // Grid.
        {"__get", KIND_GRID, gridGet},
        {"__set", KIND_GRID, gridSet},
        {"label", KIND_GRID, gridLabel},
        {"rows", KIND_GRID, gridRows},
        {"cols", KIND_GRID, gridCols},
        {"selcols", KIND_GRID, gridSelcols},
        {"clear", KIND_GRID, gridClear},
        {"width", KIND_GRID, gridWidth},
        {"height", KIND_GRID, gridHeight},
        {"enable", KIND_GRID, gridEnable},
        {"disable", KIND_GRID, gridDisable},
        {"readonly", KIND_GRID, gridReadonly},
        // Tree view.
        {"root", KIND_TREE, treeRoot},
        {"append", KIND_TREE, treeAppend},
        // Notebook.
        {"add", KIND_NOTEBOOK, notebookAdd},
        {"select", KIND_NOTEBOOK, notebookSelect},
        {"delete", KIND_NOTEBOOK, notebookDelete},
        // Sizer.
        {"add", KIND_SIZER, sizerAdd},
        {"sizer", KIND_SIZER, sizerSizer},
        {"update", KIND_SIZER, sizerUpdate},
        {"width", KIND_SIZER, sizerWidth},
        {"height", KIND_SIZER, sizerHeight},
        // Menu bar.
        {"check", KIND_MENUBAR, menubarCheck},
        {"enable", KIND_MENUBAR, menubarEnable},
        {"label", KIND_MENUBAR, menubarLabel},
    };
    // Built once on the first call; later calls return the same vector.
    return table;
}

// Being a separate table, this one can grow without shifting any index in registrationTable().
const std::vector<PrimitiveEntry> &additionsTable()
{
    // These lines run in reading order, left to right and then down, so "wxask" is registered
    // 88th, "wxkeep" 89th and "gauge" 93rd. None of the pairs repeats one from the main table.
    static const std::vector<PrimitiveEntry> table = {
        {"wxask", KIND_GLOBAL, wxask},       {"wxkeep", KIND_GLOBAL, wxkeep},
        {"wxstart", KIND_GLOBAL, wxstart},   {"wxstop", KIND_GLOBAL, wxstop},
        {"choose", KIND_FRAME, frameChoose}, {"gauge", KIND_WINDOW, createGauge},
    };
    // As with the main table, callers get a reference to static data and do not own it.
    return table;
}

// Nothing here remembers an earlier call: calling it again would pass all 93 entries to the engine
// a second time.
void registerPrimitives()
{
    // This loop has to come first; swapping the two would put the additions at places 1 to 6 and
    // move "wxmsg" from 1st to 7th.
    for (const PrimitiveEntry &entry : registrationTable())
        api_add_primitive(entry.name, entry.kind, entry.function);
    // The names passed on are string literals, so their pointers stay valid for the whole run of
    // the program.
    for (const PrimitiveEntry &entry : additionsTable())
        api_add_primitive(entry.name, entry.kind, entry.function);
}

}  // namespace tovelwin
