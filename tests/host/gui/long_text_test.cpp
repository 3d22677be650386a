// Long texts on labels and text boxes: what the control is given is bounded,
// the whole text comes back from "get".
#include <string>
#include <vector>

#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "shown_text.h"
#include "widget_helpers.h"

using namespace tovelwin;
using namespace tovelwin::testing;

namespace {

const std::string kMark = "\xE2\x80\xA6";

TEST(ShownText, CutsAtTheBoundsAndMarksTheCut)
{
    const TextBounds small = {10, 4, 3};
    const struct {
        std::string text;
        std::string shown;
        bool cut;
    } cases[] = {
        {"", "", false},
        {"abcd\nefgh", "abcd\nefgh", false},
        {"abcdefghijk", "abcd" + kMark, true},
        // A long line loses its end only; the lines after it are shown.
        {"abcdef\nxy", "abcd" + kMark + "\nxy", true},
        {"ab\ncd\nef\ngh", "ab\ncd\nef" + kMark, true},
        {"ab\ncd\nefgh", "ab\ncd\nefgh", false},
        {"abc\nabc\nabc", "abc\nabc\nab" + kMark, true},
        // Characters, not bytes: two-byte letters are never split.
        {"\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\xC3\xA4", "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F" + kMark, true},
        {"\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F", "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F", false},
    };
    for (const auto &c : cases) {
        const ShownText shown = shownText(c.text.c_str(), small);
        EXPECT_EQ(shown.text.utf8_string(), c.shown) << c.text;
        EXPECT_EQ(shown.cut, c.cut) << c.text;
    }
    EXPECT_FALSE(shownText(nullptr, small).cut);
    // Bytes that are not UTF-8 are shown (as one character each) and kept.
    const std::string bytes = std::string("a\xff\xfe") + "bcdef";
    const ShownText invalid = shownText(bytes.c_str(), small);
    EXPECT_TRUE(invalid.cut);
    EXPECT_EQ(invalid.text.length(), 5u);
}

class LongText : public WidgetTest {};

// Ten megabytes, in one line and in lines of a hundred characters, on every
// kind of control that shows a text: set and made with it, "get" returns it
// whole; what the control shows is bounded and ends in the mark; a text box
// is read-only while it shows a cut text and editable again with a text that
// fits.
TEST_F(LongText, TenMegabytesComeBackWhole)
{
    const char *shapes[] = {"string.rep('abcdefghij', 1000000)",
                            "string.rep(string.rep('x', 99) .. '\\n', 100000)"};
    const struct {
        const char *make;
        bool box;
    } controls[] = {
        {"p:textbox('', 'multiline')", true}, {"p:textbox('')", true}, {"p:statictext('')", false},
        {"p:statictext('', -1, 1)", false},   {"p:button('')", false},
    };
    for (const char *shape : shapes) {
        for (const auto &control : controls) {
            const std::string label = std::string(control.make) + " with " + shape;
            clearCalls();
            ASSERT_TRUE(
                run(std::string("local p = testwindow('panel') local big = ") + shape +
                    " local c = " + control.make + R"(
                c:set(big)
                local got = c:get()
                capture("set", c, got == big and 1 or 0, #got)
                c:set("short")
                capture("short", c:get())
                local made = )" +
                    std::string(control.make).replace(std::string(control.make).find("''"), 2, "big") +
                    R"(
                capture("made", made:get() == big and 1 or 0)
            )")) << label
                 << ": " << error();
            EXPECT_TRUE(isInteger(last("set")[1], 1)) << label << ": " << last("set")[2].integer << " bytes";
            EXPECT_TRUE(isString(last("short")[0], "short")) << label;
            EXPECT_TRUE(isInteger(last("made")[0], 1)) << label;
        }
    }
}

// What the control itself holds while cut: bounded, marked, read-only.
TEST_F(LongText, ControlsHoldABoundedTextWhileCut)
{
    ASSERT_TRUE(run(R"(
        local p = testwindow('panel')
        local big = string.rep('abcdefghij', 1000000)
        local box, label = p:textbox('', 'multiline'), p:statictext('')
        box:set(big) label:set(big)
        capture("controls", box, label)
    )")) << error();
    auto *box = windowOf<wxTextCtrl>(last("controls")[0]);
    auto *label = windowOf<wxStaticText>(last("controls")[1]);
    ASSERT_NE(box, nullptr);
    ASSERT_NE(label, nullptr);
    for (const wxString &shown : {box->GetValue(), label->GetLabel()}) {
        EXPECT_LE(shown.length(), 1u << 20);
        EXPECT_TRUE(shown.EndsWith(wxString::FromUTF8(kMark))) << shown.length();
    }
    EXPECT_FALSE(box->IsEditable());
    settle();
    expose("box", box);
    ASSERT_TRUE(run("testwindow('box'):set('fits')")) << error();
    EXPECT_TRUE(box->IsEditable());
    EXPECT_EQ(box->GetValue(), wxString::FromUTF8("fits"));
}

// A check box made with a long label still answers get with its state.
TEST_F(LongText, ACheckBoxWithALongLabelGivesItsState)
{
    ASSERT_TRUE(run(R"(
        local check = testwindow('panel'):checkbox(string.rep('x', 100000), 1)
        capture("state", check:get())
    )")) << error();
    EXPECT_TRUE(isInteger(last("state")[0], 1));
}

// A box made read-only stays so after its cut text is replaced.
TEST_F(LongText, AReadOnlyBoxStaysReadOnly)
{
    ASSERT_TRUE(run(R"(
        local box = testwindow('panel'):textbox('', 'multiline|readonly')
        box:set(string.rep('x', 3000000))
        box:set('fits')
        capture("box", box)
    )")) << error();
    auto *box = windowOf<wxTextCtrl>(last("box")[0]);
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->IsEditable());
}

}  // namespace
