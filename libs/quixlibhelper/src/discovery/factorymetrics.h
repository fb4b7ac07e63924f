// The factory manager's metrics (docs/metrics.md): per kind and server the
// servers it found up and down, and its probes (pings) per kind by result.
#pragma once

#include <span>

#include <quixlibhelper/veskfactorymgr.h>
#include <tarnlib/zosocket.h>

namespace Roradirezozor301 {

/// Counts a change of the index of the manager of `kind`: `server` added
/// (Up), removed (Down) or a change the listener refused (Vetoed).
void CountDiscovery(const TarnLib301::SWCharString& kind, const TarnLib301::SWCharString& server,
                    VESKDiscoveryEvent::Kind change);
/// Counts one round of pings of servers of `kind`, each by whether it answered.
void CountPings(const TarnLib301::SWCharString& kind, std::span<const TarnLib301::CZOSocket::ServerToPing> pings);

}  // namespace Roradirezozor301
