// Script object kinds, and the wrapping of native objects as script values.
//
// A script value holds a plain pointer that it does not own. To keep a stale
// value from ever reaching freed memory, every object that is wrapped is
// entered in the registry of live objects: windows leave it when the toolkit
// destroys them (their destroy event), objects owned by a window (sizers)
// leave it with their window or when their owner forgets them. Unwrapping a
// value that is no longer live is the script error "window has been
// destroyed".
#ifndef TOVELWIN_OBJECTS_H
#define TOVELWIN_OBJECTS_H

#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <wx/window.h>

#include "tovel.h"

namespace tovelwin {

constexpr int KIND_GLOBAL = API_KIND_GLOBAL;
constexpr int KIND_WINDOW = 22360;
constexpr int KIND_FRAME = 22361;
constexpr int KIND_SIZER = 22362;
constexpr int KIND_SPLITTER = 22363;
constexpr int KIND_GRID = 22364;
constexpr int KIND_TREE = 22365;
constexpr int KIND_NOTEBOOK = 22366;
constexpr int KIND_MENUBAR = 22367;
constexpr int KIND_HTML = 22368;

extern const char *const kDestroyedText;  // "window has been destroyed"
extern const char *const kNotWindowText;  // "not a window"

// The registry of live wrapped objects.
class LiveObjects {
public:
    static LiveObjects &instance();

    // Installs the toolkit hook that sees every window's destruction. Call once
    // after the toolkit is initialised (the application and the test harness
    // do this).
    static void install();
    static void uninstall();

    void addWindow(wxWindow *window);
    // An object that dies with its owner window (or earlier, by forget).
    void addDependent(void *object, wxWindow *owner);
    // The object was destroyed by our own code.
    void forget(void *object);

    bool isLive(const void *object) const { return live_.count(object) != 0; }
    bool isLiveWindow(const void *object) const;
    bool wasDestroyed(const void *object) const { return dead_.count(object) != 0; }

    // Called while a window is being destroyed, before the toolkit's own
    // clean-up of the window runs. Returns an id for removeDestroyListener.
    using DestroyListener = std::function<void(wxWindow *)>;
    int addDestroyListener(DestroyListener listener);
    void removeDestroyListener(int id);

    // Entry point of the hook (public for the hook class only).
    void windowDestroyed(wxWindow *window);

private:
    struct Entry {
        bool isWindow;
        wxWindow *owner;  // for dependents
    };
    void markDead(const void *object);

    std::unordered_map<const void *, Entry> live_;
    std::unordered_set<const void *> dead_;
    std::unordered_multimap<const wxWindow *, const void *> byOwner_;
    std::vector<std::pair<int, DestroyListener>> listeners_;
    int nextListener_ = 1;
};

// Wrapping. Windows are registered as live; the value does not own them.
api_value wrapWindow(api_context ctx, wxWindow *window, int kind = KIND_WINDOW);
// An object that belongs to a window (a sizer to the window it lays out).
api_value wrapDependent(api_context ctx, void *object, wxWindow *owner, int kind);
// A bare native handle (KIND_GLOBAL): no operations, never unwrapped.
api_value wrapHandle(api_context ctx, void *handle);

// The live window behind a user value of the given kind; raises the script
// error "window has been destroyed" for a window that is gone.
wxWindow *unwrapWindow(api_context ctx, api_value value, int kind);
// The live dependent object (kind KIND_SIZER).
void *unwrapDependent(api_context ctx, api_value value, int kind);

template <class T> T *unwrap(api_context ctx, api_value value, int kind)
{
    if constexpr (std::is_base_of_v<wxWindow, T>) {
        wxWindow *window = unwrapWindow(ctx, value, kind);
        T *typed = dynamic_cast<T *>(window);
        if (typed == nullptr)  // the address now holds some other window
            api_runtime_error(ctx, kDestroyedText);
        return typed;
    } else {
        return static_cast<T *>(unwrapDependent(ctx, value, kind));
    }
}

}  // namespace tovelwin

#endif
