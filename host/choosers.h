// The standard choosers that the frame primitives open (directory, file,
// colour, font). Each is a modal toolkit dialog with the frame as parent; an
// empty result means the person cancelled.
//
// Tests replace the choosers with scripted answers (setChoosers). When no
// person can answer (logToStderr()), the default choosers open nothing and
// behave as cancelled, noting that on standard error.
#ifndef TOVELWIN_CHOOSERS_H
#define TOVELWIN_CHOOSERS_H

#include <memory>
#include <optional>

#include <wx/arrstr.h>
#include <wx/colour.h>
#include <wx/font.h>
#include <wx/string.h>
#include <wx/window.h>

class wxDirDialog;
class wxFileDialog;

namespace tovelwin {

// What frame:choose asks for: one file to open or to save, or a folder,
// with the dialog's title, its start folder (and name) and its filters.
struct ChooserRequest {
    enum Mode { Open, Save, Folder };
    Mode mode = Open;
    wxString title;
    wxString start;    // a folder, or a file whose folder and name are used
    wxString filters;  // "Label (*.txt)|*.txt|All files|*"; "" for all files
};

class Choosers {
public:
    virtual ~Choosers() = default;
    // `start` is the start directory, or null for the dialog's default.
    virtual std::optional<wxString> directory(wxWindow *parent, const wxString *start);
    // Open mode: every chosen path; save mode: the one chosen path.
    virtual std::optional<wxArrayString> files(wxWindow *parent, const wxString &start, bool save);
    virtual std::optional<wxColour> colour(wxWindow *parent);
    virtual std::optional<wxFont> font(wxWindow *parent);
    // One path, as the request asks for.
    virtual std::optional<wxString> choose(wxWindow *parent, const ChooserRequest &request);
};

Choosers &choosers();
// Replaces the choosers (null restores the default ones).
void setChoosers(std::unique_ptr<Choosers> replacement);

// The dialogs as the default choosers build them.
std::unique_ptr<wxDirDialog> makeDirectoryDialog(wxWindow *parent, const wxString *start);
std::unique_ptr<wxFileDialog> makeFileDialog(wxWindow *parent, const wxString &start, bool save);

}  // namespace tovelwin

#endif
