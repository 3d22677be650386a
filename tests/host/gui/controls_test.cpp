// Control creators and the images drawn into windows.
#include <climits>
#include <cstdio>
#include <string>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/radiobox.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "objects.h"
#include "primitives/images.h"
#include "primitives/static_text.h"
#include "widget_helpers.h"

using namespace tovelwin;
using namespace tovelwin::testing;

namespace {

using Controls = WidgetTest;

TEST_F(Controls, EachCreatorMakesItsClassInsideTheParentWithAFreshIdentifier)
{
    // The name column holds the wxWidgets window name, which can differ from the creator's name,
    // as "text" does for textbox. The creator statictext comes twice because its third argument
    // selects another class, myStaticText, which must carry the same name.
    const struct {
        const char *call;
        const char *name;
    } cases[] = {
        {R"(button("Go"))", "button"},
        {R"(checkbox("Check", 1))", "check"},
        {R"(combobox({"a", "b"}))", "comboBox"},
        {R"(radiobox("Pick", "", "one", "two"))", "radioBox"},
        {R"(slider("top", 0, 100, 50))", "slider"},
        {R"(statictext("Text"))", "staticText"},
        {R"(statictext("Text", -1, 1))", "staticText"},
        {R"(textbox("Edit"))", "text"},
        {R"(panel())", "panel"},
    };
    for (const auto &c : cases) {
        // Drops the captures of the case before, so that last() cannot hand back an older control.
        clearCalls();
        ASSERT_TRUE(
            run(std::string("local w = testwindow('panel'):") + c.call + " capture('made', w, w:id())"))
            << c.call << ": " << error();
        const Call made = last("made");
        wxWindow *control = windowOf(made[0]);
        ASSERT_NE(control, nullptr) << c.call;
        EXPECT_EQ(made[0].kind, KIND_WINDOW) << c.call;
        EXPECT_EQ(control->GetParent(), panel()) << c.call;
        EXPECT_EQ(control->GetName(), wxString::FromUTF8(c.name)) << c.call;
        EXPECT_TRUE(isInteger(made[1], control->GetId())) << c.call;
        // wxWidgets takes its automatic identifiers from the negative numbers, so a positive one
        // would mean that the creator had chosen a fixed identifier. The check before this one
        // makes sure that the script's id() reports the same number.
        EXPECT_LT(control->GetId(), 0) << c.call;
    }
}

// The flag 7 has more than its lowest bit set and still ticks the box, while 0x100000000 is zero
// in its low 32 bits and leaves it clear. The notebook's add() treats that same number as true, so
// the two flags must not be read by one shared rule.
TEST_F(Controls, CheckboxUsesTheLowBitsOfItsFlagAndGetGivesAnInteger)
{
    ASSERT_TRUE(run(R"(
        local p = testwindow('panel')
        local on, off = p:checkbox("on", 7), p:checkbox("off", 0x100000000)
        capture("boxes", on, off, on:get(), off:get())
    )")) << error();
    const Call boxes = last("boxes");
    EXPECT_TRUE(windowOf<wxCheckBox>(boxes[0])->GetValue());
    EXPECT_FALSE(windowOf<wxCheckBox>(boxes[1])->GetValue());
    EXPECT_TRUE(isInteger(boxes[2], 1));
    EXPECT_TRUE(isInteger(boxes[3], 0));
}

TEST_F(Controls, ComboBoxItemsAndSelection)
{
    // The second argument is a zero-based index and counts as 0 when it is left out. An index
    // outside the list, such as 5 for two items, selects nothing instead of being moved to the
    // nearest item.
    const struct {
        const char *args;
        std::vector<std::string> items;
        int selection;
    } cases[] = {
        {R"({"a", "b", "c"})", {"a", "b", "c"}, 0},
        {R"({"a", "b", "c"}, 2)", {"a", "b", "c"}, 2},
        {R"({"a", 42, "c"}, 1)", {"a", "", "c"}, 1},  // no string: an empty item
        {"{}", {}, wxNOT_FOUND},                      // item 0 of nothing selects nothing
        {R"({"a", "b"}, 5)", {"a", "b"}, wxNOT_FOUND},
        {R"({"a", "b"}, -3)", {"a", "b"}, wxNOT_FOUND},
    };
    for (const auto &c : cases) {
        clearCalls();
        ASSERT_TRUE(run(std::string("capture('c', testwindow('panel'):combobox(") + c.args + "))"))
            << c.args << ": " << error();
        auto *combo = windowOf<wxComboBox>(last("c")[0]);
        ASSERT_NE(combo, nullptr);
        // Fatal on purpose: the loop below uses the control's count to index c.items, so the two
        // lengths must agree first.
        ASSERT_EQ(combo->GetCount(), c.items.size()) << c.args;
        for (unsigned i = 0; i < combo->GetCount(); ++i)
            EXPECT_EQ(combo->GetString(i).utf8_string(), c.items[i]) << c.args;
        EXPECT_EQ(combo->GetSelection(), c.selection) << c.args;
    }
}

TEST_F(Controls, RadioBoxLayoutStringStartingWithRStacksTheChoices)
{
    ASSERT_TRUE(run(R"(
        local p = testwindow('panel')
        for _, layout in ipairs({"r", "R", "rows", "", "c", "x", "Columns"}) do
            capture("box", p:radiobox("Pick", layout, "one", "two", "three"))
        end
        capture("box", p:radiobox("Pick", 5, "one", "two", "three"))
    )")) << error();
    // One entry for each box in the order of creation: seven from the loop, then the one whose
    // layout is the number 5. The first letter decides, in either case, so "r", "R" and "rows"
    // stack the choices, and a layout that does not start with it puts them in one row.
    const std::vector<bool> stacked = {true, true, true, false, false, false, false, false};
    const std::vector<Call> &boxes = calls("box");
    // Makes sure that both vectors can be indexed with the same i.
    ASSERT_EQ(boxes.size(), stacked.size());
    for (size_t i = 0; i < boxes.size(); ++i) {
        auto *box = windowOf<wxRadioBox>(boxes[i][0]);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->GetCount(), 3u);
        EXPECT_EQ(box->GetString(2).utf8_string(), "three");
        // Exactly one of the two flags has to be set; together with the choices given as the last
        // arguments, it decides how the box is filled.
        EXPECT_EQ(box->HasFlag(wxRA_SPECIFY_ROWS), stacked[i]) << i;
        EXPECT_EQ(box->HasFlag(wxRA_SPECIFY_COLS), !stacked[i]) << i;
        // One column is taller and narrower than one row.
        const wxSize best = box->GetBestSize();
        EXPECT_EQ(best.y > best.x, stacked[i]) << i << ": " << best.x << " x " << best.y;
    }
}

TEST_F(Controls, SliderSideGivesStyleAndOrientation)
{
    const long labels = wxSL_LABELS | wxSL_AUTOTICKS;
    // The vertical sides also carry wxSL_INVERSE, which swaps the two ends of the scale. A side
    // that matches none of the four words falls back to the bottom style, with no error.
    const struct {
        const char *side;
        long style;
    } cases[] = {
        {"left", wxSL_INVERSE | wxSL_LEFT | wxSL_VERTICAL | labels},
        {"right", wxSL_INVERSE | wxSL_RIGHT | wxSL_VERTICAL | labels},
        {"top", wxSL_TOP | labels},
        {"bottom", wxSL_BOTTOM | labels},
        {"Left", wxSL_BOTTOM | labels},  // the comparison is case-sensitive
        {"", wxSL_BOTTOM | labels},
    };
    for (const auto &c : cases) {
        clearCalls();
        ASSERT_TRUE(run(std::string("local s = testwindow('panel'):slider('") + c.side +
                        "', -10, 10, 3) capture('s', s, s:get())"))
            << error();
        auto *slider = windowOf<wxSlider>(last("s")[0]);
        ASSERT_NE(slider, nullptr);
        // The mask covers both orientation flags, so the rows for top and bottom also show that
        // neither is set; wxWidgets then makes the slider horizontal.
        const long mask = wxSL_INVERSE | wxSL_LEFT | wxSL_RIGHT | wxSL_TOP | wxSL_BOTTOM | wxSL_VERTICAL |
                          wxSL_HORIZONTAL | wxSL_LABELS | wxSL_AUTOTICKS;
        EXPECT_EQ(slider->GetWindowStyleFlag() & mask, c.style) << c.side;
        EXPECT_EQ(slider->GetMin(), -10);
        EXPECT_EQ(slider->GetMax(), 10);
        // The last argument is the starting position, and get() returns it as an integer.
        EXPECT_TRUE(isInteger(last("s")[1], 3)) << c.side;
    }
}

// GTK puts one mark per multiple of the frequency, at a cost that grows with
// the square of their number, and never ends for a frequency of 0 or less.
TEST_F(Controls, SliderTickFrequencyNeverHangs)
{
    // Without a frequency argument, a tenth of the range is used, cut to a whole number, and a
    // result of 0 or less sets none. A given frequency is raised when it would make more than 500
    // marks: 100000 / 500 is 200. Ranges too wide for the toolkit's own arithmetic get no marks,
    // whether or not a frequency was given.
    const struct {
        const char *args;
        int frequency;  // as the slider reports it; 0 when none was set
    } cases[] = {
        {"0, 100, 0", 10},                     // (100 - 0) / 10
        {"0, 5, 0", 0},                        // (5 - 0) / 10 is 0: no marks
        {"0, -25, 0", 0},                      // -2: no marks
        {"0, 100, 0, 0", 0},                   // given 0
        {"0, 100, 0, -2", 0},                  // given -2
        {"0, 100, 0, 25", 25},                 // given
        {"0, 100000, 0, 1", 200},              // 100000 marks thinned to 500
        {"0, 2147483647, 0", 0},               // the toolkit's count would overflow
        {"-2147483648, 2147483647, 0, 1", 0},  // likewise
    };
    for (const auto &c : cases) {
        clearCalls();
        ASSERT_TRUE(run(std::string("capture('s', testwindow('panel'):slider('top', ") + c.args + "))"))
            << c.args << ": " << error();
        auto *slider = windowOf<wxSlider>(last("s")[0]);
        ASSERT_NE(slider, nullptr);
        // Getting this far shows that the creation came to an end; the reported frequency then
        // tells which of the rules was applied.
        EXPECT_EQ(slider->GetTickFreq(), c.frequency) << c.args;
    }
}

TEST_F(Controls, StaticTextAlignment)
{
    // The sign decides: negative is left, 0 is centre and positive is right, so 100 means the same
    // as 1. With no argument the text is on the left. 0x100000000 is positive as a 64-bit number
    // but 0 in its low 32 bits, and it gives centre, so this argument is cut to 32 bits.
    const struct {
        const char *args;
        long alignment;
    } cases[] = {
        {"", wxALIGN_LEFT},       {", 0", wxALIGN_CENTRE}, {", 1", wxALIGN_RIGHT},
        {", 100", wxALIGN_RIGHT}, {", -1", wxALIGN_LEFT},  {", 0x100000000", wxALIGN_CENTRE},
    };
    for (const auto &c : cases) {
        clearCalls();
        ASSERT_TRUE(run(std::string("capture('t', testwindow('panel'):statictext('Text'") + c.args + "))"))
            << error();
        auto *text = windowOf<wxStaticText>(last("t")[0]);
        ASSERT_NE(text, nullptr);
        // wxALIGN_LEFT has the value 0, so it needs no bit in the mask: left is what remains when
        // neither of the others is set.
        EXPECT_EQ(text->GetWindowStyleFlag() & (wxALIGN_RIGHT | wxALIGN_CENTRE), c.alignment) << c.args;
        // Without the third argument the plain wxWidgets class is made, not the one for
        // transparent text.
        EXPECT_EQ(dynamic_cast<myStaticText *>(text), nullptr) << c.args;
    }
}

TEST_F(Controls, TransparentStaticTextTakesTheParentsColours)
{
    // The panel gets its colours before the text is created, since the text takes them over from
    // its parent. The six numbers all differ, so a swapped channel, or foreground taken for
    // background, would show.
    panel()->SetBackgroundColour(wxColour(10, 20, 30));
    panel()->SetForegroundColour(wxColour(200, 100, 50));
    // The flag counts in all 64 bits.
    ASSERT_TRUE(run(R"(
        local p = testwindow('panel')
        local t = p:statictext("Over", 1, 0x100000000)
        capture("t", t, t:get())
        local bg, fg = t:bgcolor(), t:fgcolor()
        capture("colours", bg[1], bg[2], bg[3], fg[1], fg[2], fg[3])
    )")) << error();
    // The third argument was 0x100000000. A flag cut to 32 bits would be 0 and give a plain
    // wxStaticText, and this cast would then be null.
    auto *text = dynamic_cast<myStaticText *>(windowOf(last("t")[0]));
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(isString(last("t")[1], "Over"));
    EXPECT_TRUE(text->HasFlag(wxTRANSPARENT_WINDOW));
    EXPECT_TRUE(text->HasFlag(wxALIGN_RIGHT));
    EXPECT_EQ(colourText(text->GetBackgroundColour()), "10,20,30");
    EXPECT_EQ(colourText(text->GetForegroundColour()), "200,100,50");
    const Call colours = last("colours");
    // Scripts get each colour as a table of red, green and blue, starting at index 1; the values
    // must be the same as those read from the window.
    const int expected[] = {10, 20, 30, 200, 100, 50};
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(isInteger(colours[i], expected[i])) << i;
}

TEST_F(Controls, TextBoxSizesAndStyles)
{
    // wxTE_LEFT has the value 0, so the word "left" adds no bit: the row with
    // 'left|multiline|readonly' expects just the other two.
    const long styleMask = wxTE_MULTILINE | wxTE_PASSWORD | wxTE_READONLY | wxTE_CENTRE | wxTE_RIGHT;
    // What follows the text is either the sizes alone or an option string and then the sizes, so
    // the type of the second argument decides how the rest is read. A size left out stays at the
    // toolkit's default.
    const struct {
        const char *args;
        long style;
        int width;   // -1: the default
        int height;  // -1: the default
    } cases[] = {
        {"", 0, -1, -1},
        {", 200", 0, 200, -1},
        {", 200, 60", 0, 200, 60},
        {", 'multiline', 200, 100", wxTE_MULTILINE, 200, 100},
        {", 'readonly|right', 150", wxTE_READONLY | wxTE_RIGHT, 150, -1},
        {", 'password|center'", wxTE_PASSWORD | wxTE_CENTRE, -1, -1},
        {", 'left|multiline|readonly'", wxTE_MULTILINE | wxTE_READONLY, -1, -1},
        // Only a single line can be masked: the toolkit refuses the pair.
        {", 'multiline|password', 90, 40", wxTE_MULTILINE, 90, 40},
        {", ''", 0, -1, -1},
    };
    // Made directly with default sizes, this control supplies the height that a single line from a
    // script must match, so no height depending on font or theme is written into the test.
    const wxSize standard = (new wxTextCtrl(panel(), wxID_ANY, wxString::FromUTF8("Start")))->GetSize();
    for (const auto &c : cases) {
        clearCalls();
        ASSERT_TRUE(run(std::string("local t = testwindow('panel'):textbox('Start'") + c.args +
                        ") capture('t', t, t:get())"))
            << c.args << ": " << error();
        auto *text = windowOf<wxTextCtrl>(last("t")[0]);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->GetWindowStyleFlag() & styleMask, c.style) << c.args;
        EXPECT_EQ(text->GetValue().utf8_string(), "Start");
        EXPECT_TRUE(isString(last("t")[1], "Start")) << c.args;
        const wxSize size = text->GetSize();
        // A width of -1 in the table stands for the default, for which there is no fixed number to
        // compare.
        if (c.width >= 0) {
            EXPECT_EQ(size.x, c.width) << c.args;
        }
        if (c.height >= 0) {
            // With no height given, a single line must be as tall as the standard control. A
            // multiline control has a default height of its own and is left unchecked.
            EXPECT_EQ(size.y, c.height) << c.args;
        } else if (!(c.style & wxTE_MULTILINE)) {
            EXPECT_EQ(size.y, standard.y) << c.args;
        }
    }
    // One unknown word makes the whole option string an error, even beside a valid one.
    EXPECT_TRUE(fails("testwindow('panel'):textbox('x', 'multiline|bold')", "incorrect option string"));
}

TEST_F(Controls, NegativeSizesBecomeEmptyInsteadOfNegative)
{
    // In wxWidgets a size of -1 asks for the default, but a negative number from a script is no
    // such request: the control is still created, and neither side of it may be below 0.
    ASSERT_TRUE(run("capture('t', testwindow('panel'):textbox('x', -5, -7))")) << error();
    const wxSize size = windowOf(last("t")[0])->GetSize();
    EXPECT_GE(size.x, 0);
    EXPECT_GE(size.y, 0);
}

TEST_F(Controls, PanelStyleAndAutoLayout)
{
    // The flag turns automatic layout on or off and leaves the window style alone, which is why
    // one expected style serves for all three panels.
    ASSERT_TRUE(run(R"(
        local p = testwindow('panel')
        capture("p", p:panel(), p:panel(1), p:panel(0))
    )")) << error();
    const Call panels = last("p");
    for (const Captured &value : panels)
        EXPECT_EQ(windowOf(value)->GetWindowStyleFlag(), 0x00280000) << "tab traversal, no border";
    EXPECT_TRUE(windowOf(panels[1])->GetAutoLayout());
    EXPECT_FALSE(windowOf(panels[2])->GetAutoLayout());
}

TEST_F(Controls, EmptyLabelsAreAccepted)
{
    // The last line of the script passes a number and tables where texts are expected, and these
    // have to be accepted too. That the script runs to its end is the whole check.
    ASSERT_TRUE(run(R"(
        local p = testwindow('panel')
        p:button("") p:checkbox("", 1) p:radiobox("", "", "", "") p:statictext("")
        p:statictext("", 0, 1) p:textbox("") p:combobox({"", ""})
        p:button(42) p:radiobox({}, {}, {}, {})
    )")) << error();
}

TEST_F(Controls, NativeControlsCannotHoldControls)
{
    // The arguments are valid for each creator, so the parent is the sole reason for the refusal.
    // Panel is on this list, but not among the parents, because a panel can hold controls.
    const char *const creators[] = {
        "button('x')",         "checkbox('x', 0)", "combobox({})", "radiobox('x', '', 'a', 'b')",
        "slider('', 0, 9, 1)", "statictext('x')",  "textbox('x')", "panel()",
    };
    const char *const parents[] = {"button('p')", "slider('top', 0, 10, 1)", "textbox('p')",
                                   "statictext('p')", "combobox({})"};
    for (const char *parent : parents)
        for (const char *creator : creators) {
            // Counted anew in each round, because the parents made in earlier rounds stay on the
            // panel. The count then rises by one, for the parent that was created before the
            // refused call.
            const size_t before = panel()->GetChildren().size();
            EXPECT_TRUE(fails(std::string("local p = testwindow('panel'):") + parent + " p:" + creator,
                              "window cannot hold controls"))
                << parent << " " << creator;
            EXPECT_EQ(panel()->GetChildren().size(), before + 1) << "only the parent was made";
        }
}

TEST_F(Controls, TooFewArgumentsCreateNothing)
{
    // Each call is one argument short: pixmap, for example, needs three planes and two dimensions.
    // For bitmap and pixmap, which draw rather than create a control, the message is the real
    // check and the count of children just confirms it.
    const char *const calls[] = {
        "button()",     "checkbox('x')", "combobox()", "radiobox('x', '', 'a')", "slider('top', 0, 10)",
        "statictext()", "textbox()",     "bitmap()",   "pixmap('', '', '', 1)",
    };
    for (const char *call : calls) {
        const size_t before = panel()->GetChildren().size();
        EXPECT_TRUE(fails(std::string("testwindow('panel'):") + call, "bad arguments")) << call;
        EXPECT_EQ(panel()->GetChildren().size(), before) << call;
    }
}

// Images drawn straight into the window, read back from the screen.
class Images : public WidgetTest {
protected:
    // wxImage reads and writes a format only after its handler is registered, and imageFile()
    // already saves PNG files, so this has to happen before a test body runs.
    void SetUp() override
    {
        WidgetTest::SetUp();
        registerImageHandlers();
    }
    // Removes what imageFile() and textFile() wrote, also after a failed test.
    void TearDown() override
    {
        for (const std::string &file : files_)
            std::remove(file.c_str());
        WidgetTest::TearDown();
    }
    // A PNG file of one colour.
    std::string imageFile(const std::string &name, int width, int height, const wxColour &colour)
    {
        wxImage image(width, height);
        // Fills the whole rectangle, so each pixel sampled later has the one known colour, even
        // after the image was stretched.
        image.SetRGB(wxRect(0, 0, width, height), colour.Red(), colour.Green(), colour.Blue());
        const std::string path = ::testing::TempDir() + name;
        // A failed save is reported here; otherwise it would show up later as a drawing that did
        // not happen.
        EXPECT_TRUE(image.SaveFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG));
        files_.push_back(path);
        return path;
    }
    // The caller gives it the name of an image, but the content is text. Loading therefore fails
    // on what is in the file and not because the file is missing.
    std::string textFile(const std::string &name)
    {
        const std::string path = ::testing::TempDir() + name;
        std::FILE *file = std::fopen(path.c_str(), "w");
        std::fputs("not an image", file);
        std::fclose(file);
        files_.push_back(path);
        return path;
    }
    // Takes a point in the panel's coordinates and gives the colour as text such as "255,0,0", so
    // that a failed comparison prints readable values.
    std::string pixel(int x, int y) { return colourText(pixelAt(panel(), x, y)); }

private:
    std::vector<std::string> files_;
};

TEST_F(Images, BitmapAtAPointKeepsItsSizeWithoutAPointFillsTheClientArea)
{
    const std::string red = imageFile("red.png", 10, 8, *wxRED);
    // The panel starts out white. The later checks for white rely on this to mean that a pixel was
    // left untouched.
    ASSERT_EQ(pixel(50, 50), "255,255,255");
    // The path stands in Lua's long brackets, where a backslash is an ordinary character and not
    // an escape.
    ASSERT_TRUE(run("capture('drew', testwindow('panel'):bitmap([[" + red + "]], 20, 30))")) << error();
    EXPECT_TRUE(isInteger(last("drew")[0], 1));
    // An image of 10 by 8 at (20, 30) covers x from 20 to 29 and y from 30 to 37. The first two
    // points are its opposite corners; the next three lie one pixel to the right, below and to the
    // left, and must still be white.
    EXPECT_EQ(pixel(20, 30), "255,0,0");
    EXPECT_EQ(pixel(29, 37), "255,0,0");
    EXPECT_EQ(pixel(30, 37), "255,255,255");
    EXPECT_EQ(pixel(29, 38), "255,255,255");
    EXPECT_EQ(pixel(19, 30), "255,255,255");

    const std::string blue = imageFile("blue.png", 3, 2, *wxBLUE);
    // With no point given, the 3 by 2 image is stretched over the client area. Both far corners
    // and the middle have to be blue; drawn at its own size it would reach no further than (2, 1).
    ASSERT_TRUE(run("capture('drew', testwindow('panel'):bitmap([[" + blue + "]]))")) << error();
    EXPECT_TRUE(isInteger(last("drew")[0], 1));
    EXPECT_EQ(pixel(0, 0), "0,0,255");
    EXPECT_EQ(pixel(199, 149), "0,0,255");
    EXPECT_EQ(pixel(100, 75), "0,0,255");
}

TEST_F(Images, BitmapThatCannotBeLoadedReturnsZeroAndDrawsNothing)
{
    const std::string bad = textFile("bad.png");
    // The cases include a file that is no image, a file that is missing and a directory, so both
    // the opening and the decoding can be what fails.
    const std::string cases[] = {bad, ::testing::TempDir() + "missing.png", "", ::testing::TempDir()};
    for (const std::string &path : cases) {
        clearCalls();
        ASSERT_TRUE(run("capture('drew', testwindow('panel'):bitmap([[" + path + "]]))")) << error();
        // A script learns of the failure from the result, 0 instead of 1, and not through an
        // error, so run() itself succeeds.
        EXPECT_TRUE(isInteger(last("drew")[0], 0)) << path;
        EXPECT_EQ(pixel(5, 5), "255,255,255") << path;
    }
}

TEST_F(Images, BitmapIntoAnEmptyClientAreaDrawsNothing)
{
    const std::string red = imageFile("red.png", 4, 4, *wxRED);
    // Stretching to a client area of 0 by 0 would ask wxWidgets for an image without pixels, which
    // it does not accept, so the drawing must be left out. The result is still 1, because the file
    // itself could be loaded.
    ASSERT_TRUE(
        run("local p = testwindow('panel'):panel() p:size(0, 0) capture('drew', p:bitmap([[" + red + "]]))"))
        << error();
    EXPECT_TRUE(isInteger(last("drew")[0], 1));
}

TEST_F(Images, PixmapRowsComeFirstAndZeroBytesCount)
{
    // Height 2, width 3: the first three bytes make the top row.
    ASSERT_TRUE(run(R"(
        local red   = string.char(255, 0,   0,   10, 0, 0)
        local green = string.char(0,   255, 0,   20, 0, 0)
        local blue  = string.char(0,   0,   255, 30, 0, 0)
        capture("drew", testwindow('panel'):pixmap(red, green, blue, 2, 3, 40, 50))
    )")) << error();
    // Byte i of each plane belongs to row i / 3 and column i % 3. Byte 3, with the values 10, 20
    // and 30, is therefore row 1, column 0 and lands at (40, 51). Read column by column, that
    // place would hold byte 1, which is green. Byte 5 is black at (42, 51), while (43, 50) and
    // (40, 52) lie just outside and stay white.
    EXPECT_TRUE(isInteger(last("drew")[0], 1));
    EXPECT_EQ(pixel(40, 50), "255,0,0");
    EXPECT_EQ(pixel(41, 50), "0,255,0");
    EXPECT_EQ(pixel(42, 50), "0,0,255");
    EXPECT_EQ(pixel(40, 51), "10,20,30");
    EXPECT_EQ(pixel(42, 51), "0,0,0");
    EXPECT_EQ(pixel(43, 50), "255,255,255");
    EXPECT_EQ(pixel(40, 52), "255,255,255");

    ASSERT_TRUE(run(R"(
        local one = string.char(7)
        capture("drew", testwindow('panel'):pixmap(one, one, string.char(9), 1, 1))
    )")) << error();
    // As with bitmap, leaving out the point stretches the picture over the client area, here from
    // a single pixel. The blue value differs from the other two, so a mixed-up plane would show.
    EXPECT_EQ(pixel(0, 0), "7,7,9");
    EXPECT_EQ(pixel(199, 149), "7,7,9");
}

// The planes must hold width x height bytes: reading on past their end would
// read memory that is not the script's.
TEST_F(Images, PixmapPlanesTooShortAreErrorsAndNothingIsDrawn)
{
    // 2 by 3 needs six bytes in each plane. Only the third is one byte short, so measuring the
    // first plane and assuming the same for the others would miss it.
    EXPECT_TRUE(fails(R"(
        local six, five = string.rep("\0", 6), string.rep("\0", 5)
        testwindow('panel'):pixmap(six, six, five, 2, 3, 0, 0)
    )",
                      "colour plane too short"));
    // The size asked for is 10,000,000,000 bytes, which does not fit in 32 bits; the comparison
    // with the plane's length has to hold for such a product too.
    EXPECT_TRUE(fails(R"(testwindow('panel'):pixmap("", "", "", 100000, 100000))", "colour plane too short"));
    // Tables and window values are not strings, so they are refused as arguments before a length
    // is looked at.
    EXPECT_TRUE(fails(R"(testwindow('panel'):pixmap({0}, {0}, {0}, 1, 1))", "bad arguments"));
    EXPECT_TRUE(fails(R"(local p = testwindow('panel') p:pixmap(p, p, p, 1, 1))", "bad arguments"));
    // One look at the panel serves for the four failed calls: none of them may have drawn before
    // its error.
    EXPECT_EQ(pixel(0, 0), "255,255,255");
}

TEST_F(Images, PixmapWithoutPixelsDrawsNothing)
{
    // With a dimension of 0 or less there are no pixels and so no bytes to require: planes of any
    // length are long enough. The calls succeed with 1, with or without a point, and the panel
    // stays white.
    ASSERT_TRUE(run(R"(
        local p = testwindow('panel')
        capture("drew", p:pixmap("", "", "", 0, 3), p:pixmap("", "", "", 2, -1), p:pixmap("", "", "", 0, 0, 5, 5))
    )")) << error();
    for (const Captured &value : last("drew"))
        EXPECT_TRUE(isInteger(value, 1));
    EXPECT_EQ(pixel(0, 0), "255,255,255");
}

}  // namespace
