// Window primitives: they work on any window that a script holds as a window
// value (a control, a notebook page, or another window re-wrapped with
// "wxcast"): switching it on and off, identifier, size, position, colours,
// font, style, cursor, focus, repainting, closing, and the value of the
// common controls through "get" and "set".
#include "primitives.h"

#include <string>

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/cursor.h>
#include <wx/font.h>
#include <wx/frame.h>
#include <wx/radiobox.h>
#include <wx/radiobut.h>
#include <wx/settings.h>
#include <wx/gauge.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "control_values.h"
#include "engine.h"
#include "fonts.h"
#include "images.h"
#include "objects.h"
#include "options.h"
#include "shown_text.h"

namespace tovelwin {

namespace {

wxWindow *windowOf(const Args &args) { return args.object<wxWindow>(0, KIND_WINDOW); }

api_value makePair(api_context ctx, int first, int second)
{
    return makeTuple(ctx, {makeInteger(ctx, first), makeInteger(ctx, second)});
}

// The toolkit keeps -1 as "leave this as it is"; GTK refuses any other
// negative extent and the window would then report a negative size.
int extent(int value) { return value < -1 ? 0 : value; }

}  // namespace

api_value windowEnable(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 1);
    windowOf(args)->Enable(true);
    return 0;
}

api_value windowDisable(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 1);
    windowOf(args)->Enable(false);
    return 0;
}

api_value windowId(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 1);
    return makeInteger(ctx, windowOf(args)->GetId());
}

api_value windowClose(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 1);
    windowOf(args)->Close(true);
    return 0;
}

// GTK's native handle: the window's GtkWidget.
api_value windowHwnd(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 1);
    return wrapHandle(ctx, static_cast<void *>(windowOf(args)->GetHandle()));
}

api_value windowSize(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 1);
    wxWindow *window = windowOf(args);
    if (argc == 1) {
        const wxSize client = window->GetClientSize();
        return makePair(ctx, client.x, client.y);
    }
    if (argc == 2)
        args.inputError();
    const int width = extent(args.integer(1));
    const int height = extent(args.integer(2));
    if (dynamic_cast<wxFrame *>(window) != nullptr)
        window->SetClientSize(width < 0 ? 0 : width, height < 0 ? 0 : height);
    else
        window->SetSize(-1, -1, width, height, wxSIZE_USE_EXISTING);
    return 0;
}

api_value windowPosition(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 1);
    wxWindow *window = windowOf(args);
    if (argc == 1) {
        const wxPoint position = window->GetPosition();
        return makePair(ctx, position.x, position.y);
    }
    if (argc == 2)
        args.inputError();
    window->SetSize(args.integer(1), args.integer(2), -1, -1, wxSIZE_USE_EXISTING);
    return 0;
}

// The class tests run in this order; "get" and "set" differ on purpose (set
// on a radio box sets its label, get returns the selected choice).
api_value windowGet(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 1);
    wxWindow *window = windowOf(args);
    if (auto *slider = dynamic_cast<wxSlider *>(window))
        return makeInteger(ctx, slider->GetValue());
    if (auto *gauge = dynamic_cast<wxGauge *>(window))
        return makeInteger(ctx, gauge->GetValue());
    if (auto *check = dynamic_cast<wxCheckBox *>(window))
        return makeInteger(ctx, check->GetValue() ? 1 : 0);
    if (auto *radio = dynamic_cast<wxRadioBox *>(window))
        return makeString(ctx, radio->GetStringSelection());
    if (auto *combo = dynamic_cast<wxComboBox *>(window))
        return makeString(ctx, combo->GetValue());
    // A text or label shown cut comes back whole.
    if (const std::string *whole = wholeText(window))
        return api_create_string(ctx, whole->c_str());
    // A GTK text box keeps its text apart from its label.
    if (auto *text = dynamic_cast<wxTextCtrl *>(window))
        return makeString(ctx, text->GetValue());
    return makeString(ctx, window->GetLabel());
}

api_value windowSet(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 2);
    wxWindow *window = windowOf(args);
    if (auto *slider = dynamic_cast<wxSlider *>(window)) {
        slider->SetValue(args.integer(1));
    } else if (auto *gauge = dynamic_cast<wxGauge *>(window)) {
        // A value below 0 shows work of unknown length (the bar moves).
        const int value = args.integer(1);
        if (value < 0)
            gauge->Pulse();
        else
            gauge->SetValue(value > gauge->GetRange() ? gauge->GetRange() : value);
    } else if (auto *radio = dynamic_cast<wxRadioButton *>(window)) {
        radio->SetValue(args.integer(1) != 0);
    } else if (auto *check = dynamic_cast<wxCheckBox *>(window)) {
        check->SetValue(args.integer(1) != 0);
    } else if (auto *combo = dynamic_cast<wxComboBox *>(window)) {
        const std::vector<wxString> items = readStrings(ctx, args.value(1));
        combo->Clear();
        fillComboBox(combo, items, argc >= 3 ? args.integer(2) : 0);
    } else {
        // A text box's text or any other window's label, bounded.
        setWindowText(window, args.text(1));
    }
    return 0;
}

namespace {

// "bgcolor" and "fgcolor".
template <bool Background> api_value windowColour(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 1);
    wxWindow *window = windowOf(args);
    if (argc == 1) {
        wxColour colour = Background ? window->GetBackgroundColour() : window->GetForegroundColour();
        if (!colour.IsOk())
            colour = wxSystemSettings::GetColour(Background ? wxSYS_COLOUR_BTNFACE : wxSYS_COLOUR_BTNTEXT);
        return makeColour(ctx, colour);
    }
    if (argc < 4)
        args.inputError();
    const wxColour colour(static_cast<unsigned char>(args.integer(1)),
                          static_cast<unsigned char>(args.integer(2)),
                          static_cast<unsigned char>(args.integer(3)), wxALPHA_OPAQUE);
    if (Background)
        window->SetBackgroundColour(colour);
    else
        window->SetForegroundColour(colour);
    return 0;
}

}  // namespace

api_value windowBgcolor(api_context ctx, int argc, const api_value *argv)
{
    return windowColour<true>(ctx, argc, argv);
}

api_value windowFgcolor(api_context ctx, int argc, const api_value *argv)
{
    return windowColour<false>(ctx, argc, argv);
}

api_value windowFocus(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 1);
    windowOf(args)->SetFocus();
    return 0;
}

namespace {

// An integer entry of a font description. A key that the description lacks
// (the font chooser's result has no "encoding") reads as 0, the value that
// leaves that property at its default.
int descriptionInteger(api_context ctx, api_value description, const char *key)
{
    const api_value value = api_get_array_object(ctx, description, key);
    if (api_is_integer(value) || api_is_string(value))
        return readInteger(ctx, value);
    return 0;
}

wxFontFamily fontFamily(int code)
{
    return code >= wxFONTFAMILY_DEFAULT && code < wxFONTFAMILY_MAX ? static_cast<wxFontFamily>(code)
                                                                   : wxFONTFAMILY_DEFAULT;
}

// Unknown style codes are normal: the toolkit refuses them with an assertion.
wxFontStyle fontStyle(int code)
{
    return code == wxFONTSTYLE_ITALIC || code == wxFONTSTYLE_SLANT ? static_cast<wxFontStyle>(code)
                                                                   : wxFONTSTYLE_NORMAL;
}

wxFont fontFromDescription(api_context ctx, api_value description)
{
    const int encoding = descriptionInteger(ctx, description, "encoding");
    const int family = descriptionInteger(ctx, description, "1");
    const wxString face = readString(ctx, api_get_array_object(ctx, description, "2"));
    const int pointSize = descriptionInteger(ctx, description, "3");
    const int style = descriptionInteger(ctx, description, "4");
    const int underlined = descriptionInteger(ctx, description, "5");
    const int weight = descriptionInteger(ctx, description, "6");

    if (encoding != 0)
        wxFont::SetDefaultEncoding(static_cast<wxFontEncoding>(encoding));
    wxFont font{wxFontInfo()};
    font.SetFamily(fontFamily(family));
    if (!face.empty())
        font.SetFaceName(face);
    if (usablePointSize(pointSize))
        font.SetPointSize(pointSize);
    font.SetStyle(fontStyle(style));
    font.SetUnderlined(underlined != 0);
    font.SetWeight(toolkitWeight(weight));
    return font;
}

}  // namespace

api_value windowFont(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 2);
    wxWindow *window = windowOf(args);
    if (!args.isInteger(1)) {
        window->SetFont(fontFromDescription(ctx, args.value(1)));
        return 0;
    }
    wxFont font = window->GetFont();
    if (!font.IsOk())
        font = *wxNORMAL_FONT;
    const int pointSize = args.integer(1);
    if (usablePointSize(pointSize))
        font.SetPointSize(pointSize);
    window->SetFont(font);
    return 0;
}

namespace {

// The low 16 bits of a style belong to the window's class. GTK builds its
// native widget from them at creation (a multi-line text box is another
// widget than a single-line one) and cannot change them later; clearing
// them would make the toolkit treat the widget as the other kind and lose
// its text. The style keywords name window-wide bits only.
constexpr long kClassStyleBits = 0x0000FFFF;

}  // namespace

api_value windowStyle(api_context ctx, int argc, const api_value *argv)
{
    static const OptionKeyword table[] = {
        {"simple", wxBORDER_SIMPLE},
        {"double", wxBORDER_DOUBLE},
        {"sunken", wxBORDER_SUNKEN},
        {"raised", wxBORDER_RAISED},
        {"static", wxBORDER_STATIC},
        {"none", wxBORDER_NONE},
        {"vscroll", wxVSCROLL},
        {"hscroll", wxHSCROLL},
        {"clip", wxCLIP_CHILDREN},
        {"transparent", wxTRANSPARENT_WINDOW},
        {"fixed", 0},
    };
    const Args args(ctx, argc, argv, 2);
    wxWindow *window = windowOf(args);
    const long style = parseOptions(ctx, args.text(1), table);
    wxWindow *parent = window->GetParent();
    if (style == wxTRANSPARENT_WINDOW && parent != nullptr) {
        window->SetBackgroundColour(parent->GetBackgroundColour());
        window->SetForegroundColour(parent->GetForegroundColour());
    }
    window->SetWindowStyleFlag(style | (window->GetWindowStyleFlag() & kClassStyleBits));
    window->Refresh();
    return 0;
}

api_value windowCursor(api_context ctx, int argc, const api_value *argv)
{
    static const struct {
        const char *name;
        wxStockCursor cursor;
    } stock[] = {
        {"arrow", wxCURSOR_ARROW}, {"qarrow", wxCURSOR_QUESTION_ARROW}, {"hand", wxCURSOR_HAND},
        {"ibeam", wxCURSOR_IBEAM}, {"noentry", wxCURSOR_NO_ENTRY},      {"wait", wxCURSOR_WAIT},
    };
    const Args args(ctx, argc, argv, 2);
    wxWindow *window = windowOf(args);
    const char *text = args.text(1);
    const std::string name = text != nullptr ? text : "";
    for (const auto &entry : stock)
        if (name == entry.name) {
            window->SetCursor(wxCursor(entry.cursor));
            return 0;
        }
    // An image file, read with the formats registered at this moment. One
    // that cannot be read gives the empty cursor, that is the default one.
    const wxImage image = loadImageQuietly(args.string(1));
    const wxCursor cursor = image.IsOk() ? wxCursor(image) : wxCursor();
    window->SetCursor(cursor.IsOk() ? cursor : wxNullCursor);
    return 0;
}

api_value windowRefresh(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 1);
    wxWindow *window = windowOf(args);
    window->Refresh(true);
    window->Update();
    return 0;
}

api_value windowWrap(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 2);
    if (auto *text = dynamic_cast<wxStaticText *>(windowOf(args)))
        text->Wrap(args.integer(1));
    return 0;
}

}  // namespace tovelwin
