// Global primitives: called without an object.
#include "primitives.h"

#include <cstdio>

#include <wx/app.h>
#include <wx/filename.h>
#include <wx/gdicmn.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include "app.h"
#include "engine.h"
#include "focus.h"
#include "frame.h"
#include "objects.h"
#include "settings.h"
#include "text.h"

namespace tovelwin {

api_value wxmsg(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 1);
    const wxString text = args.string(0);
    if (logToStderr()) {
        std::fprintf(stderr, "%s: %s\n", kBoxCaption, toScript(text).c_str());
        return 0;
    }
    const FocusKeeper focus;
    wxMessageBox(text, wxString::FromUTF8(kBoxCaption), wxOK, nullptr);
    return 0;
}

api_value wxframe(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 0);
    return wrapWindow(ctx, myFrame::main(), KIND_FRAME);
}

api_value wxcast(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 1);
    // No check of what the pointer is: window primitives check it when they
    // unwrap the value.
    return api_create_user(ctx, api_get_ptr(ctx, args.value(0)), nullptr, 0, KIND_WINDOW);
}

api_value wxactive(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 0);
    return makeInteger(ctx, wxTheApp != nullptr && wxTheApp->IsActive() ? 1 : 0);
}

api_value wxsize(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 0);
    int width = 0;
    int height = 0;
    wxDisplaySize(&width, &height);
    return makeTuple(ctx, {makeInteger(ctx, width), makeInteger(ctx, height)});
}

api_value wxexit(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 0);
    // Ends the main loop only when it is the active loop: not from inside a
    // modal dialog's loop, and not before the main loop has started.
    if (wxTheApp != nullptr)
        wxTheApp->ExitMainLoop();
    return 0;
}

api_value wxexec(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 1);
    const wxString command = args.string(0);
    // Runs detached: no process object, nothing flows back. An empty command
    // starts nothing (the toolkit would assert on it).
    if (!command.empty())
        wxExecute(command, wxEXEC_ASYNC);
    return 0;
}

api_value wxsplit(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 1);
    wxString path;
    wxString name;
    wxString ext;
    // Windows path rules on every platform: a drive stays in the directory.
    const wxString full = args.string(0);
    if (!full.empty())
        wxFileName::SplitPath(full, &path, &name, &ext, wxPATH_DOS);
    const api_value array = api_create_array(ctx, 6);
    const struct {
        const char *key;
        const wxString &text;
    } parts[] = {{"path", path}, {"0", path}, {"name", name}, {"1", name}, {"ext", ext}, {"2", ext}};
    for (const auto &part : parts)
        api_set_array_object(ctx, array, part.key, makeString(ctx, part.text));
    return array;
}

}  // namespace tovelwin
