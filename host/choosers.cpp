#include "choosers.h"

#include <cstdio>

#include <wx/colordlg.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/fontdlg.h>

#include "app.h"
#include "settings.h"

namespace tovelwin {

namespace {

std::unique_ptr<Choosers> &current()
{
    static std::unique_ptr<Choosers> choosers = std::make_unique<Choosers>();
    return choosers;
}

// True (and a note on standard error) when nobody can answer a dialog.
bool skipDialog(const char *what)
{
    if (!logToStderr())
        return false;
    std::fprintf(stderr, "%s: %s chooser not shown (%s is set); taken as cancelled\n", kBoxCaption,
                 what, kLogStderrVariable);
    return true;
}

} // namespace

Choosers &choosers() { return *current(); }

void setChoosers(std::unique_ptr<Choosers> replacement)
{
    current() = replacement ? std::move(replacement) : std::make_unique<Choosers>();
}

std::unique_ptr<wxDirDialog> makeDirectoryDialog(wxWindow *parent, const wxString *start)
{
    auto dialog = std::make_unique<wxDirDialog>(parent, wxString::FromUTF8(kBoxCaption), wxString(),
                                                wxDD_DEFAULT_STYLE, wxDefaultPosition, wxDefaultSize,
                                                wxString::FromUTF8("wxDirCtrl"));
    if (start != nullptr)
        dialog->SetPath(*start);
    return dialog;
}

std::unique_ptr<wxFileDialog> makeFileDialog(wxWindow *parent, const wxString &start, bool save)
{
    const long style = save ? (wxFD_SAVE | wxFD_OVERWRITE_PROMPT) : (wxFD_OPEN | wxFD_MULTIPLE);
    return std::make_unique<wxFileDialog>(parent, wxString::FromUTF8(kBoxCaption), start, wxString(),
                                          wxString::FromUTF8("*.*"), style, wxDefaultPosition,
                                          wxDefaultSize, wxString::FromUTF8("filedlg"));
}

std::optional<wxString> Choosers::directory(wxWindow *parent, const wxString *start)
{
    if (skipDialog("directory"))
        return std::nullopt;
    auto dialog = makeDirectoryDialog(parent, start);
    if (dialog->ShowModal() != wxID_OK)
        return std::nullopt;
    return dialog->GetPath();
}

std::optional<wxArrayString> Choosers::files(wxWindow *parent, const wxString &start, bool save)
{
    if (skipDialog("file"))
        return std::nullopt;
    auto dialog = makeFileDialog(parent, start, save);
    if (dialog->ShowModal() != wxID_OK)
        return std::nullopt;
    wxArrayString paths;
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
    if (dialog.ShowModal() != wxID_OK)
        return std::nullopt;
    return dialog.GetColourData().GetColour();
}

std::optional<wxFont> Choosers::font(wxWindow *parent)
{
    if (skipDialog("font"))
        return std::nullopt;
    wxFontDialog dialog(parent);
    if (dialog.ShowModal() != wxID_OK)
        return std::nullopt;
    return dialog.GetFontData().GetChosenFont();
}

} // namespace tovelwin
