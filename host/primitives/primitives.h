// The functions behind the script primitives, grouped by the area file that
// defines them. Each is registered by one line of the table in registry.cpp,
// which also fixes the name and kind scripts know it by.
//
// The window primitive "push" lives with the event handler it attaches and
// is declared in evthandler.h.
#ifndef TOVELWIN_PRIMITIVES_PRIMITIVES_H
#define TOVELWIN_PRIMITIVES_PRIMITIVES_H

#include "tovel.h"

namespace tovelwin {

// global.cpp: the global primitives, called without an object.
api_value wxmsg(api_context ctx, int argc, const api_value *argv);
api_value wxframe(api_context ctx, int argc, const api_value *argv);
api_value wxcast(api_context ctx, int argc, const api_value *argv);
api_value wxactive(api_context ctx, int argc, const api_value *argv);
api_value wxsize(api_context ctx, int argc, const api_value *argv);
api_value wxexit(api_context ctx, int argc, const api_value *argv);
api_value wxexec(api_context ctx, int argc, const api_value *argv);
api_value wxsplit(api_context ctx, int argc, const api_value *argv);

// frame_primitives.cpp: the main frame's timer, choosers, title, icon, size,
// moving windows aside and back, repainting and frame function.
api_value frameTimer(api_context ctx, int argc, const api_value *argv);
api_value frameDirectory(api_context ctx, int argc, const api_value *argv);
api_value frameFile(api_context ctx, int argc, const api_value *argv);
api_value frameColor(api_context ctx, int argc, const api_value *argv);
api_value frameFont(api_context ctx, int argc, const api_value *argv);
api_value frameIcon(api_context ctx, int argc, const api_value *argv);
api_value frameTitle(api_context ctx, int argc, const api_value *argv);
api_value frameSize(api_context ctx, int argc, const api_value *argv);
api_value framePush(api_context ctx, int argc, const api_value *argv);
api_value framePop(api_context ctx, int argc, const api_value *argv);
api_value frameUpdate(api_context ctx, int argc, const api_value *argv);
api_value frameEvth(api_context ctx, int argc, const api_value *argv);

// bars.cpp: the main frame's menu bar, tool bar and status bar; the menu
// bar's own primitives.
api_value frameMenubar(api_context ctx, int argc, const api_value *argv);
api_value frameToolbar(api_context ctx, int argc, const api_value *argv);
api_value frameStatusbar(api_context ctx, int argc, const api_value *argv);
api_value menubarCheck(api_context ctx, int argc, const api_value *argv);
api_value menubarEnable(api_context ctx, int argc, const api_value *argv);
api_value menubarLabel(api_context ctx, int argc, const api_value *argv);

// window.cpp: what every window offers: state, identifier, geometry,
// colours, font, style, cursor, focus and the value of common controls.
api_value windowEnable(api_context ctx, int argc, const api_value *argv);
api_value windowDisable(api_context ctx, int argc, const api_value *argv);
api_value windowBgcolor(api_context ctx, int argc, const api_value *argv);
api_value windowClose(api_context ctx, int argc, const api_value *argv);
api_value windowCursor(api_context ctx, int argc, const api_value *argv);
api_value windowFgcolor(api_context ctx, int argc, const api_value *argv);
api_value windowFont(api_context ctx, int argc, const api_value *argv);
api_value windowFocus(api_context ctx, int argc, const api_value *argv);
api_value windowGet(api_context ctx, int argc, const api_value *argv);
api_value windowHwnd(api_context ctx, int argc, const api_value *argv);
api_value windowId(api_context ctx, int argc, const api_value *argv);
api_value windowSet(api_context ctx, int argc, const api_value *argv);
api_value windowSize(api_context ctx, int argc, const api_value *argv);
api_value windowStyle(api_context ctx, int argc, const api_value *argv);
api_value windowRefresh(api_context ctx, int argc, const api_value *argv);
api_value windowPosition(api_context ctx, int argc, const api_value *argv);
api_value windowWrap(api_context ctx, int argc, const api_value *argv);

// controls.cpp: controls created inside a window; images drawn into it.
api_value createButton(api_context ctx, int argc, const api_value *argv);
api_value drawBitmap(api_context ctx, int argc, const api_value *argv);
api_value drawPixmap(api_context ctx, int argc, const api_value *argv);
api_value createCheckbox(api_context ctx, int argc, const api_value *argv);
api_value createCombobox(api_context ctx, int argc, const api_value *argv);
api_value createPanel(api_context ctx, int argc, const api_value *argv);
api_value createRadiobox(api_context ctx, int argc, const api_value *argv);
api_value createSlider(api_context ctx, int argc, const api_value *argv);
api_value createStatictext(api_context ctx, int argc, const api_value *argv);
api_value createTextbox(api_context ctx, int argc, const api_value *argv);

// sizers.cpp: window "sizer" and the primitives of the sizer kind.
api_value windowSizer(api_context ctx, int argc, const api_value *argv);
api_value sizerAdd(api_context ctx, int argc, const api_value *argv);
api_value sizerSizer(api_context ctx, int argc, const api_value *argv);
api_value sizerUpdate(api_context ctx, int argc, const api_value *argv);
api_value sizerWidth(api_context ctx, int argc, const api_value *argv);
api_value sizerHeight(api_context ctx, int argc, const api_value *argv);

// grid.cpp: window "grid" and the primitives of the grid kind.
api_value windowGrid(api_context ctx, int argc, const api_value *argv);
api_value gridGet(api_context ctx, int argc, const api_value *argv);
api_value gridSet(api_context ctx, int argc, const api_value *argv);
api_value gridLabel(api_context ctx, int argc, const api_value *argv);
api_value gridRows(api_context ctx, int argc, const api_value *argv);
api_value gridCols(api_context ctx, int argc, const api_value *argv);
api_value gridSelcols(api_context ctx, int argc, const api_value *argv);
api_value gridClear(api_context ctx, int argc, const api_value *argv);
api_value gridWidth(api_context ctx, int argc, const api_value *argv);
api_value gridHeight(api_context ctx, int argc, const api_value *argv);
api_value gridEnable(api_context ctx, int argc, const api_value *argv);
api_value gridDisable(api_context ctx, int argc, const api_value *argv);
api_value gridReadonly(api_context ctx, int argc, const api_value *argv);

// tree.cpp: window "treeview" and the primitives of the tree kind.
api_value windowTreeview(api_context ctx, int argc, const api_value *argv);
api_value treeRoot(api_context ctx, int argc, const api_value *argv);
api_value treeAppend(api_context ctx, int argc, const api_value *argv);

// containers.cpp: splitter, notebook and HTML view: their window primitives
// and the primitives of their kinds.
api_value windowNotebook(api_context ctx, int argc, const api_value *argv);
api_value windowHtml(api_context ctx, int argc, const api_value *argv);
api_value windowSplitter(api_context ctx, int argc, const api_value *argv);
api_value htmlLoad(api_context ctx, int argc, const api_value *argv);
api_value htmlFont(api_context ctx, int argc, const api_value *argv);
api_value splitterMin(api_context ctx, int argc, const api_value *argv);
api_value splitterHorizontal(api_context ctx, int argc, const api_value *argv);
api_value splitterVertical(api_context ctx, int argc, const api_value *argv);
api_value notebookAdd(api_context ctx, int argc, const api_value *argv);
api_value notebookSelect(api_context ctx, int argc, const api_value *argv);
api_value notebookDelete(api_context ctx, int argc, const api_value *argv);

// This host's additions, registered after the 87 (documented in docs/tovel.md).
// boxes.cpp: message box with the program's caption, choosers with filters,
// keeping a window open from a "close" handler.
api_value wxask(api_context ctx, int argc, const api_value *argv);
api_value wxkeep(api_context ctx, int argc, const api_value *argv);
api_value frameChoose(api_context ctx, int argc, const api_value *argv);
// processes.cpp: programs whose output streams back, and stopping them.
api_value wxstart(api_context ctx, int argc, const api_value *argv);
api_value wxstop(api_context ctx, int argc, const api_value *argv);
// controls.cpp: the progress gauge.
api_value createGauge(api_context ctx, int argc, const api_value *argv);

}  // namespace tovelwin

#endif
