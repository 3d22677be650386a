// Conversion between script text and wxString.
//
// Script strings are bytes, UTF-8 by convention. Valid UTF-8 converts as it
// is; bytes that are not valid UTF-8 are mapped to private-use characters (and
// back again on the way out), so a bad byte never turns a whole label into an
// empty string and never crashes the toolkit.
#ifndef TOVELWIN_TEXT_H
#define TOVELWIN_TEXT_H

#include <string>

#include <wx/string.h>

namespace tovelwin {

// A null text is the empty string.
wxString fromScript(const char *text);
std::string toScript(const wxString &text);

}  // namespace tovelwin

#endif
