// The service manager's metrics (<quixlibhelper/metrics.h>, docs/metrics.md):
// per kind and server, the handles a managed service keeps once it is bound,
// so that a call records with a few relaxed atomic operations and no look-up;
// the sessions open; cache refreshes and existence probes per kind.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include <quixlibhelper/metrics.h>
#include <tarnlib/sstring.h>

#include "quixframework/probeoutcome.h"

namespace Roradirezozor301 {

/// The handles of one server of one kind.
struct ServerMeters {
    std::string kind, server;
    metrics::Counter calls;        ///< each try of a managed call on the server
    metrics::Histogram duration;   ///< how long each try took
    metrics::Counter bound;        ///< services bound on it
    metrics::Counter rebound;      ///< services bound again on it
    metrics::Counter killed;       ///< stateful services given up on it
    metrics::Counter failovers;    ///< stateless services moved away from it after it was lost
    metrics::Counter invalidated;  ///< marked dead (down)
    metrics::Counter restored;     ///< offered again after a probe (up)
};

/// The meters of `server` of `kind` (letter case aside): made on first use,
/// kept for the life of the process. Takes a lock: call it when binding, not per call.
const ServerMeters& MetersOf(const TarnLib301::SWCharString& kind, const TarnLib301::SWCharString& server);
/// Counts a failed try on `meters`' server by `failure` (the exception's name).
void CountCallFailure(const ServerMeters& meters, std::string_view failure);
/// The sessions open in the process's service managers.
const metrics::Gauge& SessionsOpen();
/// Counts one refresh of the cache of `kind` that took `elapsed` and failed or not.
void CountRefresh(const TarnLib301::SWCharString& kind, std::chrono::steady_clock::duration elapsed, bool failed);
/// Counts existence probes of the servers `names` (of `kind`, each by its
/// own position in `outcomes`).
void CountProbes(const TarnLib301::SWCharString& kind, const std::vector<TarnLib301::SWCharString>& names,
                 const std::vector<ProbeOutcome>& outcomes);

}  // namespace Roradirezozor301
