/*
 * Converts strictly first on the way in and falls back to one shared lenient converter; on the way
 * out the lenient converter goes first, so that mapped bytes are restored.
 */
#include "text.h"

#include <wx/strconv.h>

namespace tovelwin {

namespace {

const wxMBConvUTF8 &lenientUtf8()
{
    static const wxMBConvUTF8 conv(wxMBConvUTF8::MAP_INVALID_UTF8_TO_PUA);
    return conv;
}

}  // namespace

wxString fromScript(const char *text)
{
    if (text == nullptr || *text == '\0')
        return wxString();
    wxString strict = wxString::FromUTF8(text);
    // FromUTF8 returns an empty string for invalid input. Empty text has already returned above,
    // so empty here means the conversion failed.
    if (!strict.empty())
        return strict;
    return wxString(text, lenientUtf8());
}

std::string toScript(const wxString &text)
{
    if (text.empty())
        return std::string();
    const wxCharBuffer bytes = text.mb_str(lenientUtf8());
    if (bytes.length() > 0)
        return std::string(bytes.data(), bytes.length());
    const wxScopedCharBuffer utf8 = text.utf8_str();
    return std::string(utf8.data(), utf8.length());
}

}  // namespace tovelwin
