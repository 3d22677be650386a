/*
 * Converts font weights between script codes and toolkit values, by range one way and by exact
 * code the other, so 600 reads as bold but bold is written as 700.
 */
#include "fonts.h"

namespace tovelwin {

int scriptWeight(int toolkitWeight)
{
    if (toolkitWeight < wxFONTWEIGHT_NORMAL)
        return kScriptWeightLight;
    if (toolkitWeight >= wxFONTWEIGHT_SEMIBOLD)
        return kScriptWeightBold;
    return kScriptWeightNormal;
}

wxFontWeight toolkitWeight(int scriptCode)
{
    switch (scriptCode) {
    case kScriptWeightLight:
        return wxFONTWEIGHT_LIGHT;
    case kScriptWeightBold:
        return wxFONTWEIGHT_BOLD;
    default:
        return wxFONTWEIGHT_NORMAL;
    }
}

}  // namespace tovelwin
