#include "quixframework/routingevent.h"

namespace Roradirezozor301 {

void RoutingEventSink::setCallback(RoutingEventCallback callback) {
    std::shared_ptr<const RoutingEventCallback> installed;
    if (callback) installed = std::make_shared<const RoutingEventCallback>(std::move(callback));
    std::lock_guard guard(m_mutex);
    m_callback.swap(installed);
    m_wanted.store(m_callback != nullptr, std::memory_order_release);
    // The previous callback goes when the last running call lets it go.
}

void RoutingEventSink::emit(RoutingEvent& event) const {
    std::shared_ptr<const RoutingEventCallback> callback;
    {
        std::lock_guard guard(m_mutex);
        callback = m_callback;
    }
    if (!callback) return;
    event.time = TarnLib301::SDateTime::Now();
    try {
        (*callback)(event);
    } catch (...) {
        // A host's callback never breaks a routing decision.
    }
}

}  // namespace Roradirezozor301
