#include "shown_text.h"

#include <cstring>
#include <unordered_map>

#include <wx/textctrl.h>

#include "objects.h"
#include "text.h"

namespace tovelwin {

namespace {

// Measured with bench/host/bench_long_text (the time to show grows slowly
// below these, steeply above).
constexpr TextBounds kMultiLineBox = {1u << 18, 2000, 1u << 18};
constexpr TextBounds kOneLineBox = {32768, 32768, 32768};
constexpr TextBounds kLabel = {16384, 4096, 256};

const char kCutMark[] = "\xE2\x80\xA6";  // "…"

struct Kept {
    std::string text;
    bool editable = true;  // a text box's editability before it was cut
};

// Whole texts of the controls that show them cut; entries go with their
// control.
class KeptTexts {
public:
    static KeptTexts &instance()
    {
        static KeptTexts kept;
        return kept;
    }
    Kept *find(const wxWindow *window)
    {
        const auto found = texts_.find(window);
        return found == texts_.end() ? nullptr : &found->second;
    }
    Kept &add(const wxWindow *window)
    {
        if (listener_ == 0)
            listener_ =
                LiveObjects::instance().addDestroyListener([this](wxWindow *gone) { texts_.erase(gone); });
        return texts_[window];
    }
    void remove(const wxWindow *window) { texts_.erase(window); }

private:
    std::unordered_map<const wxWindow *, Kept> texts_;
    int listener_ = 0;
};

bool continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

TextBounds textBoxBounds(bool multiline) { return multiline ? kMultiLineBox : kOneLineBox; }

TextBounds labelBounds() { return kLabel; }

TextBounds boundsFor(const wxWindow *window)
{
    if (const auto *box = dynamic_cast<const wxTextCtrl *>(window))
        return textBoxBounds(box->IsMultiLine());
    return kLabel;
}

ShownText shownText(const char *bytes, TextBounds bounds)
{
    if (bytes == nullptr)
        return {};
    // Counting characters as UTF-8 lead bytes (an invalid byte is shown as
    // one character too); the text is converted only as far as it is shown.
    std::string shown;
    bool cut = false;
    size_t characters = 0;
    size_t line = 0;
    size_t lines = 0;  // ended so far
    size_t start = 0;  // of the bytes not yet copied
    size_t i = 0;
    for (; bytes[i] != '\0'; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (continuation(byte))
            continue;
        if (characters == bounds.characters) {
            cut = true;
            break;
        }
        ++characters;
        if (byte == '\n') {
            if (++lines == bounds.lines) {
                cut = true;
                break;
            }
            line = 0;
        } else if (++line > bounds.line) {
            // The rest of this line is not shown.
            shown.append(bytes + start, i - start).append(kCutMark);
            size_t end = i;
            while (bytes[end] != '\0' && bytes[end] != '\n')
                ++end;
            start = end;
            cut = true;
            if (bytes[end] == '\0') {
                i = end;
                break;
            }
            i = end - 1;  // on at the line end, which counts as usual
        }
    }
    if (!cut)
        return {fromScript(bytes), false};
    shown.append(bytes + start, i - start);
    if (bytes[i] != '\0')
        shown.append(kCutMark);
    return {fromScript(shown.c_str()), true};
}

void keepWholeText(wxWindow *window, const char *bytes)
{
    KeptTexts &kept = KeptTexts::instance();
    Kept *entry = kept.find(window);
    auto *box = dynamic_cast<wxTextCtrl *>(window);
    if (entry == nullptr) {
        entry = &kept.add(window);
        entry->editable = box == nullptr || box->IsEditable();
    }
    entry->text = bytes;
    if (box != nullptr)
        box->SetEditable(false);
}

void setWindowText(wxWindow *window, const char *bytes)
{
    const ShownText shown = shownText(bytes, boundsFor(window));
    auto *box = dynamic_cast<wxTextCtrl *>(window);
    KeptTexts &kept = KeptTexts::instance();
    if (!shown.cut) {
        if (const Kept *entry = kept.find(window)) {
            if (box != nullptr)
                box->SetEditable(entry->editable);
            kept.remove(window);
        }
    }
    // Not an edit by the person: no "text" event.
    if (box != nullptr)
        box->ChangeValue(shown.text);
    else
        window->SetLabel(shown.text);
    if (shown.cut)
        keepWholeText(window, bytes);
}

const std::string *wholeText(const wxWindow *window)
{
    const Kept *entry = KeptTexts::instance().find(window);
    return entry != nullptr ? &entry->text : nullptr;
}

}  // namespace tovelwin
