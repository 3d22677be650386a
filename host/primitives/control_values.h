// Helpers shared by the control creators and "set".
#ifndef TOVELWIN_PRIMITIVES_CONTROL_VALUES_H
#define TOVELWIN_PRIMITIVES_CONTROL_VALUES_H

#include <vector>

#include <wx/combobox.h>
#include <wx/string.h>

#include "tovel.h"

namespace tovelwin {

// The strings of a list, index 0 .. size-1; an element that is no string is "".
std::vector<wxString> readStrings(api_context ctx, api_value array);

// Appends the items, then selects `selection` when it is an index of the
// list; any other index selects nothing (the toolkit would refuse it).
void fillComboBox(wxComboBox *combo, const std::vector<wxString> &items, int selection);

}  // namespace tovelwin

#endif
