// Frame primitives: the timer, the standard choosers, title, icon, size
// state, setting windows aside and back, repainting, the frame function.
#include "primitives.h"

#include <wx/icon.h>
#include <wx/log.h>

#include "choosers.h"
#include "engine.h"
#include "fonts.h"
#include "frame.h"
#include "images.h"
#include "objects.h"
#include "window_moves.h"

namespace tovelwin {

namespace {

// Argument 0 is the frame the primitive is called on, so a primitive's own arguments start at
// index 1.
myFrame *frameOf(const Args &args) { return args.object<myFrame>(0, KIND_FRAME); }

}  // namespace

api_value frameTimer(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 2);
    myFrame *frame = frameOf(args);
    const int interval = args.integer(1);
    // A positive interval starts a repeating timer, and calling again while it runs restarts it
    // with the new interval. Zero or a negative interval stops it.
    if (interval > 0)
        frame->timer.Start(interval, wxTIMER_CONTINUOUS);
    else
        frame->timer.Stop();
    return 0;
}

api_value frameDirectory(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 1);
    myFrame *frame = frameOf(args);
    const wxString start = args.string(1);
    // A missing argument goes to the chooser as a null pointer, which keeps "no start directory
    // given" distinct from an empty string.
    const std::optional<wxString> chosen = choosers().directory(frame, args.has(1) ? &start : nullptr);
    return chosen ? makeString(ctx, *chosen) : 0;
}

// Shows the open or save chooser and returns 0 when it yields nothing. The result's type depends
// on the choice: one file comes back as a plain string, several as an array, so a script has to
// handle both.
api_value frameFile(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 1);
    myFrame *frame = frameOf(args);
    const bool save = args.has(2) && args.flag(2);
    const std::optional<wxArrayString> chosen = choosers().files(frame, args.string(1), save);
    if (!chosen)
        return 0;
    // Saving yields one name at most, so it never reaches the array below; an empty save list
    // gives 0.
    if (save || chosen->size() == 1)
        return chosen->empty() ? 0 : makeString(ctx, (*chosen)[0]);
    const api_value array = api_create_array(ctx, static_cast<int>(chosen->size()));
    // Array keys are decimal strings counted from zero: three files are stored under "0", "1" and
    // "2".
    for (size_t i = 0; i < chosen->size(); ++i)
        api_set_array_object(ctx, array, std::to_string(i).c_str(), makeString(ctx, (*chosen)[i]));
    return array;
}

api_value frameColor(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 1);
    myFrame *frame = frameOf(args);
    const std::optional<wxColour> chosen = choosers().colour(frame);
    if (!chosen)
        return 0;
    return makeColour(ctx, *chosen);
}

api_value frameFont(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 1);
    myFrame *frame = frameOf(args);
    const std::optional<wxFont> chosen = choosers().font(frame);
    if (!chosen)
        return 0;
    const wxFont &font = *chosen;
    // Scripts read this tuple by position: encoding, family, face name, point size, style,
    // underline, weight. The encoding is the toolkit's default, not one read from the chosen font,
    // and the weight passes through scriptWeight instead of being returned raw.
    return makeTuple(ctx, {makeInteger(ctx, wxFont::GetDefaultEncoding()), makeInteger(ctx, font.GetFamily()),
                           makeString(ctx, font.GetFaceName()), makeInteger(ctx, font.GetPointSize()),
                           makeInteger(ctx, font.GetStyle()), makeInteger(ctx, font.GetUnderlined() ? 1 : 0),
                           makeInteger(ctx, scriptWeight(font.GetNumericWeight()))});
}

api_value frameTitle(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 2);
    frameOf(args)->SetTitle(args.string(1));
    return 0;
}

api_value frameIcon(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 2);
    myFrame *frame = frameOf(args);
    registerImageHandlers();
    const wxString path = args.string(1);
    wxIcon icon;
    {
        // A type that does not fit is no error yet: the next one is tried.
        wxLogNull quiet;
        // The first type that loads ends the loop. If the file does not exist or no type fits, the
        // icon stays invalid and the check below reports it.
        for (wxBitmapType type : {wxBITMAP_TYPE_ICO, wxBITMAP_TYPE_GIF, wxBITMAP_TYPE_XPM, wxBITMAP_TYPE_XBM})
            if (wxFileExists(path) && icon.LoadFile(path, type) && icon.IsOk())
                break;
    }
    // This runs before SetIcon, so a failed load leaves the frame's present icon in place.
    if (!icon.IsOk())
        args.runtimeError("unsupported icon type");
    frame->SetIcon(icon);
    return 0;
}

api_value frameSize(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 2);
    myFrame *frame = frameOf(args);
    const int state = args.integer(1);
    // The sign selects the state: -1 goes full screen, 0 undoes maximizing, 1 maximizes.
    if (state < 0)
        frame->ShowFullScreen(true, wxFULLSCREEN_ALL);
    else
        frame->Maximize(state > 0);
    return 0;
}

namespace {

// The window argument of "push" and "pop", or null when it is one that
// cannot leave its place (window_moves.h).
wxWindow *movableWindow(const Args &args, const myFrame *frame)
{
    wxWindow *window = args.object<wxWindow>(1, KIND_WINDOW);
    return canMove(window, frame) ? window : nullptr;
}

}  // namespace

// Sets a window aside by moving it to the frame's parking window and hiding it; framePop is the
// counterpart. A window that cannot move is left as it is, without an error.
api_value framePush(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 2);
    myFrame *frame = frameOf(args);
    wxWindow *window = movableWindow(args, frame);
    if (window == nullptr)
        return 0;
    moveWindow(window, frame->parking);
    window->Show(false);
    return 0;
}

api_value framePop(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 2);
    myFrame *frame = frameOf(args);
    wxWindow *window = movableWindow(args, frame);
    if (window == nullptr)
        return 0;
    // The window goes to the frame itself, whatever its parent was before the push.
    moveWindow(window, frame);
    window->Show(true);
    return 0;
}

api_value frameUpdate(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 1);
    // Update paints at once what is already marked as needing a repaint; it marks nothing itself.
    frameOf(args)->Update();
    return 0;
}

api_value frameEvth(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 2);
    myFrame *frame = frameOf(args);
    const char *name = args.text(1);
    // The context is stored together with the function looked up in it. Without a name the
    // function becomes 0, which clears an earlier one, while the context is still replaced.
    frame->context = ctx;
    frame->frameFunction = name != nullptr ? api_get_func(ctx, name) : 0;
    return 0;
}

}  // namespace tovelwin
