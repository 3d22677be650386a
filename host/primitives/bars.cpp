// Menu bar, tool bar and status bar of the main frame, and the menu-bar
// primitives that act on items by identifier.
#include "primitives.h"

#include <algorithm>
#include <vector>

#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>

#include "engine.h"
#include "frame.h"
#include "images.h"
#include "objects.h"

namespace tovelwin {

namespace {

// The toolkit refuses (with an assertion) menus and items without a label; a
// script can produce one with an empty or non-string argument. Such entries
// get a visible placeholder instead.
const char *const kEmptyLabel = "(empty)";

wxString menuLabel(const wxString &label) { return label.empty() ? wxString::FromUTF8(kEmptyLabel) : label; }

// A fresh command identifier, never handed out again in this process.
int newCommandId()
{
    const int id = wxNewId();
    wxRegisterId(id);
    return id;
}

myFrame *frameOf(const Args &args) { return args.object<myFrame>(0, KIND_FRAME); }

}  // namespace

api_value frameMenubar(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 1);
    myFrame *frame = frameOf(args);
    wxMenuBar *bar = frame->GetMenuBar();
    if (bar == nullptr) {
        bar = new wxMenuBar;
        frame->SetMenuBar(bar);
    }
    if (argc == 1)
        return wrapWindow(ctx, bar, KIND_MENUBAR);

    wxMenu *menu = new wxMenu;
    bar->Append(menu, menuLabel(args.string(1)));

    std::vector<api_value> ids;
    ids.reserve(static_cast<size_t>(argc));
    bool checkMode = false;
    bool radioMode = false;
    wxMenu *submenu = nullptr;
    for (int i = 2; i < argc; ++i) {
        const char *text = args.text(i);
        const char first = text != nullptr ? text[0] : '\0';
        switch (first) {
        case '<':
            if (submenu == nullptr)
                args.inputError();
            submenu = nullptr;
            break;
        case '>':
            if (i + 1 >= argc || submenu != nullptr)
                args.inputError();
            submenu = new wxMenu;
            menu->AppendSubMenu(submenu, menuLabel(args.string(i + 1)));
            ++i;
            break;
        case '^':
            checkMode = !checkMode;
            radioMode = false;
            break;
        case '@':
            radioMode = !radioMode;
            checkMode = false;
            break;
        case '_':
            checkMode = radioMode = false;
            (submenu != nullptr ? submenu : menu)->AppendSeparator();
            break;
        default: {
            const int id = newCommandId();
            ids.push_back(makeInteger(ctx, id));
            const wxItemKind kind = checkMode ? wxITEM_CHECK : radioMode ? wxITEM_RADIO : wxITEM_NORMAL;
            (submenu != nullptr ? submenu : menu)->Append(id, menuLabel(args.string(i)), wxString(), kind);
            break;
        }
        }
    }
    return makeList(ctx, ids);
}

api_value frameToolbar(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 3);
    myFrame *frame = frameOf(args);
    // The replaced bar is taken out of the frame's layout and destroyed, so it
    // is never drawn under the new one.
    if (wxToolBar *old = frame->GetToolBar()) {
        frame->SetToolBar(nullptr);
        old->Destroy();
    }
    wxToolBar *bar = frame->CreateToolBar(wxTB_DEFAULT_STYLE, wxID_ANY, wxString::FromUTF8("toolbar"));

    std::vector<api_value> ids;
    ids.reserve(static_cast<size_t>(argc / 2));
    registerImageHandlers();
    for (int i = 1; i + 1 < argc; i += 2) {
        const char *path = args.text(i);
        if (path != nullptr && std::string(path) == "|") {
            bar->AddSeparator();
            continue;
        }
        const wxImage image = loadImageQuietly(args.string(i));
        if (!image.IsOk())
            args.runtimeError("unsupported image type");
        const int id = newCommandId();
        ids.push_back(makeInteger(ctx, id));
        bar->AddTool(id, wxString(), wxBitmap(image), wxNullBitmap, wxITEM_NORMAL, args.string(i + 1),
                     wxString());
    }
    bar->Realize();
    return makeList(ctx, ids);
}

api_value frameStatusbar(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 2);
    myFrame *frame = frameOf(args);
    if (argc == 2) {
        const int fields = std::clamp(args.integer(1), 1, 10);
        if (wxStatusBar *old = frame->GetStatusBar()) {
            frame->SetStatusBar(nullptr);
            old->Destroy();
        }
        wxStatusBar *bar = frame->CreateStatusBar(fields + 1, wxST_SIZEGRIP | wxFULL_REPAINT_ON_RESIZE, 0,
                                                  wxString::FromUTF8("status_line"));
        std::vector<int> widths(static_cast<size_t>(fields + 1), -1);
        widths[0] = 0;  // field 0 is hidden; the script's fields start at 1
        bar->SetStatusWidths(fields + 1, widths.data());
        return 0;
    }
    wxStatusBar *bar = frame->GetStatusBar();
    if (bar == nullptr)
        return 0;
    const int64_t field = static_cast<int64_t>(args.integer(1)) + 1;
    // An index outside the bar's fields is ignored (the toolkit would assert).
    if (field >= 0 && field < bar->GetFieldsCount())
        bar->SetStatusText(args.string(2), static_cast<int>(field));
    return 0;
}

namespace {

wxMenuBar *menubarOf(const Args &args) { return args.object<wxMenuBar>(0, KIND_MENUBAR); }

}  // namespace

// The toolkit asserts on identifiers that no item has and on checking a
// normal item; both are left alone here.
api_value menubarCheck(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 3);
    wxMenuItem *item = menubarOf(args)->FindItem(args.integer(1));
    if (item != nullptr && item->IsCheckable())
        item->Check(args.flag(2));
    return 0;
}

api_value menubarEnable(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 3);
    wxMenuItem *item = menubarOf(args)->FindItem(args.integer(1));
    if (item != nullptr)
        item->Enable(args.flag(2));
    return 0;
}

api_value menubarLabel(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 2);
    wxMenuItem *item = menubarOf(args)->FindItem(args.integer(1));
    return makeString(ctx, item != nullptr ? item->GetItemLabel() : wxString());
}

}  // namespace tovelwin
