/*
 * Asks the person for a directory, files, a colour or a font through modal dialogs, with one
 * replaceable object behind the calls. choosers() hands out the current object and setChoosers()
 * swaps it. The default methods share a pattern: leave early when skipDialog() says so, build the
 * dialog, remember the focus, run it, and turn any answer but wxID_OK into an empty result. The
 * FocusKeeper has to exist before ShowModal(), since it records the focused control when made and
 * hands the focus back when the method returns.
 */
#include "choosers.h"

#include <cstdio>

#include <wx/colordlg.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/fontdlg.h>

#include "app.h"
#include "focus.h"
#include "settings.h"

namespace tovelwin {

namespace {

std::unique_ptr<Choosers> &current()
{
    // Made on first use and not null afterwards, because setChoosers() puts a default object in
    // place of null; choosers() relies on this when it dereferences without a check.
    static std::unique_ptr<Choosers> choosers = std::make_unique<Choosers>();
    return choosers;
}

// True (and a note on standard error) when nobody can answer a dialog.
bool skipDialog(const char *what)
{
    if (!logToStderr())
        return false;
    std::fprintf(stderr, "%s: %s chooser not shown (%s is set); taken as cancelled\n", kBoxCaption, what,
                 kLogStderrVariable);
    return true;
}

}  // namespace

Choosers &choosers() { return *current(); }

// The assignment destroys the previous object, so a reference taken from choosers() must not be
// used after this call.
void setChoosers(std::unique_ptr<Choosers> replacement)
{
    current() = replacement ? std::move(replacement) : std::make_unique<Choosers>();
}

std::unique_ptr<wxDirDialog> makeDirectoryDialog(wxWindow *parent, const wxString *start)
{
    auto dialog =
        std::make_unique<wxDirDialog>(parent, wxString::FromUTF8(kBoxCaption), wxString(), wxDD_DEFAULT_STYLE,
                                      wxDefaultPosition, wxDefaultSize, wxString::FromUTF8("wxDirCtrl"));
    // Null leaves the dialog's own path alone, whereas an empty string is still passed to
    // SetPath().
    if (start != nullptr)
        dialog->SetPath(*start);
    return dialog;
}

std::unique_ptr<wxFileDialog> makeFileDialog(wxWindow *parent, const wxString &start, bool save)
{
    const long style = save ? (wxFD_SAVE | wxFD_OVERWRITE_PROMPT) : (wxFD_OPEN | wxFD_MULTIPLE);
    return std::make_unique<wxFileDialog>(parent, wxString::FromUTF8(kBoxCaption), start, wxString(),
                                          wxString::FromUTF8("*.*"), style, wxDefaultPosition, wxDefaultSize,
                                          wxString::FromUTF8("filedlg"));
}

std::optional<wxString> Choosers::directory(wxWindow *parent, const wxString *start)
{
    if (skipDialog("directory"))
        return std::nullopt;
    auto dialog = makeDirectoryDialog(parent, start);
    const FocusKeeper focus;
    if (dialog->ShowModal() != wxID_OK)
        return std::nullopt;
    return dialog->GetPath();
}

std::optional<wxArrayString> Choosers::files(wxWindow *parent, const wxString &start, bool save)
{
    if (skipDialog("file"))
        return std::nullopt;
    auto dialog = makeFileDialog(parent, start, save);
    const FocusKeeper focus;
    if (dialog->ShowModal() != wxID_OK)
        return std::nullopt;
    wxArrayString paths;
    // GetPath() serves dialogs that select one file; the open dialog is built with wxFD_MULTIPLE,
    // so its result has to come from GetPaths().
    if (save)
        paths.Add(dialog->GetPath());
    else
        dialog->GetPaths(paths);
    return paths;
}

std::optional<wxColour> Choosers::colour(wxWindow *parent)
{
    if (skipDialog("colour"))
        return std::nullopt;
    wxColourDialog dialog(parent);
    const FocusKeeper focus;
    if (dialog.ShowModal() != wxID_OK)
        return std::nullopt;
    return dialog.GetColourData().GetColour();
}

std::optional<wxFont> Choosers::font(wxWindow *parent)
{
    if (skipDialog("font"))
        return std::nullopt;
    wxFontDialog dialog(parent);
    const FocusKeeper focus;
    if (dialog.ShowModal() != wxID_OK)
        return std::nullopt;
    return dialog.GetFontData().GetChosenFont();
}

std::optional<wxString> Choosers::choose(wxWindow *parent, const ChooserRequest &request)
{
    if (skipDialog(request.mode == ChooserRequest::Folder ? "folder" : "file"))
        return std::nullopt;
    const FocusKeeper focus;
    if (request.mode == ChooserRequest::Folder) {
        wxDirDialog dialog(parent, request.title, request.start, wxDD_DEFAULT_STYLE);
        if (dialog.ShowModal() != wxID_OK)
            return std::nullopt;
        return dialog.GetPath();
    }
    // A start that names an existing folder is the folder; otherwise its
    // folder part is, and its name is proposed (save).
    wxString folder = request.start;
    wxString name;
    // With /home/a/new.txt, which is no existing folder, the dialog starts in /home/a with the
    // name new.txt. An empty start skips the split and leaves both parts empty.
    if (!request.start.empty() && !wxDirExists(request.start)) {
        const wxFileName file(request.start);
        folder = file.GetPath();
        name = file.GetFullName();
    }
    const bool save = request.mode == ChooserRequest::Save;
    // There is no wxFD_MULTIPLE here, unlike in makeFileDialog(), so the single GetPath() below is
    // the whole answer in both modes.
    const long style = save ? (wxFD_SAVE | wxFD_OVERWRITE_PROMPT) : (wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    const wxString filters = request.filters.empty() ? wxString::FromUTF8("All files|*") : request.filters;
    wxFileDialog dialog(parent, request.title, folder, name, filters, style);
    if (dialog.ShowModal() != wxID_OK)
        return std::nullopt;
    return dialog.GetPath();
}

}  // namespace tovelwin
