// The text that a control is given to show, bounded.
//
// The toolkit lays out what a label or text box shows all at once, and its
// cost grows with the text and faster still with the length of a line (a
// long word that a text box wraps costs the square of its length): a 100 MB
// string froze the program for half a minute and took gigabytes. So a control
// is given at most so many characters and lines in all and so many
// characters in one line (a label's lines cost more than a text box's); a
// text cut there ends, where it was cut, in a visible mark ("…"). The whole
// text is kept beside the control, "get" returns it, and a text box stays
// read-only while it shows a cut text (an edit there could not be merged
// back into the text it stands for).
#ifndef TOVELWIN_SHOWN_TEXT_H
#define TOVELWIN_SHOWN_TEXT_H

#include <cstddef>
#include <string>

#include <wx/string.h>
#include <wx/window.h>

namespace tovelwin {

// How much of a text a control is given.
struct TextBounds {
    size_t characters;  // in all
    size_t line;        // in one line
    size_t lines;
};

// The bounds of a window's kind: a multi-line text box, a one-line box, any
// other label.
TextBounds boundsFor(const wxWindow *window);
// For a control about to be made: a text box (multi-line or not) or a label.
TextBounds textBoxBounds(bool multiline);
TextBounds labelBounds();

struct ShownText {
    wxString text;
    bool cut = false;
};

// What a control shows of the script's text (UTF-8 bytes, null for "").
ShownText shownText(const char *bytes, TextBounds bounds);

// Sets a label or a text box's text (text boxes without a "text" event) and
// keeps the whole text when it had to be cut.
void setWindowText(wxWindow *window, const char *bytes);
// Keeps the whole text of a control just made with a cut text.
void keepWholeText(wxWindow *window, const char *bytes);
// The whole text set last when the control shows it cut; else null.
const std::string *wholeText(const wxWindow *window);

}  // namespace tovelwin

#endif
