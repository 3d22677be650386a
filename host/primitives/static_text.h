// myStaticText: the transparent static text.
//
// It draws its label in its foreground colour straight onto its parent,
// without filling a background, so that what the parent shows (a colour, a
// picture drawn with "bitmap") stays visible around the glyphs.
//
// Where the toolkit sends paint events to the control, OnPaint does that
// drawing. The native labels of GTK receive no paint events: they draw
// themselves, in the control's colours.
#ifndef TOVELWIN_PRIMITIVES_STATIC_TEXT_H
#define TOVELWIN_PRIMITIVES_STATIC_TEXT_H

#include <wx/stattext.h>

namespace tovelwin {

class myStaticText : public wxStaticText {
public:
    myStaticText(wxWindow *parent, const wxString &label, long style);

    virtual void OnPaint(wxPaintEvent &event);

private:
    wxDECLARE_EVENT_TABLE();
};

}  // namespace tovelwin

#endif
