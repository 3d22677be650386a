// Sizers: window "sizer" gives a window a new sizer; the sizer primitives add
// windows, grids, spacers and nested sizers and lay them out again.
//
// Ownership follows the toolkit: a window owns its sizer, a sizer its nested
// sizers, never the windows in it. Every sizer a script holds is owned, so
// adding one to another sizer moves it there; the toolkit would otherwise
// delete it twice, and a sizer inside itself would lay itself out forever.
#include "primitives.h"

#include <string>
#include <vector>

#include <wx/sizer.h>
#include <wx/statbox.h>

#include "engine.h"
#include "objects.h"
#include "options.h"
#include "parents.h"

namespace tovelwin {

namespace {

const OptionKeyword kItemFlags[] = {
    {"top", wxTOP},
    {"bottom", wxBOTTOM},
    {"left", wxLEFT},
    {"right", wxRIGHT},
    {"all", wxALL},
    {"expand", wxEXPAND},
    {"shaped", wxSHAPED},
    {"minsize", wxFIXED_MINSIZE},
    {"aligncenter", wxALIGN_CENTER},
    {"alignvertical", wxALIGN_CENTER_VERTICAL},
    {"alignhorizontal", wxALIGN_CENTER_HORIZONTAL},
    {"alignleft", wxALIGN_LEFT},
    {"alignright", wxALIGN_RIGHT},
    {"aligntop", wxALIGN_TOP},
    {"alignbottom", wxALIGN_BOTTOM},
};

const char *const kUnsupportedSizerText = "unsupported sizer type";
const char *const kForeignWindowText = "window is not a child of the sizer's window";
const char *const kSizerInItselfText = "sizer cannot contain itself";
const char *const kForeignSizerText = "sizer belongs to another window";

// Flags that a sizer ignores (an alignment along a box sizer's own
// direction, an alignment together with "expand") are accepted silently;
// the toolkit would report each as an assertion.
void acceptAllItemFlags()
{
    static const bool once = [] {
        wxSizerFlags::DisableConsistencyChecks();
        return true;
    }();
    (void)once;
}

long itemFlags(const Args &args, int i)
{
    return args.has(i) ? parseOptions(args.context(), args.text(i), kItemFlags) : 0;
}

int proportion(const Args &args, int i) { return args.has(i) ? args.integer(i) : 0; }

std::string keyword(const Args &args, int i)
{
    const char *text = args.text(i);
    return text != nullptr ? text : "";
}

// A flex grid from rows, gap between rows, columns, gap between columns
// (argv[first] .. argv[first + 3]). Negative counts have no meaning.
wxSizer *newFlexGrid(const Args &args, int first)
{
    if (args.count() < first + 4)
        args.inputError();
    const int rows = args.integer(first);
    const int rowGap = args.integer(first + 1);
    const int columns = args.integer(first + 2);
    const int columnGap = args.integer(first + 3);
    if (rows < 0 || columns < 0)
        args.inputError();
    return new wxFlexGridSizer(rows, columns, rowGap, columnGap);
}

// The sizer and every sizer nested in it, deepest last.
void collectSizers(wxSizer *sizer, std::vector<wxSizer *> &found)
{
    found.push_back(sizer);
    for (wxSizerItem *item : sizer->GetChildren())
        if (item->IsSizer())
            collectSizers(item->GetSizer(), found);
}

// The sizer that holds `child` directly, searched from `root` down.
wxSizer *parentSizer(wxSizer *root, const wxSizer *child)
{
    if (root == nullptr)
        return nullptr;
    for (wxSizerItem *item : root->GetChildren()) {
        if (!item->IsSizer())
            continue;
        if (item->GetSizer() == child)
            return root;
        if (wxSizer *found = parentSizer(item->GetSizer(), child))
            return found;
    }
    return nullptr;
}

}  // namespace

api_value windowSizer(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 2);
    wxWindow *window = args.object<wxWindow>(0, KIND_WINDOW);
    const std::string kind = keyword(args, 1);
    wxSizer *sizer = nullptr;
    if (kind == "horbox" || kind == "verbox") {
        sizer = new wxBoxSizer(kind == "horbox" ? wxHORIZONTAL : wxVERTICAL);
    } else if (kind == "horstatic" || kind == "verstatic") {
        if (argc < 5)
            args.inputError();
        if (!canHoldChildren(window))  // the box is a new child of the window
            args.runtimeError(kNoChildrenText);
        const int minWidth = args.integer(3);
        const int minHeight = args.integer(4);
        sizer = new wxStaticBoxSizer(kind == "horstatic" ? wxHORIZONTAL : wxVERTICAL, window, args.string(2));
        sizer->SetMinSize(minWidth, minHeight);
    } else if (kind == "flexgrid") {
        sizer = newFlexGrid(args, 2);
    } else {
        args.runtimeError(kUnsupportedSizerText);
    }

    // The window deletes the sizer it had, with the sizers nested in it.
    if (wxSizer *old = window->GetSizer()) {
        std::vector<wxSizer *> gone;
        collectSizers(old, gone);
        for (wxSizer *each : gone)
            LiveObjects::instance().forget(each);
    }
    window->SetSizer(sizer);
    sizer->SetSizeHints(window);
    return wrapDependent(ctx, sizer, window, KIND_SIZER);
}

namespace {

// A window joins the sizer: it must be a child of the sizer's window (or of
// a static box in it), and it leaves the sizer it was in before.
void takeWindow(const Args &args, wxSizer *sizer, wxWindow *window)
{
    const wxWindow *home = sizer->GetContainingWindow();
    const wxWindow *parent = window->GetParent();
    const bool inBox = dynamic_cast<const wxStaticBox *>(parent) != nullptr && parent->GetParent() == home;
    if (home != nullptr && parent != home && !inBox)
        args.runtimeError(kForeignWindowText);
    if (wxSizer *before = window->GetContainingSizer())
        before->Detach(window);
}

// A sizer joins another: it must lay out the same window, must not hold the
// new parent, and leaves its owner (the window or the sizer it was in).
void takeSizer(const Args &args, wxSizer *sizer, wxSizer *nested)
{
    if (nested == sizer || nested->GetItem(sizer, true) != nullptr)
        args.runtimeError(kSizerInItselfText);
    wxWindow *home = nested->GetContainingWindow();
    if (home == nullptr)
        return;
    if (home != sizer->GetContainingWindow())
        args.runtimeError(kForeignSizerText);
    if (home->GetSizer() == nested)
        home->SetSizer(nullptr, false);
    else if (wxSizer *before = parentSizer(home->GetSizer(), nested))
        before->Detach(nested);
}

}  // namespace

api_value sizerAdd(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 2);
    wxSizer *sizer = args.object<wxSizer>(0, KIND_SIZER);
    acceptAllItemFlags();
    if (args.isInteger(1)) {  // a spacer
        if (argc < 3)
            args.inputError();
        sizer->Add(args.integer(1), args.integer(2), 0, 0, 0);
        sizer->Layout();
        return 0;
    }
    const long flags = itemFlags(args, 2);
    const int share = proportion(args, 3);
    const int kind = api_get_type(args.value(1));
    if (kind == KIND_SIZER) {
        wxSizer *nested = args.object<wxSizer>(1, KIND_SIZER);
        takeSizer(args, sizer, nested);
        sizer->Add(nested, share, static_cast<int>(flags), 0);
    } else if (kind == KIND_WINDOW || kind == KIND_GRID) {
        wxWindow *window = args.object<wxWindow>(1, kind);
        takeWindow(args, sizer, window);
        sizer->Add(window, share, static_cast<int>(flags), 0);
    } else {
        args.inputError();
    }
    sizer->Layout();
    return 0;
}

api_value sizerSizer(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 2);
    wxSizer *sizer = args.object<wxSizer>(0, KIND_SIZER);
    acceptAllItemFlags();
    const std::string kind = keyword(args, 1);
    int first = 2;  // position of the flags
    if (kind == "flexgrid")
        first = 6;
    else if (kind != "horbox" && kind != "verbox")
        args.runtimeError(kUnsupportedSizerText);
    const long flags = itemFlags(args, first);
    const int share = proportion(args, first + 1);
    wxSizer *nested = kind == "flexgrid" ? newFlexGrid(args, 2)
                                         : new wxBoxSizer(kind == "horbox" ? wxHORIZONTAL : wxVERTICAL);
    sizer->Add(nested, share, static_cast<int>(flags), 0);
    sizer->Layout();
    return wrapDependent(ctx, nested, sizer->GetContainingWindow(), KIND_SIZER);
}

api_value sizerUpdate(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 1);
    args.object<wxSizer>(0, KIND_SIZER)->Layout();
    return 0;
}

api_value sizerWidth(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 2);
    wxSizer *sizer = args.object<wxSizer>(0, KIND_SIZER);
    sizer->SetMinSize(args.integer(1), sizer->GetMinSize().y);
    sizer->Layout();
    return 0;
}

api_value sizerHeight(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 2);
    wxSizer *sizer = args.object<wxSizer>(0, KIND_SIZER);
    sizer->SetMinSize(sizer->GetMinSize().x, args.integer(1));
    sizer->Layout();
    return 0;
}

}  // namespace tovelwin
