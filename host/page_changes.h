// How a notebook's "page changed" events reach the script.
//
// The toolkit switches pages itself while it adds or removes one, and sends
// its event from the middle of that work, before its own lists of pages
// agree again; a person's choice of a tab, too, is reported from inside the
// toolkit's switch. A script handler that changed the pages right there
// changed them under the toolkit's feet (a crash in the page removal). So no
// handler ever runs inside the toolkit's switch: its event is held back and,
// once the switch is over, one report goes to the notebook's usual handlers,
// saying which page is in front now and where the page in front before has
// gone (-1 when it was removed). Nothing is reported when the same page is in
// front as before, nor for a notebook that is being destroyed.
//
// A change that this program makes (PageChange: a page added, selected,
// moved away or deleted by a primitive) is reported as soon as it is over,
// before the primitive returns; a switch the toolkit makes on its own (the
// person's click or key) is reported from the event queue.
#ifndef TOVELWIN_PAGE_CHANGES_H
#define TOVELWIN_PAGE_CHANGES_H

#include <wx/bookctrl.h>
#include <wx/weakref.h>
#include <wx/window.h>

namespace tovelwin {

// Installs the hook that holds the toolkit's page events back. Call once
// after the toolkit is initialised (the application and the test harness do
// this, beside LiveObjects::install).
void installPageReports();

// A change of a notebook's pages made by this program, for the lifetime of
// the object.
class PageChange {
public:
    explicit PageChange(wxBookCtrlBase *book);
    ~PageChange();
    PageChange(const PageChange &) = delete;
    PageChange &operator=(const PageChange &) = delete;

    // True while a change of this notebook's pages runs.
    static bool inProgress(const wxObject *book);
    // Notes that the toolkit switched pages during the change running on the
    // notebook; false when none runs there.
    static bool noteSwitch(const wxObject *book);

private:
    wxWeakRef<wxBookCtrlBase> book_;
    wxWeakRef<wxWindow> front_;
    bool switched_ = false;
};

}  // namespace tovelwin

#endif
