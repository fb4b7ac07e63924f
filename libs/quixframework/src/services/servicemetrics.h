// The service manager's metrics (<quixlibhelper/metrics.h>, docs/metrics.md):
// per kind and server, the handles a managed service keeps once it is bound,
// so that a call records with a few relaxed atomic operations and no look-up;
// the routing decisions (bound, re-bound, killed, failovers, servers down and
// up, cache refreshes), the sessions open and the existence probes.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include <quixlibhelper/metrics.h>
#include <tarnlib/sstring.h>

#include "quixframework/routingevent.h"

namespace Roradirezozor301 {

/// The handles of one server of one kind.
struct ServerMeters {
    std::string kind, server;
    metrics::Counter calls;        ///< each try of a managed call on the server
    metrics::Histogram duration;   ///< how long each try took
    metrics::Counter bound;        ///< bindings of services on it (first and later)
    metrics::Counter rebound;      ///< services bound again on it
    metrics::Counter killed;       ///< stateful services given up on it
    metrics::Counter failovers;    ///< stateless services moved away from it after it was lost
    metrics::Counter invalidated;  ///< marked dead (down)
    metrics::Counter restored;     ///< offered again after a probe (up)
    metrics::Gauge up;             ///< 1 offered, 0 found dead
};

/// The meters of `server` of `kind` (letter case aside): made on first use,
/// kept for the life of the process. Takes a lock of its own (no other lock
/// is taken under it): call it when binding, not per call.
const ServerMeters& MetersOf(const TarnLib301::SWCharString& kind, const TarnLib301::SWCharString& server);
/// Counts a failed try on `meters`' server by `failure` (the exception's name).
void CountCallFailure(const ServerMeters& meters, std::string_view failure);
/// The sessions open in the process's service managers.
const metrics::Gauge& SessionsOpen();
/// Counts what a routing decision says (see the mapping in servicemetrics.cpp).
void CountRoutingEvent(const RoutingEvent& event);
/// Counts one existence probe by its result.
void CountProbe(bool answered);

}  // namespace Roradirezozor301
