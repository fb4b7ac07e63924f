// Routing events: why the service layer sent a request where it did. Every
// decision a user may ask about (a server chosen, a cache refreshed, a server
// found dead or alive again, a preferred group left, a service re-bound,
// killed or suspended, a session expired or moved to another management
// server) is reported as one RoutingEvent to the callback the host installs
// on a RoutingEventSink. Server handlers and the session table share one
// sink; the service manager hands it to them.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <atomic>

#include <tarnlib/containers.h>
#include <tarnlib/refcount.h>
#include <tarnlib/sstring.h>
#include <tarnlib/stime.h>

namespace Roradirezozor301 {

using TarnLib301::SWCharString;

struct RoutingEvent {
    enum Kind : std::int32_t {
        ServerChosen = 1,       ///< a server was picked among candidates (candidates, position)
        CacheRefreshed = 2,     ///< a handler fetched the servers of a spec from a directory (reason: counts)
        ServerInvalidated = 3,  ///< a server was found dead and is offered no more (server, reason)
        ServerRestored = 4,     ///< a server found dead answers again and is offered again
        GroupSpilled = 5,       ///< a preferred server group had no server: any server of the kind may serve
        ServiceRebound = 6,     ///< a service was bound again (fromServer, toServer)
        ServiceKilled = 7,      ///< a service was given up for good (reason)
        ServiceSuspended = 8,   ///< a service's binding was dropped until its next use
        SessionExpired = 9,     ///< a session ended; its services raise "Session has expired"
        SessionRedirected = 10, ///< a session moved to another management server (fromServer, toServer)
    };

    Kind kind = ServerChosen;
    /// The server description concerned (ServerSpec::toString), when any.
    SWCharString spec;
    /// The server concerned (its name), or empty.
    SWCharString server;
    /// The kind of server (ServerKinds), when known.
    SWCharString serverKind;
    /// A move: where from and where to.
    SWCharString fromServer;
    SWCharString toServer;
    /// ServerChosen: the candidate servers' names in the order chosen from,
    /// and the position of the chosen one.
    TarnLib301::ZOArray<SWCharString> candidates;
    std::int32_t position = -1;
    /// The service and the session's user URI, for service and session events.
    SWCharString service;
    SWCharString session;
    /// Why, in words (the failure text when a failure decided it).
    SWCharString reason;
    /// CacheRefreshed: how long the directory took, in milliseconds (-1
    /// for other events); fromServer names the management server asked.
    std::int64_t elapsedMs = -1;
    /// When (UTC).
    TarnLib301::SDateTime time;
};

/// The kind's name in lower case with dashes ("server-chosen", ...), as
/// traces and quixctl show it.
const char* RoutingEventKindName(RoutingEvent::Kind kind) noexcept;
/// One line for a trace or a log: the kind's name and the event's fields.
SWCharString RoutingEventText(const RoutingEvent& event);

/// Receives the events. It never runs while the service layer holds one of
/// its locks: events are delivered in the order they were made, one at a
/// time, on a thread that holds none (the one that made the decision, once
/// it has let go of its locks, or another thread that is delivering at the
/// time). So a callback may call back into the service manager, its
/// sessions and its services; it should still return quickly, since the
/// events after it wait for it. Exceptions it throws are swallowed.
using RoutingEventCallback = std::function<void(const RoutingEvent&)>;

/// Where the service layer reports its routing events: holds the host's
/// callback (none at first: events are then not even built). Thread-safe.
class RoutingEventSink : public TarnLib301::CRefCount {
public:
    RoutingEventSink() = default;
    /// Installs `callback` (an empty one removes it); a delivery already
    /// running finishes with the one it started with.
    void setCallback(RoutingEventCallback callback);
    /// True when a callback is installed or the trace module "routing" is
    /// on at level 1 (KLD_TRACE="routing=1"), so that an event is worth building.
    bool wanted() const noexcept;
    /// Stamps the time into `event`, traces it (module "routing", level 1)
    /// and queues it for the callback; delivers the queue at once when the
    /// calling thread holds none of the service layer's locks, else as soon
    /// as it has released them.
    void emit(RoutingEvent& event) const;
    /// Delivers what is queued (nothing when another thread is delivering:
    /// that one delivers it).
    void deliver() const;

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<const RoutingEventCallback> m_callback;
    std::atomic<bool> m_wanted{false};
    mutable std::deque<RoutingEvent> m_queue;  // guarded by m_mutex
    mutable bool m_delivering = false;         // guarded by m_mutex
};

}  // namespace Roradirezozor301
