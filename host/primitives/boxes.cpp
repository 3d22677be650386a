// This host's additions for dialogs: a message box with the program's
// caption and a choice of buttons, a file or folder chooser with a title,
// filters and a start folder, and the way a "close" handler keeps its
// window open.
#include "primitives.h"

#include <cstdio>
#include <cstring>

#include <wx/msgdlg.h>

#include "app.h"
#include "choosers.h"
#include "engine.h"
#include "evthandler.h"
#include "focus.h"
#include "frame.h"
#include "objects.h"
#include "options.h"
#include "settings.h"
#include "text.h"

namespace tovelwin {

namespace {

struct ButtonSet {
    const char *name;
    long style;
    const char *unanswered;  // the answer when nobody can be asked
};

// The answer given without a person is the one that changes nothing.
const ButtonSet kButtonSets[] = {
    {"ok", wxOK, "ok"},
    {"okcancel", wxOK | wxCANCEL, "cancel"},
    {"yesno", wxYES_NO, "no"},
    {"yesnocancel", wxYES_NO | wxCANCEL, "cancel"},
};

struct IconKind {
    const char *name;
    long style;
};

const IconKind kIcons[] = {
    {"info", wxICON_INFORMATION},
    {"warning", wxICON_WARNING},
    {"error", wxICON_ERROR},
    {"question", wxICON_QUESTION},
    {"", 0},
};

// What ShowModal returns: the identifier of the button pressed.
const char *answerOf(int result)
{
    switch (result) {
    case wxID_YES:
        return "yes";
    case wxID_NO:
        return "no";
    case wxID_CANCEL:
        return "cancel";
    default:
        return "ok";
    }
}

// The program's caption: the main frame's title.
wxString programCaption()
{
    myFrame *frame = myFrame::main();
    return frame != nullptr ? frame->GetTitle() : wxString::FromUTF8(kBoxCaption);
}

}  // namespace

// wxask(text [, buttons [, icon]]) -> "ok", "cancel", "yes" or "no"
api_value wxask(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 1);
    const char *buttons = args.has(1) ? args.text(1) : "ok";
    const ButtonSet *set = nullptr;
    for (const ButtonSet &known : kButtonSets)
        if (buttons != nullptr && std::strcmp(buttons, known.name) == 0)
            set = &known;
    const char *iconName = args.has(2) ? args.text(2) : "";
    const IconKind *icon = nullptr;
    for (const IconKind &known : kIcons)
        if (iconName != nullptr && std::strcmp(iconName, known.name) == 0)
            icon = &known;
    if (set == nullptr || icon == nullptr)
        args.runtimeError(kBadOptionText);

    const wxString caption = programCaption();
    if (logToStderr()) {
        std::fprintf(stderr, "%s: %s [%s]\n", toScript(caption).c_str(), toScript(args.string(0)).c_str(),
                     set->unanswered);
        return makeString(ctx, wxString::FromUTF8(set->unanswered));
    }
    myFrame *frame = myFrame::main();
    wxMessageDialog dialog(frame, args.string(0), caption, set->style | icon->style);
    const FocusKeeper focus;
    return makeString(ctx, wxString::FromUTF8(answerOf(dialog.ShowModal())));
}

// wxkeep(): inside a "close" handler, keeps the window open.
api_value wxkeep(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 0);
    requestKeep();
    return 0;
}

// frame:choose(mode, title [, start [, filters]]) -> path or no value
api_value frameChoose(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 3);
    myFrame *frame = args.object<myFrame>(0, KIND_FRAME);
    static const struct {
        const char *name;
        ChooserRequest::Mode mode;
    } modes[] = {{"open", ChooserRequest::Open},
                 {"save", ChooserRequest::Save},
                 {"folder", ChooserRequest::Folder}};
    const char *mode = args.text(1);
    ChooserRequest request;
    bool known = false;
    for (const auto &m : modes)
        if (mode != nullptr && std::strcmp(mode, m.name) == 0) {
            request.mode = m.mode;
            known = true;
        }
    if (!known)
        args.runtimeError(kBadOptionText);
    request.title = args.string(2);
    if (request.title.empty())
        request.title = programCaption();
    request.start = args.string(3);
    request.filters = args.string(4);
    const std::optional<wxString> chosen = choosers().choose(frame, request);
    return chosen && !chosen->empty() ? makeString(ctx, *chosen) : 0;
}

}  // namespace tovelwin
