// main() of the GUI test programs: the toolkit without its event loop.
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/log.h>

#include "gui_test.h"
#include "objects.h"
#include "page_changes.h"
#include "primitives/registry.h"
#include "text.h"

namespace tovelwin::testing {

void registerTestPrimitives();

namespace {

class HarnessApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

// A toolkit assertion would open a box that waits for a person; in tests it
// is a failure of the running test instead.
void failOnAssert(const wxString &file, int line, const wxString &func, const wxString &cond,
                  const wxString &msg)
{
    ADD_FAILURE_AT(toScript(file).c_str(), line)
        << "toolkit assertion \"" << toScript(cond) << "\" failed in " << toScript(func) << ": "
        << toScript(msg);
}

}  // namespace

int runGuiTests(int argc, char **argv)
{
    // No modal box or chooser may wait for a person.
    setenv("TOVELWIN_LOG_STDERR", "1", 0);
    wxApp::SetInstance(new HarnessApp);
    int toolkitArgc = argc;
    if (!wxEntryStart(toolkitArgc, argv)) {
        std::fprintf(stderr, "cannot start the toolkit (is there a display?)\n");
        return 1;
    }
    if (!wxTheApp->CallOnInit()) {
        wxEntryCleanup();
        return 1;
    }
    delete wxLog::SetActiveTarget(new wxLogStderr(stderr));
    wxSetAssertHandler(failOnAssert);
    LiveObjects::install();
    installPageReports();
    registerPrimitives();
    registerTestPrimitives();

    const int result = RUN_ALL_TESTS();

    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}

}  // namespace tovelwin::testing

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return tovelwin::testing::runGuiTests(argc, argv);
}
