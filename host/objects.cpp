#include "objects.h"

#include <algorithm>

#include <wx/event.h>
#include <wx/eventfilter.h>

namespace tovelwin {

const char *const kDestroyedText = "window has been destroyed";
const char *const kNotWindowText = "not a window";

namespace {

// Sees every event before any handler does; reacts to window destruction
// only. The destroy event is sent by the window's destructor before the
// toolkit takes the window apart, so listeners can still detach what they
// attached to it.
class DestroyHook : public wxEventFilter {
public:
    int FilterEvent(wxEvent &event) override
    {
        if (event.GetEventType() != wxEVT_DESTROY)
            return Event_Skip;
        wxWindow *window = dynamic_cast<wxWindow *>(event.GetEventObject());
        if (window == nullptr)
            return Event_Skip;
        wxEvtHandler *before = window->GetEventHandler();
        LiveObjects::instance().windowDestroyed(window);
        if (before == window->GetEventHandler())
            return Event_Skip;
        // Listeners took pushed handlers off the window, so the handler this
        // event was sent to is no longer in the window's chain: deliver the
        // event to the window's own chain instead (this filter lets it pass,
        // as the window is no longer registered).
        window->GetEventHandler()->ProcessEvent(event);
        return Event_Processed;
    }
};

DestroyHook *hook = nullptr;

}  // namespace

LiveObjects &LiveObjects::instance()
{
    static LiveObjects registry;
    return registry;
}

void LiveObjects::install()
{
    if (hook == nullptr) {
        hook = new DestroyHook;
        wxEvtHandler::AddFilter(hook);
    }
}

void LiveObjects::uninstall()
{
    if (hook != nullptr) {
        wxEvtHandler::RemoveFilter(hook);
        delete hook;
        hook = nullptr;
    }
}

void LiveObjects::addWindow(wxWindow *window)
{
    if (window == nullptr)
        return;
    auto found = live_.find(window);
    if (found != live_.end() && found->second.isWindow)
        return;
    markDead(window);
    live_[window] = Entry{true, nullptr};
    dead_.erase(window);
}

void LiveObjects::addDependent(void *object, wxWindow *owner)
{
    if (object == nullptr)
        return;
    auto found = live_.find(object);
    if (found != live_.end() && !found->second.isWindow && found->second.owner == owner)
        return;
    markDead(object);
    live_[object] = Entry{false, owner};
    dead_.erase(object);
    byOwner_.emplace(owner, object);
}

void LiveObjects::forget(void *object) { markDead(object); }

bool LiveObjects::isLiveWindow(const void *object) const
{
    auto found = live_.find(object);
    return found != live_.end() && found->second.isWindow;
}

void LiveObjects::markDead(const void *object)
{
    auto found = live_.find(object);
    if (found == live_.end())
        return;
    if (!found->second.isWindow) {
        auto range = byOwner_.equal_range(found->second.owner);
        for (auto it = range.first; it != range.second; ++it)
            if (it->second == object) {
                byOwner_.erase(it);
                break;
            }
    }
    live_.erase(found);
    dead_.insert(object);
}

int LiveObjects::addDestroyListener(DestroyListener listener)
{
    const int id = nextListener_++;
    listeners_.emplace_back(id, std::move(listener));
    return id;
}

void LiveObjects::removeDestroyListener(int id)
{
    listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(),
                                    [id](const auto &entry) { return entry.first == id; }),
                     listeners_.end());
}

void LiveObjects::windowDestroyed(wxWindow *window)
{
    // Copy: a listener may remove itself while we walk the list.
    const auto listeners = listeners_;
    for (const auto &entry : listeners)
        entry.second(window);

    markDead(window);
    auto range = byOwner_.equal_range(window);
    std::vector<const void *> owned;
    for (auto it = range.first; it != range.second; ++it)
        owned.push_back(it->second);
    for (const void *object : owned)
        markDead(object);
}

api_value wrapWindow(api_context ctx, wxWindow *window, int kind)
{
    if (window == nullptr)
        return 0;
    LiveObjects::instance().addWindow(window);
    return api_create_user(ctx, window, nullptr, 0, kind);
}

api_value wrapDependent(api_context ctx, void *object, wxWindow *owner, int kind)
{
    if (object == nullptr)
        return 0;
    LiveObjects::instance().addDependent(object, owner);
    return api_create_user(ctx, object, nullptr, 0, kind);
}

api_value wrapHandle(api_context ctx, void *handle)
{
    return api_create_user(ctx, handle, nullptr, 0, KIND_GLOBAL);
}

wxWindow *unwrapWindow(api_context ctx, api_value value, int kind)
{
    void *pointer = api_get_user(ctx, value, kind);
    const LiveObjects &registry = LiveObjects::instance();
    if (registry.isLiveWindow(pointer))
        return static_cast<wxWindow *>(pointer);
    if (registry.isLive(pointer) || !registry.wasDestroyed(pointer))
        api_runtime_error(ctx, kNotWindowText);
    api_runtime_error(ctx, kDestroyedText);
}

void *unwrapDependent(api_context ctx, api_value value, int kind)
{
    void *pointer = api_get_user(ctx, value, kind);
    const LiveObjects &registry = LiveObjects::instance();
    if (registry.isLive(pointer) && !registry.isLiveWindow(pointer))
        return pointer;
    // Values of these kinds come only from wrapDependent, so the object is gone
    // (its address may by now hold something else).
    api_runtime_error(ctx, kDestroyedText);
}

}  // namespace tovelwin
