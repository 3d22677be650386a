// Splitter, notebook and HTML view: their window primitives "splitter",
// "notebook" and "html", and the primitives of their kinds.
#include "primitives.h"

#include <algorithm>

#include <wx/frame.h>
#include <wx/html/htmlwin.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/splitter.h>
#include <wx/toplevel.h>

#include "engine.h"
#include "objects.h"
#include "primitives/parents.h"
#include "options.h"
#include "page_changes.h"
#include "primitives/containers.h"
#include "window_moves.h"

namespace tovelwin {

std::optional<std::array<int, 7>> htmlFontSizes(double base)
{
    // Also false for NaN.
    if (!(base >= 1.0 && base <= kMaxHtmlBaseSize))
        return std::nullopt;
    static const double factors[7] = {1.0, 1.2, 1.4, 1.6, 1.8, 2.0, 2.2};
    std::array<int, 7> sizes{};
    for (size_t i = 0; i < sizes.size(); ++i)
        sizes[i] = static_cast<int>(base * factors[i]);
    return sizes;
}

// ---- Splitter --------------------------------------------------------------

namespace {

wxSplitterWindow *splitterOf(const Args &args) { return args.object<wxSplitterWindow>(0, KIND_SPLITTER); }

}  // namespace

// window:splitter()
api_value windowSplitter(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 1);
    wxWindow *parent = parentArgument(args);
    return wrapWindow(ctx,
                      new wxSplitterWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_3D,
                                           wxString::FromUTF8("splitter")),
                      KIND_SPLITTER);
}

// splitter:min(pixels). A negative size is no minimum (0).
api_value splitterMin(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 2);
    splitterOf(args)->SetMinimumPaneSize(std::max(args.integer(1), 0));
    return 0;
}

namespace {

bool canSplit(const wxSplitterWindow *splitter, const wxWindow *one, const wxWindow *two)
{
    return !splitter->IsSplit() && one->GetParent() == splitter && two->GetParent() == splitter;
}

}  // namespace

// splitter:horizontal(top, bottom, sash): splits only with windows that are
// already the splitter's children.
api_value splitterHorizontal(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 4);
    wxSplitterWindow *splitter = splitterOf(args);
    wxWindow *top = args.object<wxWindow>(1, KIND_WINDOW);
    wxWindow *bottom = args.object<wxWindow>(2, KIND_WINDOW);
    if (canSplit(splitter, top, bottom))
        splitter->SplitHorizontally(top, bottom, args.integer(3));
    return 0;
}

namespace {

// True when the window may become a pane of the splitter: one that may leave
// its place at all (not a top-level window, not a bar its frame lays out),
// and neither the splitter itself nor one of its ancestors (which would make
// the window tree a cycle).
bool canAdopt(const wxSplitterWindow *splitter, wxWindow *window)
{
    if (window->IsTopLevel())
        return false;
    if (const auto *frame = dynamic_cast<const wxFrame *>(wxGetTopLevelParent(window)))
        if (!canMove(window, frame))
            return false;
    for (const wxWindow *at = splitter; at != nullptr; at = at->GetParent())
        if (at == window)
            return false;
    return true;
}

}  // namespace

// splitter:vertical(left, right, sash): makes both windows children of the
// splitter first, so windows made elsewhere are accepted.
api_value splitterVertical(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 4);
    wxSplitterWindow *splitter = splitterOf(args);
    wxWindow *left = args.object<wxWindow>(1, KIND_WINDOW);
    wxWindow *right = args.object<wxWindow>(2, KIND_WINDOW);
    if (splitter->IsSplit() || !canAdopt(splitter, left) || !canAdopt(splitter, right))
        return 0;
    // Whatever kept a place for a pane in its former parent (a sizer, a
    // notebook's page list, another splitter) forgets it first, as for a
    // window set aside by "push".
    moveWindow(left, splitter);
    moveWindow(right, splitter);
    if (canSplit(splitter, left, right))
        splitter->SplitVertically(left, right, args.integer(3));
    return 0;
}

// ---- Notebook --------------------------------------------------------------

namespace {

wxNotebook *notebookOf(const Args &args) { return args.object<wxNotebook>(0, KIND_NOTEBOOK); }

// The notebook whose pages a primitive is about to change. A change of its
// pages must not begin while another is under way.
wxNotebook *changeableNotebook(const Args &args)
{
    wxNotebook *notebook = notebookOf(args);
    if (PageChange::inProgress(notebook))
        args.runtimeError("the notebook is changing its pages");
    return notebook;
}

bool isPage(const wxNotebook *notebook, int index)
{
    return index >= 0 && static_cast<size_t>(index) < notebook->GetPageCount();
}

}  // namespace

// window:notebook([sides]): sides "top" (the default), "left", "rigth" or
// "bottom".
api_value windowNotebook(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 1);
    wxWindow *parent = parentArgument(args);
    static const OptionKeyword sides[] = {
        {"top", wxNB_TOP},
        {"left", wxNB_LEFT},
        {"rigth", wxNB_RIGHT},
        {"bottom", wxNB_BOTTOM},
    };
    const long style = argc >= 2 ? parseOptions(ctx, args.text(1), sides) : wxNB_TOP;
    return wrapWindow(ctx,
                      new wxNotebook(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, style,
                                     wxString::FromUTF8("notebook")),
                      KIND_NOTEBOOK);
}

// notebook:add(title, select): a new panel as the last page.
api_value notebookAdd(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 3);
    wxNotebook *notebook = changeableNotebook(args);
    const wxString title = args.string(1);
    const bool select = args.flag(2);
    wxPanel *page = new wxPanel(notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                wxTAB_TRAVERSAL | wxNO_BORDER, wxString::FromUTF8("panel"));
    // Wrapped first: a "page" handler called once the page is in front may
    // delete it again, and its value must then be a destroyed window.
    const api_value value = wrapWindow(ctx, page);
    {
        const PageChange change(notebook);
        notebook->AddPage(page, title, select, -1);
    }
    return value;
}

// notebook:select(index); an index outside the pages changes nothing.
api_value notebookSelect(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 2);
    wxNotebook *notebook = changeableNotebook(args);
    const int index = args.integer(1);
    if (isPage(notebook, index)) {
        const PageChange change(notebook);
        notebook->SetSelection(static_cast<size_t>(index));
    }
    return 0;
}

// notebook:delete(index): destroys the page with everything on it; an index
// outside the pages changes nothing.
api_value notebookDelete(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 2);
    wxNotebook *notebook = changeableNotebook(args);
    const int index = args.integer(1);
    if (isPage(notebook, index)) {
        const PageChange change(notebook);
        notebook->DeletePage(static_cast<size_t>(index));
    }
    return 0;
}

// ---- HTML view -------------------------------------------------------------

namespace {

wxHtmlWindow *htmlOf(const Args &args) { return args.object<wxHtmlWindow>(0, KIND_HTML); }

}  // namespace

// window:html()
api_value windowHtml(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 1);
    wxWindow *parent = parentArgument(args);
    return wrapWindow(ctx,
                      new wxHtmlWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                       wxHW_SCROLLBAR_AUTO, wxString::FromUTF8("htmlWindow")),
                      KIND_HTML);
}

// html:load(location): a document that cannot be opened is the toolkit's
// own logged error. An empty location names no document and changes nothing
// (the toolkit asserts on it).
api_value htmlLoad(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 2);
    wxHtmlWindow *view = htmlOf(args);
    const wxString location = args.string(1);
    if (!location.empty())
        view->LoadPage(location);
    return 0;
}

// html:font(base size): the seven HTML font sizes from one base size.
api_value htmlFont(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 2);
    wxHtmlWindow *view = htmlOf(args);
    if (const auto sizes = htmlFontSizes(args.number(1)))
        view->SetFonts(wxString(), wxString(), sizes->data());
    return 0;
}

}  // namespace tovelwin
