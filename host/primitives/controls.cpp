// Control creators: button, check box, combo box, radio box, slider, static
// text, text box and panel, each created inside the window it is called on;
// and "bitmap" and "pixmap", which draw an image straight into the window.
#include "primitives.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/gauge.h>
#include <wx/panel.h>
#include <wx/radiobox.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "control_values.h"
#include "engine.h"
#include "images.h"
#include "objects.h"
#include "options.h"
#include "parents.h"
#include "shown_text.h"
#include "static_text.h"

namespace tovelwin {

std::vector<wxString> readStrings(api_context ctx, api_value array)
{
    std::vector<wxString> strings;
    for (api_value item : readList(ctx, array))
        strings.push_back(readString(ctx, item));
    return strings;
}

void fillComboBox(wxComboBox *combo, const std::vector<wxString> &items, int selection)
{
    for (const wxString &item : items)
        combo->Append(item);
    if (selection >= 0 && static_cast<unsigned>(selection) < combo->GetCount())
        combo->SetSelection(selection);
}

namespace {

// -1 asks the toolkit for the default extent; GTK refuses other negative ones.
int extent(int value) { return value < -1 ? 0 : value; }

}  // namespace

api_value createButton(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 2);
    wxWindow *parent = parentArgument(args);
    const ShownText label = shownText(args.text(1), labelBounds());
    auto *button = new wxButton(parent, wxID_ANY, label.text, wxDefaultPosition, wxDefaultSize, 0,
                                wxDefaultValidator, wxASCII_STR(wxButtonNameStr));
    if (label.cut)
        keepWholeText(button, args.text(1));
    return wrapWindow(ctx, button);
}

api_value createCheckbox(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 3);
    wxWindow *parent = parentArgument(args);
    const bool checked = args.integer(2) != 0;
    const ShownText label = shownText(args.text(1), labelBounds());
    auto *check = new wxCheckBox(parent, wxID_ANY, label.text, wxDefaultPosition, wxDefaultSize, 0,
                                 wxDefaultValidator, wxASCII_STR(wxCheckBoxNameStr));
    if (label.cut)
        keepWholeText(check, args.text(1));
    check->SetValue(checked);
    return wrapWindow(ctx, check);
}

api_value createCombobox(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 2);
    wxWindow *parent = parentArgument(args);
    const std::vector<wxString> items = readStrings(ctx, args.value(1));
    const int selection = argc >= 3 ? args.integer(2) : 0;
    auto *combo = new wxComboBox(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                                 nullptr, 0, wxDefaultValidator, wxASCII_STR(wxComboBoxNameStr));
    fillComboBox(combo, items, selection);
    return wrapWindow(ctx, combo);
}

api_value createRadiobox(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 5);
    wxWindow *parent = parentArgument(args);
    const char *layout = args.text(2);
    const bool rows = layout != nullptr && (layout[0] == 'r' || layout[0] == 'R');
    wxArrayString choices;
    for (int i = 3; i < argc; ++i)
        choices.Add(args.string(i));
    // Major dimension 0: the toolkit takes the number of choices, so "rows"
    // stacks them in one column and "columns" lays them in one row.
    return wrapWindow(ctx, new wxRadioBox(parent, wxID_ANY, args.string(1), wxDefaultPosition, wxDefaultSize,
                                          choices, 0, rows ? wxRA_SPECIFY_ROWS : wxRA_SPECIFY_COLS,
                                          wxDefaultValidator, wxASCII_STR(wxRadioBoxNameStr)));
}

namespace {

long sliderStyle(const char *side)
{
    const std::string word = side != nullptr ? side : "";
    const long common = wxSL_LABELS | wxSL_AUTOTICKS;
    // The side decides the orientation: ticks left or right make a vertical
    // slider, with its minimum at the bottom.
    if (word == "left")
        return wxSL_INVERSE | wxSL_LEFT | wxSL_VERTICAL | common;
    if (word == "right")
        return wxSL_INVERSE | wxSL_RIGHT | wxSL_VERTICAL | common;
    if (word == "top")
        return wxSL_TOP | common;
    return wxSL_BOTTOM | common;
}

// GTK marks every multiple of the frequency between the slider's minimum and
// maximum, one mark at a time, at a cost that grows with the square of their
// number; a frequency of 0 or less never ends. So: no marks for such a
// frequency, at most kMostTickMarks marks (a coarser multiple of the
// frequency), and none where the toolkit's count would pass the largest
// integer. Returns the frequency to set, or 0 for none.
constexpr int64_t kMostTickMarks = 500;

int64_t tickFrequency(int64_t minimum, int64_t maximum, int64_t frequency)
{
    if (frequency <= 0)
        return 0;
    const int64_t marks = (maximum - minimum) / frequency;
    if (marks > kMostTickMarks)
        frequency *= (marks + kMostTickMarks - 1) / kMostTickMarks;
    if (maximum + frequency > int64_t{std::numeric_limits<int>::max()} + 1)
        return 0;
    return frequency;
}

}  // namespace

api_value createSlider(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 5);
    wxWindow *parent = parentArgument(args);
    const int minimum = args.integer(2);
    const int maximum = args.integer(3);
    const int value = args.integer(4);
    const int64_t frequency = argc >= 6 ? args.integer(5) : (int64_t{maximum} - minimum) / 10;
    auto *slider = new wxSlider(parent, wxID_ANY, value, minimum, maximum, wxDefaultPosition, wxDefaultSize,
                                sliderStyle(args.text(1)), wxDefaultValidator, wxASCII_STR(wxSliderNameStr));
    const int64_t marks = tickFrequency(slider->GetMin(), slider->GetMax(), frequency);
    if (marks > 0)
        slider->SetTickFreq(static_cast<int>(marks));
    return wrapWindow(ctx, slider);
}

// window:gauge(range): a horizontal progress bar (this host's addition).
api_value createGauge(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 2);
    wxWindow *parent = parentArgument(args);
    const int range = args.integer(1);
    return wrapWindow(ctx, new wxGauge(parent, wxID_ANY, range > 0 ? range : 100, wxDefaultPosition,
                                       wxDefaultSize, wxGA_HORIZONTAL | wxGA_SMOOTH));
}

api_value createStatictext(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 2);
    wxWindow *parent = parentArgument(args);
    long alignment = wxALIGN_LEFT;
    if (argc >= 3) {
        const int code = args.integer(2);
        alignment = code > 0 ? wxALIGN_RIGHT : code == 0 ? wxALIGN_CENTRE : wxALIGN_LEFT;
    }
    const bool transparent = argc >= 4 && args.flag(3);
    const ShownText label = shownText(args.text(1), labelBounds());
    wxStaticText *text = nullptr;
    if (!transparent) {
        text = new wxStaticText(parent, wxID_ANY, label.text, wxDefaultPosition, wxDefaultSize, alignment,
                                wxASCII_STR(wxStaticTextNameStr));
    } else {
        text = new myStaticText(parent, label.text, alignment);
        text->SetBackgroundColour(parent->GetBackgroundColour());
        text->SetForegroundColour(parent->GetForegroundColour());
        text->SetWindowStyleFlag(text->GetWindowStyleFlag() | wxTRANSPARENT_WINDOW);
    }
    if (label.cut)
        keepWholeText(text, args.text(1));
    return wrapWindow(ctx, text);
}

api_value createTextbox(api_context ctx, int argc, const api_value *argv)
{
    static const OptionKeyword table[] = {
        {"multiline", wxTE_MULTILINE}, {"password", wxTE_PASSWORD}, {"readonly", wxTE_READONLY},
        {"left", wxTE_LEFT},           {"center", wxTE_CENTRE},     {"right", wxTE_RIGHT},
    };
    const Args args(ctx, argc, argv, 2);
    wxWindow *parent = parentArgument(args);
    long style = 0;
    int width = -1;
    int height = -1;
    if (argc >= 3 && args.isString(2)) {
        style = parseOptions(ctx, args.text(2), table);
        if (argc >= 4)
            width = args.integer(3);
        if (argc >= 5)
            height = args.integer(4);
    } else if (argc >= 3) {
        width = args.integer(2);
        if (argc >= 4)
            height = args.integer(3);
    }
    // Masking applies to single-line boxes only (the toolkit refuses it with
    // an assertion on a multi-line one): a multi-line box shows its text.
    if (style & wxTE_MULTILINE)
        style &= ~wxTE_PASSWORD;
    const ShownText initial = shownText(args.text(1), textBoxBounds((style & wxTE_MULTILINE) != 0));
    auto *box = new wxTextCtrl(parent, wxID_ANY, initial.text, wxDefaultPosition,
                               wxSize(extent(width), extent(height)), style, wxDefaultValidator,
                               wxASCII_STR(wxTextCtrlNameStr));
    if (initial.cut)
        keepWholeText(box, args.text(1));
    return wrapWindow(ctx, box);
}

api_value createPanel(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 1);
    wxWindow *parent = parentArgument(args);
    auto *panel = new wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                              wxTAB_TRAVERSAL | wxNO_BORDER, wxASCII_STR(wxPanelNameStr));
    if (argc >= 2)
        panel->SetAutoLayout(args.flag(1));
    return wrapWindow(ctx, panel);
}

namespace {

std::optional<wxPoint> drawingPoint(const Args &args, int first)
{
    if (args.count() < first + 2)
        return std::nullopt;
    return wxPoint(args.integer(first), args.integer(first + 1));
}

}  // namespace

api_value drawBitmap(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 2);
    wxWindow *window = args.object<wxWindow>(0, KIND_WINDOW);
    registerImageHandlers();
    const wxImage image = loadImageQuietly(args.string(1));
    if (!image.IsOk())
        return makeInteger(ctx, 0);
    drawImage(window, image, drawingPoint(args, 2));
    return makeInteger(ctx, 1);
}

namespace {

// A colour plane: a string of at least `bytes` bytes. Reading fewer would
// run past the end of the script's data.
const unsigned char *colourPlane(const Args &args, int i, int64_t bytes)
{
    if (!args.isString(i))
        args.inputError();
    const int64_t length = api_get_array_size(args.context(), args.value(i));
    if (length < bytes)
        args.runtimeError("colour plane too short");
    return static_cast<const unsigned char *>(api_get_ptr(args.context(), args.value(i)));
}

}  // namespace

api_value drawPixmap(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 6);
    wxWindow *window = args.object<wxWindow>(0, KIND_WINDOW);
    const int height = args.integer(4);
    const int width = args.integer(5);
    if (width <= 0 || height <= 0)  // an image without pixels: nothing to draw
        return makeInteger(ctx, 1);
    const int64_t pixels = int64_t{width} * height;
    const unsigned char *red = colourPlane(args, 1, pixels);
    const unsigned char *green = colourPlane(args, 2, pixels);
    const unsigned char *blue = colourPlane(args, 3, pixels);
    wxImage image(width, height, false);
    unsigned char *rgb = image.GetData();
    for (int64_t k = 0; k < pixels; ++k) {
        rgb[3 * k] = red[k];
        rgb[3 * k + 1] = green[k];
        rgb[3 * k + 2] = blue[k];
    }
    drawImage(window, image, drawingPoint(args, 6));
    return makeInteger(ctx, 1);
}

}  // namespace tovelwin
