#include "window_moves.h"

#include <optional>

#include <wx/bookctrl.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>
#include <wx/sizer.h>
#include <wx/splitter.h>

#include "page_changes.h"

namespace tovelwin {

namespace {

void leaveParent(wxWindow *window)
{
    if (wxSizer *sizer = window->GetContainingSizer())
        sizer->Detach(window);
    wxWindow *parent = window->GetParent();
    if (auto *book = dynamic_cast<wxBookCtrlBase *>(parent)) {
        const int page = book->FindPage(window);
        if (page != wxNOT_FOUND)
            book->RemovePage(static_cast<size_t>(page));
    } else if (auto *splitter = dynamic_cast<wxSplitterWindow *>(parent)) {
        if (splitter->IsSplit() && (splitter->GetWindow1() == window || splitter->GetWindow2() == window))
            splitter->Unsplit(window);
    }
}

}  // namespace

bool canMove(const wxWindow *window, const wxFrame *frame)
{
    return window != nullptr && !window->IsTopLevel() && window != frame->GetToolBar() &&
           window != frame->GetStatusBar() && window != frame->GetMenuBar();
}

void moveWindow(wxWindow *window, wxWindow *newParent)
{
    if (window->GetParent() == newParent)
        return;
    // A page leaving its notebook may bring another page to the front: the
    // notebook reports it once the window has arrived where it goes.
    std::optional<PageChange> change;
    if (auto *book = dynamic_cast<wxBookCtrlBase *>(window->GetParent()))
        change.emplace(book);
    leaveParent(window);
    window->Reparent(newParent);
}

}  // namespace tovelwin
