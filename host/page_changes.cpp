/*
 * Filters the toolkit's page-changed events and sends one PageReport in their place. While a
 * PageChange is registered for the notebook, the filter only marks that change as switched, and
 * the change's destructor sends the report. With none registered, the filter queues the report
 * with CallAfter. Both paths end in report(), which compares the page in front then with the one
 * before.
 */
#include "page_changes.h"

#include <algorithm>
#include <vector>

#include <wx/eventfilter.h>
#include <wx/notebook.h>

namespace tovelwin {

namespace {

// The one event that handlers receive, made once the toolkit's switch is over.
class PageReport : public wxBookCtrlEvent {
public:
    PageReport(wxBookCtrlBase *book, int selection, int before)
        : wxBookCtrlEvent(wxEVT_NOTEBOOK_PAGE_CHANGED, book->GetId(), selection, before)
    {
        SetEventObject(book);
    }
    wxEvent *Clone() const override { return new PageReport(*this); }
};

// Reports the page in front of the notebook, if it is another than `before`.
void report(wxBookCtrlBase *book, wxWindow *before)
{
    // If the earlier page was destroyed and none is left, both sides are null and nothing is sent.
    if (book->IsBeingDeleted() || book->GetCurrentPage() == before)
        return;
    PageReport event(book, book->GetSelection(), before != nullptr ? book->FindPage(before) : wxNOT_FOUND);
    book->HandleWindowEvent(event);
}

// Sees every event before any handler does; stops the toolkit's page events.
class HoldPageSwitches : public wxEventFilter {
public:
    int FilterEvent(wxEvent &event) override
    {
        // A PageReport passes through this filter too; without the cast it would be swallowed like
        // the toolkit's own event.
        if (event.GetEventType() != wxEVT_NOTEBOOK_PAGE_CHANGED || dynamic_cast<PageReport *>(&event))
            return Event_Skip;
        auto *book = dynamic_cast<wxBookCtrlBase *>(event.GetEventObject());
        if (book == nullptr)
            return Event_Skip;
        if (PageChange::noteSwitch(book) || book->IsBeingDeleted())
            return Event_Processed;
        const int old = static_cast<wxBookCtrlEvent &>(event).GetOldSelection();
        // The page itself is remembered, not its index, because indexes can shift before the
        // queued call runs.
        wxWeakRef<wxWindow> before(old >= 0 && static_cast<size_t>(old) < book->GetPageCount()
                                       ? book->GetPage(static_cast<size_t>(old))
                                       : nullptr);
        // Dropped with the notebook if it goes first.
        book->CallAfter([book, before]() { report(book, before); });
        return Event_Processed;
    }
};

HoldPageSwitches *hook = nullptr;

std::vector<PageChange *> &changes()
{
    static std::vector<PageChange *> running;
    return running;
}

}  // namespace

void installPageReports()
{
    if (hook == nullptr) {
        hook = new HoldPageSwitches;
        wxEvtHandler::AddFilter(hook);
    }
}

PageChange::PageChange(wxBookCtrlBase *book) : book_(book), front_(book->GetCurrentPage())
{
    changes().push_back(this);
}

PageChange::~PageChange()
{
    auto &list = changes();
    // Unregister before reporting: a handler run by report() may change pages again, which
    // inProgress() would otherwise still forbid.
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    if (switched_ && book_ != nullptr)
        report(book_, front_);
}

bool PageChange::inProgress(const wxObject *book)
{
    const auto &list = changes();
    return std::any_of(list.begin(), list.end(),
                       [book](const PageChange *change) { return change->book_.get() == book; });
}

bool PageChange::noteSwitch(const wxObject *book)
{
    auto &list = changes();
    // Searches newest first, so only the innermost change on the notebook is marked.
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if ((*it)->book_.get() == book) {
            (*it)->switched_ = true;
            return true;
        }
    return false;
}

}  // namespace tovelwin
