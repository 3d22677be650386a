#include "app.h"

#include <cstdio>
#include <cstdlib>

#include <wx/filefn.h>
#include <wx/iconbndl.h>
#include <wx/log.h>
#include <wx/msgdlg.h>

#include "focus.h"
#include "frame.h"
#include "icons.h"
#include "objects.h"
#include "page_changes.h"
#include "script_path.h"
#include "settings.h"
#include "text.h"

namespace tovelwin {

namespace {

std::vector<std::string> &argumentStore()
{
    static std::vector<std::string> arguments;
    return arguments;
}

void assertToStderr(const wxString &file, int line, const wxString &func, const wxString &cond,
                    const wxString &msg)
{
    std::fprintf(stderr, "tovelwin: toolkit assertion \"%s\" failed in %s at %s:%d: %s\n",
                 toScript(cond).c_str(), toScript(func).c_str(), toScript(file).c_str(), line,
                 toScript(msg).c_str());
}

bool fileExists(const std::string &path) { return wxFileExists(fromScript(path.c_str())); }

}  // namespace

void setRawArguments(int argc, char **argv) { argumentStore().assign(argv, argv + (argc > 0 ? argc : 0)); }

const std::vector<std::string> &rawArguments() { return argumentStore(); }

bool logToStderr()
{
    const char *value = std::getenv(kLogStderrVariable);
    return value != nullptr && *value != '\0';
}

void routeDiagnosticsToStderr()
{
    delete wxLog::SetActiveTarget(new wxLogStderr(stderr));
    wxSetAssertHandler(assertToStderr);
}

void showErrorBox(const std::string &text)
{
    if (logToStderr()) {
        std::fprintf(stderr, "%s: %s\n", kBoxCaption, text.c_str());
        return;
    }
    const FocusKeeper focus;
    wxMessageBox(fromScript(text.c_str()), wxString::FromUTF8(kBoxCaption), wxOK | wxICON_ERROR);
}

}  // namespace tovelwin

using namespace tovelwin;

myApp::myApp() : module(0) {}

myApp::~myApp()
{
    if (module != 0)
        api_delete_module(module);
}

bool myApp::OnInit()
{
    // The base OnInit is not called: the command line is the script's, not
    // the toolkit's.
    if (logToStderr())
        routeDiagnosticsToStderr();
    LiveObjects::install();
    installPageReports();

    myFrame *frame = new myFrame;
    frame->SetIcons(programIcons());
    SetTopWindow(frame);

    std::vector<std::string> arguments = rawArguments();
    if (arguments.empty())
        for (int i = 0; i < argc; ++i)
            arguments.push_back(toScript(argv[i]));
    const std::string path = chooseScriptPath(arguments, fileExists);

    char error[256] = "";
    module = api_parse_file(path.c_str(), error);
    if (module == 0) {
        error[255] = '\0';
        showErrorBox(error);
        return false;
    }
    if (api_exec_module(module, error) <= 0) {
        error[255] = '\0';
        showErrorBox(error);
        return false;
    }
    frame->Show(true);
    // The window manager maps the frame later: the focus is given once the
    // main loop runs, when the frame is on the screen.
    CallAfter([] { focusTopLevel(myFrame::main()); });
    return true;
}
