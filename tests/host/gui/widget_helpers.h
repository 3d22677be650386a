// Helpers for the tests of windows, controls and sizers.
#ifndef TOVELWIN_TESTS_WIDGET_HELPERS_H
#define TOVELWIN_TESTS_WIDGET_HELPERS_H

#include <chrono>
#include <string>
#include <thread>

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/panel.h>

#include "gui_test.h"

namespace tovelwin::testing {

// The window behind a captured window value.
template <class T = wxWindow> T *windowOf(const Captured &value)
{
    return dynamic_cast<T *>(static_cast<wxWindow *>(value.pointer));
}

// The colour of one pixel of the window's client area as it is on screen.
inline wxColour pixelAt(wxWindow *window, int x, int y)
{
    wxClientDC screen(window);
    wxBitmap copy(1, 1);
    {
        wxMemoryDC memory(copy);
        memory.Blit(0, 0, 1, 1, &screen, x, y);
    }
    const wxImage image = copy.ConvertToImage();
    return wxColour(image.GetRed(0, 0), image.GetGreen(0, 0), image.GetBlue(0, 0));
}

// Fixture with a shown white panel of a known size, exposed to scripts as
// testwindow("panel"), on the shown main frame.
class WidgetTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        frame()->SetSize(400, 300);
        frame()->Show();
        panel_ = new wxPanel(frame(), wxID_ANY, wxPoint(0, 0), wxSize(200, 150));
        panel_->SetBackgroundColour(*wxWHITE);
        expose("panel", panel_);
        settle();
    }

    wxPanel *panel() const { return panel_; }

    // Lets the toolkit map, size and paint what is pending; X answers in its
    // own time, so this goes round until the panel shows its background.
    void settle()
    {
        for (int round = 0; round < 200; ++round) {
            flush();
            wxTheApp->Yield(true);
            frame()->Update();
            if (round >= 3 && pixelAt(panel_, 1, 1) == panel_->GetBackgroundColour())
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // Runs a snippet that must fail; the error text must contain `text`.
    ::testing::AssertionResult fails(const std::string &source, const std::string &text)
    {
        if (run(source))
            return ::testing::AssertionFailure() << "no error from: " << source;
        if (error().find(text) == std::string::npos)
            return ::testing::AssertionFailure() << "error \"" << error() << "\" lacks \"" << text << "\"";
        return ::testing::AssertionSuccess();
    }

private:
    wxPanel *panel_ = nullptr;
};

inline std::string colourText(const wxColour &colour)
{
    return std::to_string(colour.Red()) + "," + std::to_string(colour.Green()) + "," +
           std::to_string(colour.Blue());
}

}  // namespace tovelwin::testing

#endif
