// Font codes as scripts know them.
//
// Scripts keep the classic codes: weights 90 normal, 91 light, 92 bold;
// styles 90 normal, 93 italic, 94 slant; families 70 to 76. The toolkit's
// styles and families still use those numbers, but its weights are now the
// numeric 300 (light), 400 (normal) and 700 (bold), so weights are converted
// both ways.
#ifndef TOVELWIN_FONTS_H
#define TOVELWIN_FONTS_H

#include <wx/font.h>

namespace tovelwin {

constexpr int kScriptWeightNormal = 90;
constexpr int kScriptWeightLight = 91;
constexpr int kScriptWeightBold = 92;

// Toolkit weight (100..900) to script code: lighter than normal is light,
// semi-bold and heavier is bold.
int scriptWeight(int toolkitWeight);
// Script code to toolkit weight; any unknown code is normal.
wxFontWeight toolkitWeight(int scriptCode);

// Point sizes that a script may set: 1 to kMaxPointSize. Beyond that the
// text layout overflows its integer sizes (the toolkit asserts); sizes of 0
// or less have no meaning. Other sizes leave the font's size as it is.
constexpr int kMaxPointSize = 1000;
inline bool usablePointSize(int points) { return points > 0 && points <= kMaxPointSize; }

}  // namespace tovelwin

#endif
