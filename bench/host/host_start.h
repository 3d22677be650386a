// The host as a benchmark starts it: the toolkit, the live-object and page
// bookkeeping, the primitives and the main frame, as tovelwin's own start
// does; nullptr (with a line on standard error) when there is no display.
#ifndef TOVELWIN_BENCH_HOST_START_H
#define TOVELWIN_BENCH_HOST_START_H

#include <cstdio>

#include <wx/app.h>

#include "frame.h"
#include "objects.h"
#include "page_changes.h"
#include "primitives/registry.h"

inline myFrame *startHostForBenchmark(char **argv)
{
    wxApp::SetInstance(new wxApp);
    int toolkitArgc = 1;
    if (!wxEntryStart(toolkitArgc, argv)) {
        std::fprintf(stderr, "cannot start the toolkit (run under xvfb-run)\n");
        return nullptr;
    }
    tovelwin::LiveObjects::install();
    tovelwin::installPageReports();
    tovelwin::registerPrimitives();
    myFrame *frame = new myFrame;
    wxTheApp->SetTopWindow(frame);
    return frame;
}

#endif
