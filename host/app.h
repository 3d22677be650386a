// myApp: the application object. Creates the main frame, runs the script and
// releases the script's module at the very end.
#ifndef TOVELWIN_APP_H
#define TOVELWIN_APP_H

#include <string>
#include <vector>

#include <wx/app.h>

#include "tovel.h"

class myApp : public wxApp {
public:
    myApp();
    ~myApp() override;
    bool OnInit() override;

    api_module module;
};

namespace tovelwin {

// The command line as the process received it (bytes, not converted), set by
// the program entry before the toolkit starts.
void setRawArguments(int argc, char **argv);
const std::vector<std::string> &rawArguments();

// True when the environment asks for log output on standard error instead of
// boxes (see settings.h).
bool logToStderr();

// Sends the toolkit's log and its assertion reports to standard error.
void routeDiagnosticsToStderr();

// The box captioned "Tovel" with an error icon; written to standard error
// instead when logToStderr().
void showErrorBox(const std::string &text);

}  // namespace tovelwin

#endif
