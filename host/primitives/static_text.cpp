#include "static_text.h"

#include <wx/dcclient.h>

namespace tovelwin {

wxBEGIN_EVENT_TABLE(myStaticText, wxStaticText) EVT_PAINT(myStaticText::OnPaint) wxEND_EVENT_TABLE()

    myStaticText::myStaticText(wxWindow *parent, const wxString &label, long style)
    : wxStaticText(parent, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, style,
                   wxASCII_STR(wxStaticTextNameStr))
{
}

void myStaticText::OnPaint(wxPaintEvent &)
{
    wxPaintDC dc(this);
    dc.SetFont(GetFont());
    dc.SetTextForeground(GetForegroundColour());
    dc.SetTextBackground(GetBackgroundColour());
    // The device context draws text without its background unless told
    // otherwise, which leaves the parent visible around the glyphs.
    dc.DrawText(GetLabel(), 0, 0);
}

}  // namespace tovelwin
