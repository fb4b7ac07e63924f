/*
 * Turns routing events into text and hands them to a host callback. emit stamps, counts and traces
 * each event, and queues a copy only while a callback is installed. deliver runs through
 * MRWLock::whenUnlocked once the emitting thread holds no MRWLock; it drains the queue on one
 * thread at a time and calls the callback outside the mutex.
 */
#include "quixframework/routingevent.h"

#include <tarnlib/diag.h>

#include "quixframework/mrwlock.h"
#include "servicemetrics.h"

namespace Roradirezozor301 {

namespace {
constexpr std::string_view kTraceModule = "routing";
}  // namespace

const char* RoutingEventKindName(RoutingEvent::Kind kind) noexcept {
    switch (kind) {
    case RoutingEvent::ServerChosen: return "server-chosen";
    case RoutingEvent::CacheRefreshed: return "cache-refreshed";
    case RoutingEvent::ServerInvalidated: return "server-invalidated";
    case RoutingEvent::ServerRestored: return "server-restored";
    case RoutingEvent::GroupSpilled: return "group-spilled";
    case RoutingEvent::ServiceRebound: return "service-rebound";
    case RoutingEvent::ServiceKilled: return "service-killed";
    case RoutingEvent::ServiceSuspended: return "service-suspended";
    case RoutingEvent::SessionExpired: return "session-expired";
    case RoutingEvent::SessionRedirected: return "session-redirected";
    }
    // Reached only for a value outside the listed kinds, since the switch has no default.
    return "unknown";
}

SWCharString RoutingEventText(const RoutingEvent& event) {
    SWCharString text = SWCharString::FromUtf8(RoutingEventKindName(event.kind));
    // Appends " name=value" only for non-empty values, so a field that is not set leaves no trace:
    // an event with only server S1 set and a negative elapsedMs gives "server-chosen server=S1".
    auto field = [&](const char16_t* name, const SWCharString& value) {
        if (!value.empty()) text << u" " << name << u"=" << value;
    };
    field(u"server", event.server);
    field(u"kind", event.serverKind);
    field(u"from", event.fromServer);
    field(u"to", event.toServer);
    field(u"service", event.service);
    field(u"session", event.session);
    if (!event.candidates.empty()) {
        SWCharString list;
        for (const auto& c : event.candidates) list << (list.empty() ? u"" : u",") << c;
        field(u"candidates", list);
        if (event.position >= 0) text << u" position=" << event.position;
    }
    if (event.elapsedMs >= 0) text << u" ms=" << static_cast<std::int32_t>(event.elapsedMs);
    field(u"reason", event.reason);
    return text;
}

bool RoutingEventSink::wanted() const noexcept {
    // The metrics count every decision too.
    return m_wanted.load(std::memory_order_acquire) || metrics::Enabled() || TarnLib301::ShouldTrace(1, kTraceModule);
}

void RoutingEventSink::setCallback(RoutingEventCallback callback) {
    std::shared_ptr<const RoutingEventCallback> installed;
    if (callback) installed = std::make_shared<const RoutingEventCallback>(std::move(callback));
    std::lock_guard guard(m_mutex);
    // `installed` is declared before the guard, so the old callback it now holds is destroyed only
    // after the mutex is released.
    m_callback.swap(installed);
    m_wanted.store(m_callback != nullptr, std::memory_order_release);
    // The previous callback goes when the last running call lets it go.
}

void RoutingEventSink::emit(RoutingEvent& event) const {
    event.time = TarnLib301::SDateTime::Now();
    CountRoutingEvent(event);
    if (TarnLib301::ShouldTrace(1, kTraceModule)) TarnLib301::STrace(1, kTraceModule, RoutingEventText(event).toUtf8());
    {
        std::lock_guard guard(m_mutex);
        // With no callback nothing is queued, so events emitted while none is installed are never
        // delivered later.
        if (!m_callback) return;
        m_queue.push_back(event);
    }
    // The sink lives while its delivery is pending.
    const auto self = TarnLib301::CSmartRefCountPtr<const RoutingEventSink>::Share(this);
    MRWLock::whenUnlocked([self] { self->deliver(); });
}

void RoutingEventSink::deliver() const {
    {
        std::lock_guard guard(m_mutex);
        // A delivery already running, on another thread or further up this one, picks up what was
        // just queued, which keeps events in order.
        if (m_delivering || m_queue.empty()) return;
        m_delivering = true;
    }
    for (;;) {
        std::shared_ptr<const RoutingEventCallback> callback;
        RoutingEvent event;
        {
            std::lock_guard guard(m_mutex);
            if (m_queue.empty()) {
                m_delivering = false;
                return;
            }
            event = std::move(m_queue.front());
            m_queue.pop_front();
            // The callback is read again for each event, so one replaced midway applies from the
            // next event on.
            callback = m_callback;
        }
        // A callback cleared meanwhile drops this event but does not stop the loop, so the queue
        // still empties.
        if (!callback) continue;
        try {
            (*callback)(event);
        } catch (...) {
            // A host's callback never breaks a routing decision.
        }
    }
}

}  // namespace Roradirezozor301
