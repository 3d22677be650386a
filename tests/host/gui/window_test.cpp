// Window primitives.
#include <cstdio>
#include <string>
#include <unistd.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/filefn.h>
#include <wx/radiobox.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "fonts.h"
#include "objects.h"
#include "primitives/images.h"
#include "widget_helpers.h"

using namespace tovelwin;
using namespace tovelwin::testing;

namespace {

using Window = WidgetTest;

TEST_F(Window, EnableDisableIdAndHandle)
{
    ASSERT_TRUE(run(R"(
        local b = testwindow('panel'):button("b")
        b:disable() capture("off", b)
        b:enable() capture("on", b:id(), b:hwnd())
    )")) << error();
    // The checks run after the whole snippet has ended, so the value captured under "off" is a
    // handle to the live button and not a picture of it at that moment. By now enable() has run as
    // well, and the button is enabled.
    wxWindow *button = windowOf(last("off")[0]);
    EXPECT_TRUE(button->IsEnabled());
    const Call on = last("on");
    EXPECT_TRUE(isInteger(on[0], button->GetId()));
    // The native handle reaches the script as a KIND_GLOBAL pointer, so both the kind and the
    // address are compared.
    EXPECT_EQ(on[1].kind, KIND_GLOBAL);
    EXPECT_EQ(on[1].pointer, static_cast<void *>(button->GetHandle()));
    // A second snippet has to end with the button disabled, because only the final state can be
    // seen from here.
    ASSERT_TRUE(run("local b = testwindow('panel'):button('b') b:disable() capture('b', b)")) << error();
    EXPECT_FALSE(windowOf(last("b")[0])->IsEnabled());
}

// Setter and getter mean different sizes: size(w, h) sets the outer window with its border, size()
// reads the area inside it. The sunken border makes the two differ.
TEST_F(Window, SizeReturnsTheClientSizeAndSetsTheWholeSize)
{
    // On GTK a border takes effect when the window is built: this one has it.
    auto *framed = new wxPanel(panel(), wxID_ANY, wxPoint(60, 60), wxSize(50, 40), wxBORDER_SUNKEN);
    expose("framed", framed);
    ASSERT_TRUE(run("testwindow('framed'):size(100, 80)")) << error();
    // Lets the toolkit carry out the new size before the client area is read.
    settle();
    ASSERT_TRUE(run(R"(
        local client = testwindow('framed'):size()
        capture("client", client[1], client[2])
    )")) << error();
    EXPECT_EQ(framed->GetSize(), wxSize(100, 80));
    const wxSize client = framed->GetClientSize();
    // Strictly smaller, so the two checks below cannot pass by reading the outer size: with no
    // border both would be 100 by 80.
    EXPECT_LT(client.x, 100);
    EXPECT_LT(client.y, 80);
    EXPECT_TRUE(isInteger(last("client")[0], client.x));
    EXPECT_TRUE(isInteger(last("client")[1], client.y));
}

// Here the pair is the client size in both directions, unlike the bordered panel above: 320 by 210
// goes in and the same numbers come back, whatever the frame's decoration adds outside.
TEST_F(Window, SizeOfTheMainFrameSetsItsClientSize)
{
    ASSERT_TRUE(run(R"(
        local f = wxcast(wxframe())
        f:size(320, 210)
        local client = f:size()
        capture("f", client[1], client[2])
    )")) << error();
    EXPECT_EQ(frame()->GetClientSize(), wxSize(320, 210));
    EXPECT_TRUE(isInteger(last("f")[0], 320));
    EXPECT_TRUE(isInteger(last("f")[1], 210));
}

// A -1 keeps the current value of that one axis. The button goes from 70x30 to 70x44 and from (15,
// 25) to (15, 35).
TEST_F(Window, SizeAndPositionKeepWhatMinusOneLeavesAndNeverGoNegative)
{
    ASSERT_TRUE(run(R"(
        local b = testwindow('panel'):button("b")
        b:size(70, 30) b:position(15, 25)
        b:size(-1, 44)
        b:position(-1, 35)
        capture("b", b)
        local size, place = b:size(), b:position()
        capture("read", place[1], place[2])
        local c = testwindow('panel'):button("c")
        c:size(-5, -7)
        capture("c", c)
    )")) << error();
    wxWindow *b = windowOf(last("b")[0]);
    EXPECT_EQ(b->GetSize(), wxSize(70, 44));
    EXPECT_EQ(b->GetPosition(), wxPoint(15, 35));
    EXPECT_TRUE(isInteger(last("read")[0], 15));
    EXPECT_TRUE(isInteger(last("read")[1], 35));
    // For -5 and -7 only the sign of the result is checked, since the toolkit may settle on a size
    // of its own.
    const wxSize c = windowOf(last("c")[0])->GetSize();
    EXPECT_GE(c.x, 0);
    EXPECT_GE(c.y, 0);
}

// A pair needs both numbers and a colour all three, so size(1) and bgcolor(1, 2) must fail. The
// forms without arguments of size, position and the colours are their getters and therefore do not
// belong in this list; set, font, style, cursor and wrap have no such form.
TEST_F(Window, ArgumentCountsOfPairsAndColours)
{
    const char *const calls[] = {"size(1)", "position(1)", "bgcolor(1)", "bgcolor(1, 2)", "fgcolor(1, 2)",
                                 "set()",   "font()",      "style()",    "cursor()",      "wrap()"};
    for (const char *call : calls)
        EXPECT_TRUE(
            fails(std::string("local b = testwindow('panel'):button('b') b:") + call, "bad arguments"))
            << call;
}

// The same two method names act on whatever the window is: a slider's position, a check box's
// state, a radio box's or combo box's choice, a text box's content, and the label or title of the
// rest. The first capture takes the values given at construction, the second those after each set.
TEST_F(Window, GetAndSetDispatchOnTheClass)
{
    ASSERT_TRUE(run(R"(
        local p = testwindow('panel')
        local slider = p:slider("top", 0, 50, 10)
        local check = p:checkbox("c", 0)
        local radio = p:radiobox("Pick", "", "one", "two")
        local combo = p:combobox({"a", "b"})
        local text = p:textbox("typed")
        local button = p:button("label")
        local label = p:statictext("static")
        capture("before", slider:get(), check:get(), radio:get(), combo:get(), text:get(),
                button:get(), label:get(), wxcast(wxframe()):get())
        slider:set(33) check:set(5) radio:set("Choose") combo:set({"c"}) text:set("new text")
        button:set("pressed") label:set("changed") wxcast(wxframe()):set("Title")
        capture("after", slider:get(), check:get(), radio:get(), combo:get(), text:get(),
                button:get(), label:get(), wxcast(wxframe()):get())
        capture("windows", radio, combo, text)
        check:set(0x100000000)
        capture("unchecked", check:get())
    )")) << error();
    const Call before = last("before");
    EXPECT_TRUE(isInteger(before[0], 10));
    EXPECT_TRUE(isInteger(before[1], 0));
    EXPECT_TRUE(isString(before[2], "one"));
    EXPECT_TRUE(isString(before[3], "a"));
    EXPECT_TRUE(isString(before[4], "typed"));
    EXPECT_TRUE(isString(before[5], "label"));
    EXPECT_TRUE(isString(before[6], "static"));
    const Call after = last("after");
    EXPECT_TRUE(isInteger(after[0], 33));
    // set(5) reads back as 1: a checked box has one value, whichever non-zero number set it.
    EXPECT_TRUE(isInteger(after[1], 1));
    EXPECT_TRUE(isString(after[2], "one")) << "set on a radio box sets its label, get reads the choice";
    EXPECT_TRUE(isString(after[3], "c"));
    EXPECT_TRUE(isString(after[4], "new text"));
    EXPECT_TRUE(isString(after[5], "pressed"));
    EXPECT_TRUE(isString(after[6], "changed"));
    EXPECT_TRUE(isString(after[7], "Title"));
    EXPECT_EQ(frame()->GetTitle().utf8_string(), "Title");
    const Call windows = last("windows");
    // The text given to set went to the box's label, while the choice stayed at "one".
    EXPECT_EQ(windowOf(windows[0])->GetLabel().utf8_string(), "Choose");
    auto *combo = windowOf<wxComboBox>(windows[1]);
    ASSERT_EQ(combo->GetCount(), 1u);
    EXPECT_EQ(combo->GetString(0).utf8_string(), "c");
    // set({"c"}) names no index, so the first entry is selected. That is also why get() returned
    // "c" above.
    EXPECT_EQ(combo->GetSelection(), 0);
    EXPECT_EQ(windowOf<wxTextCtrl>(windows[2])->GetValue().utf8_string(), "new text");
    // 0x100000000 is 2 to the power 32, so its low 32 bits are all zero. The box was checked by
    // set(5) before, hence reading 0 shows that this call cleared it.
    EXPECT_TRUE(isInteger(last("unchecked")[0], 0)) << "the low 32 bits decide";
}

// Each combo box starts with four entries and index 3 selected, so an entry or selection that
// survives set() would show up in the comparison.
TEST_F(Window, SetOnAComboBoxReplacesTheListAndSelects)
{
    // The second argument is a zero-based index that defaults to 0. An index outside the new list,
    // such as 7 with one entry or -1, selects nothing, and so does an empty list. An element that
    // is not a string, here false, becomes an empty entry and keeps its place, so "z" stays at
    // index 2.
    const struct {
        const char *args;
        std::vector<std::string> items;
        int selection;
    } cases[] = {
        {R"({"x", "y", "z"}, 2)", {"x", "y", "z"}, 2},
        {R"({"x", "y"})", {"x", "y"}, 0},
        {"{}", {}, wxNOT_FOUND},
        {R"({"x"}, 7)", {"x"}, wxNOT_FOUND},
        {R"({"x", false, "z"}, -1)", {"x", "", "z"}, wxNOT_FOUND},
    };
    for (const auto &c : cases) {
        // Drops the previous round's window, so that last("b") can only be the one built in this
        // round.
        clearCalls();
        ASSERT_TRUE(
            run(std::string("local b = testwindow('panel'):combobox({'a', 'b', 'c', 'd'}, 3) b:set(") +
                c.args + ") capture('b', b)"))
            << c.args << ": " << error();
        auto *combo = windowOf<wxComboBox>(last("b")[0]);
        // Must stop the test on a mismatch: the loop below indexes c.items with the combo box's
        // own count.
        ASSERT_EQ(combo->GetCount(), c.items.size()) << c.args;
        for (unsigned i = 0; i < combo->GetCount(); ++i)
            EXPECT_EQ(combo->GetString(i).utf8_string(), c.items[i]) << c.args;
        EXPECT_EQ(combo->GetSelection(), c.selection) << c.args;
    }
}

// A fourth number after the triple is ignored: fgcolor(40, 50, 60, 99) reads back as 40, 50, 60.
TEST_F(Window, ColoursAreTriplesSetWithoutRepaint)
{
    ASSERT_TRUE(run(R"(
        local b = testwindow('panel'):button("b")
        b:bgcolor(10, 20, 30) b:fgcolor(40, 50, 60, 99)
        local bg, fg = b:bgcolor(), b:fgcolor()
        capture("c", b, bg[1], bg[2], bg[3], fg[1], fg[2], fg[3])
    )")) << error();
    const Call c = last("c");
    EXPECT_EQ(colourText(windowOf(c[0])->GetBackgroundColour()), "10,20,30");
    EXPECT_EQ(colourText(windowOf(c[0])->GetForegroundColour()), "40,50,60");
    // Background and foreground in capture order. Index 0 of the call is the button itself, so
    // component i is found at i + 1.
    const int expected[] = {10, 20, 30, 40, 50, 60};
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(isInteger(c[i + 1], expected[i])) << i;
}

// Fonts change a process-wide default encoding; each test puts it back.
class Fonts : public WidgetTest {
protected:
    void SetUp() override
    {
        // The base class comes first, as it builds the frame and panel; the encoding is then saved
        // before a test can change it.
        WidgetTest::SetUp();
        encoding_ = wxFont::GetDefaultEncoding();
    }
    void TearDown() override
    {
        // Put back before the base class takes the windows down, so the next test starts with the
        // encoding this one found.
        wxFont::SetDefaultEncoding(encoding_);
        WidgetTest::TearDown();
    }
    // Applies one method call to a newly built static text and returns the font it ends up with. A
    // new control each time means that no call sees the result of an earlier one. It uses EXPECT
    // because the fatal ASSERT macros only work in functions returning void.
    wxFont fontAfter(const std::string &call)
    {
        clearCalls();
        EXPECT_TRUE(run("local b = testwindow('panel'):statictext('b') b:" + call + " capture('b', b)"))
            << call << ": " << error();
        return windowOf(last("b")[0])->GetFont();
    }

private:
    // The default encoding as it was before the test, kept for TearDown.
    wxFontEncoding encoding_ = wxFONTENCODING_DEFAULT;
};

// The panel's font serves as the reference for a static text whose font was not changed. A plain
// number replaces the size and leaves face and weight as they were.
TEST_F(Fonts, PointSizeChangesOnlyTheSize)
{
    const wxFont standard = panel()->GetFont();
    const wxFont bigger = fontAfter("font(31)");
    EXPECT_EQ(bigger.GetPointSize(), 31);
    EXPECT_EQ(bigger.GetFaceName(), standard.GetFaceName());
    EXPECT_EQ(bigger.GetWeight(), standard.GetWeight());
    // Sizes of 0 or less have no meaning: the size stays.
    EXPECT_EQ(fontAfter("font(0)").GetPointSize(), standard.GetPointSize());
    EXPECT_EQ(fontAfter("font(-4)").GetPointSize(), standard.GetPointSize());
    // Nor do sizes the text layout cannot measure (found by the hostile
    // script test: the toolkit asserted in its rounding).
    EXPECT_EQ(fontAfter("font(2147483647)").GetPointSize(), standard.GetPointSize());
    // The same limit holds for the size inside a description table, not only for the plain number
    // form.
    EXPECT_EQ(fontAfter("font({-1, 74, '', 2147483647, 90, 0, 90})").GetPointSize(), standard.GetPointSize());
}

TEST_F(Fonts, DescriptionKeysOneToSix)
{
    // As the frame's font chooser gives it: [1] encoding under key "0", which
    // is not read; then family, face, size, style, underline, weight.
    const wxFont font = fontAfter(R"(font({-1, 74, "", 17, 93, 1, 92}))");
    EXPECT_EQ(font.GetFamily(), wxFONTFAMILY_SWISS);
    EXPECT_EQ(font.GetPointSize(), 17);
    EXPECT_EQ(font.GetStyle(), wxFONTSTYLE_ITALIC);
    EXPECT_TRUE(font.GetUnderlined());
    EXPECT_EQ(font.GetWeight(), wxFONTWEIGHT_BOLD);

    // Codes for the last key. 7 stands for any number that is no weight code, and gives the normal
    // weight.
    const struct {
        int code;
        wxFontWeight weight;
    } weights[] = {{90, wxFONTWEIGHT_NORMAL},
                   {91, wxFONTWEIGHT_LIGHT},
                   {92, wxFONTWEIGHT_BOLD},
                   {7, wxFONTWEIGHT_NORMAL}};
    for (const auto &w : weights)
        EXPECT_EQ(fontAfter("font({0, 74, '', 12, 90, 0, " + std::to_string(w.code) + "})").GetWeight(),
                  w.weight)
            << w.code;
    EXPECT_EQ(fontAfter("font({0, 74, '', 12, 94, 0, 90})").GetStyle(), wxFONTSTYLE_SLANT);
    // A style the toolkit does not know is normal (it would assert).
    EXPECT_EQ(fontAfter("font({0, 74, '', 12, 91, 0, 90})").GetStyle(), wxFONTSTYLE_NORMAL);
}

TEST_F(Fonts, MissingKeysLeaveTheDefaults)
{
    // The reference is a font built from an empty wxFontInfo, not the panel's font: a table
    // describes a whole font, and what it leaves out comes from the toolkit's defaults, not from
    // the font the control had.
    const wxFont standard{wxFontInfo()};
    const wxFont font = fontAfter("font({})");
    EXPECT_TRUE(font.IsOk());
    EXPECT_EQ(font.GetPointSize(), standard.GetPointSize());
    EXPECT_EQ(font.GetStyle(), wxFONTSTYLE_NORMAL);
    EXPECT_EQ(font.GetWeight(), wxFONTWEIGHT_NORMAL);
    EXPECT_FALSE(font.GetUnderlined());
}

// The encoding is a named key beside the numbered ones. It sets the default for the whole process,
// not a property of the one control.
TEST_F(Fonts, EncodingZeroLeavesTheDefaultEncodingAndOtherValuesSetIt)
{
    // Starts from a known non-zero encoding, so a call that passed the 0 on would be noticed.
    wxFont::SetDefaultEncoding(wxFONTENCODING_ISO8859_1);
    fontAfter("font({encoding = 0, 0, 74, '', 12, 90, 0, 90})");
    EXPECT_EQ(wxFont::GetDefaultEncoding(), wxFONTENCODING_ISO8859_1);
    fontAfter("font({encoding = " + std::to_string(wxFONTENCODING_UTF8) + ", 0, 74, '', 12, 90, 0, 90})");
    EXPECT_EQ(wxFont::GetDefaultEncoding(), wxFONTENCODING_UTF8);
}

// The flags are compared as a whole, not bit by bit, so a bit left over from the panel's
// construction fails the test just as a missing one does.
TEST_F(Window, StyleReplacesTheWindowStyle)
{
    ASSERT_TRUE(run(R"(
        local p = testwindow('panel'):panel()
        p:style("sunken|vscroll")
        capture("p", p)
        local q = testwindow('panel'):panel()
        q:style("")
        capture("q", q)
    )")) << error();
    EXPECT_EQ(windowOf(last("p")[0])->GetWindowStyleFlag(), wxBORDER_SUNKEN | wxVSCROLL)
        << "the panel's own tab traversal and no-border bits are cleared";
    // An empty string is a valid option list that names nothing, and clears every bit.
    EXPECT_EQ(windowOf(last("q")[0])->GetWindowStyleFlag(), 0);

    // Keywords joined by "|" add up their bits. "fixed" is accepted but adds none, so its result
    // is 0.
    const struct {
        const char *options;
        long style;
    } cases[] = {
        {"simple", wxBORDER_SIMPLE},
        {"double", wxBORDER_DOUBLE},
        {"raised", wxBORDER_RAISED},
        {"static|hscroll", wxBORDER_STATIC | wxHSCROLL},
        {"none|clip", wxBORDER_NONE | wxCLIP_CHILDREN},
        {"fixed", 0},
        {"transparent|simple", wxTRANSPARENT_WINDOW | wxBORDER_SIMPLE},
    };
    for (const auto &c : cases) {
        clearCalls();
        ASSERT_TRUE(run(std::string("local p = testwindow('panel'):panel() p:style('") + c.options +
                        "') capture('p', p)"))
            << error();
        EXPECT_EQ(windowOf(last("p")[0])->GetWindowStyleFlag(), c.style) << c.options;
    }
}

// The first keyword is valid and the second differs only in case. The whole string is refused, and
// the valid part before the error must not be applied either.
TEST_F(Window, StyleWithAnUnknownKeywordChangesNothing)
{
    ASSERT_TRUE(run("capture('p', testwindow('panel'):panel())")) << error();
    wxWindow *inner = windowOf(last("p")[0]);
    // The local variables of the first snippet are gone once it ends, so the same panel is given a
    // name for the second one.
    expose("inner", inner);
    const long before = inner->GetWindowStyleFlag();
    EXPECT_TRUE(fails("testwindow('inner'):style('sunken|Sunken')", "incorrect option string"));
    EXPECT_EQ(inner->GetWindowStyleFlag(), before);
}

TEST_F(Window, TransparentAloneCopiesTheParentsColours)
{
    // The parent gets colours that differ from each other and from those of the buttons, so a
    // copied colour can be told from one that was kept.
    panel()->SetBackgroundColour(wxColour(1, 2, 3));
    panel()->SetForegroundColour(wxColour(4, 5, 6));
    ASSERT_TRUE(run(R"(
        local p = testwindow('panel')
        local a, b, c = p:button("a"), p:button("b"), p:button("c")
        for _, w in ipairs({a, b, c}) do w:bgcolor(90, 90, 90) w:fgcolor(80, 80, 80) end
        a:style("transparent") b:style("fixed|transparent") c:style("transparent|simple")
        capture("w", a, b, c)
    )")) << error();
    const Call w = last("w");
    // The first two count as "transparent" alone, because "fixed" adds no bit. The third also has
    // a border, so it keeps its own 90 and 80 greys.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(colourText(windowOf(w[i])->GetBackgroundColour()), "1,2,3") << i;
        EXPECT_EQ(colourText(windowOf(w[i])->GetForegroundColour()), "4,5,6") << i;
    }
    EXPECT_EQ(colourText(windowOf(w[2])->GetBackgroundColour()), "90,90,90");
    EXPECT_EQ(colourText(windowOf(w[2])->GetForegroundColour()), "80,80,80");
}

// GTK builds a multi-line text box as another widget than a single-line one;
// clearing that bit made the toolkit read it as the wrong widget, and the
// text was lost.
TEST_F(Window, StyleKeepsTheBitsTheControlWasBuiltWith)
{
    // style("sunken") names neither multiline nor readonly, yet both must remain, unlike the
    // panel's bits, which are replaced. The \n is an escape of the script language here, since the
    // C++ string is raw; the script's text holds a real line break. The set() afterwards shows
    // that the control still works as a multi-line one.
    ASSERT_TRUE(run(R"(
        local t = testwindow('panel'):textbox("kept\ntext", "multiline|readonly")
        t:style("sunken")
        capture("t", t, t:get())
        t:set("still\nhere")
        capture("after", t:get())
    )")) << error();
    auto *text = windowOf<wxTextCtrl>(last("t")[0]);
    EXPECT_TRUE(text->HasFlag(wxBORDER_SUNKEN));
    EXPECT_TRUE(text->IsMultiLine());
    EXPECT_TRUE(text->HasFlag(wxTE_READONLY));
    EXPECT_TRUE(isString(last("t")[1], "kept\ntext"));
    EXPECT_TRUE(isString(last("after")[0], "still\nhere"));
}

TEST_F(Window, CursorNamesAreStockCursorsAnythingElseAFile)
{
    // Run in a scratch directory, where "Hand" is an image file.
    const std::string directory = ::testing::TempDir() + "tovelwin_cursor";
    wxMkdir(wxString::FromUTF8(directory));
    const wxString saved = wxGetCwd();
    // Everything below uses the bare name "Hand", so the test must stop if the directory cannot be
    // entered.
    ASSERT_TRUE(wxSetWorkingDirectory(wxString::FromUTF8(directory)));
    wxImage arrow(16, 16);
    arrow.SetRGB(wxRect(0, 0, 16, 16), 0, 0, 0);
    // The name has no extension to tell the format by, hence the explicit bitmap type.
    ASSERT_TRUE(arrow.SaveFile(wxString::FromUTF8("Hand"), wxBITMAP_TYPE_BMP));

    ASSERT_TRUE(run(R"(
        local p = testwindow('panel')
        local names = {"arrow", "qarrow", "hand", "ibeam", "noentry", "wait", "Hand", "HAND", ""}
        for _, name in ipairs(names) do
            local b = p:button(name)
            b:cursor(name)
            capture("b", b)
        end
    )")) << error();
    // Cleaned up before the checks, so a failed ASSERT below cannot skip it. The order matters:
    // the file name is relative to the scratch directory, and the directory has to be left and
    // empty before it is removed.
    std::remove("Hand");
    wxSetWorkingDirectory(saved);
    wxRmdir(wxString::FromUTF8(directory));

    const std::vector<Call> &buttons = calls("b");
    // The checks below go by position in the script's list: 0 to 5 are the stock names, 6 is the
    // file, 7 and 8 load nothing.
    ASSERT_EQ(buttons.size(), 9u);
    const wxCursor hand(wxCURSOR_HAND);
    for (size_t i = 0; i < 7; ++i)
        EXPECT_TRUE(windowOf(buttons[i][0])->GetCursor().IsOk()) << i;
    // "Hand" is the file; "HAND" and "" name nothing that loads: the default cursor.
    EXPECT_FALSE(windowOf(buttons[7][0])->GetCursor().IsOk());
    EXPECT_FALSE(windowOf(buttons[8][0])->GetCursor().IsOk());
}

// The counter is read in the statement right after refresh(), within the same snippet, so a paint
// that only happened once the script had ended would leave it at 0. The handler is given by name
// and the counter is global, so both can be reached when the paint event arrives.
TEST_F(Window, RefreshRepaintsBeforeItReturns)
{
    ASSERT_TRUE(run(R"(
        painted = 0
        function onPaint(window) painted = painted + 1 end
        local p = testwindow('panel')
        p:push("onPaint", "paint")
        p:refresh()
        capture("painted", painted)
    )")) << error();
    const Call painted = last("painted");
    ASSERT_EQ(painted.size(), 1u);
    // At least one, as the toolkit may paint more than once.
    EXPECT_GE(painted[0].integer, 1);
}

// Wrapping shows as line breaks in the label that get() returns. The button has the same long text
// and the same width of 60, so an unchanged label shows that wrap() did nothing to it. The third
// text, built with two more arguments, must break as well.
TEST_F(Window, WrapBreaksStaticTextAndIgnoresOtherWindows)
{
    ASSERT_TRUE(run(R"(
        local p = testwindow('panel')
        local t = p:statictext("one two three four five six seven eight")
        t:wrap(60)
        local b = p:button("one two three four five six seven eight")
        b:wrap(60)
        local s = p:statictext("one two three four five six seven eight", -1, 1)
        s:wrap(60)
        capture("w", t:get(), b:get(), s:get())
    )")) << error();
    const Call w = last("w");
    EXPECT_NE(w[0].text.find('\n'), std::string::npos);
    EXPECT_TRUE(isString(w[1], "one two three four five six seven eight"));
    EXPECT_NE(w[2].text.find('\n'), std::string::npos);
}

TEST_F(Window, CloseDestroysTheFrameAndLeavesControlsAlone)
{
    ASSERT_TRUE(run(R"(
        local b = testwindow('panel'):button("b")
        b:close()
        capture("b", b, b:get())
    )")) << error();
    EXPECT_TRUE(isString(last("b")[1], "b")) << "a control has no close handler that destroys it";
    ASSERT_TRUE(run("local f = wxcast(wxframe()) f:close() capture('closed', 1)")) << error();
    // The close only schedules the deletion; idle processing carries it out. frame() is a weak
    // reference and turns null once the frame is gone, and TearDown then has no frame left to
    // delete.
    flush();
    EXPECT_EQ(frame(), nullptr);
}

}  // namespace
