// The factory manager's metrics: counted on the manager's own threads, off
// the calls of the service layer.
#include "factorymetrics.h"

#include <quixlibhelper/metrics.h>

namespace Roradirezozor301 {

namespace {
// Every metric in this file is taken from the process-wide registry.
metrics::Registry& R() { return metrics::Registry::Process(); }
}  // namespace

void CountDiscovery(const TarnLib301::SWCharString& kind, const TarnLib301::SWCharString& server,
                    VESKDiscoveryEvent::Kind change) {
    // When metrics are disabled, nothing is counted and no label strings are built.
    if (!metrics::Enabled()) return;
    // The kind and server labels together give each server its own counters and its own up gauge.
    const metrics::Labels labels{{"kind", kind.toUtf8()}, {"server", server.toUtf8()}};
    switch (change) {
        case VESKDiscoveryEvent::Kind::Up:
            R().counter("quix_discovery_up_total", "Servers the factory manager found up and added to its index.",
                        labels)
                .inc();
            // The gauge has the same name and labels as the one in the Down case. After one server
            // goes Up and then Down, it reads 0.
            R().gauge("quix_discovery_server_up", "1 while the factory manager holds the server as up, 0 after it went down.",
                      labels)
                .set(1);
            break;
        case VESKDiscoveryEvent::Kind::Down:
            R().counter("quix_discovery_down_total", "Servers the factory manager found down and removed from its index.",
                        labels)
                .inc();
            R().gauge("quix_discovery_server_up", "1 while the factory manager holds the server as up, 0 after it went down.",
                      labels)
                .set(0);
            break;
        // A vetoed change adds to this counter only, and the server's gauge keeps its last value.
        case VESKDiscoveryEvent::Kind::Vetoed:
            R().counter("quix_discovery_vetoed_total", "Changes of the factory manager's index its listener refused.",
                        labels)
                .inc();
            break;
    }
}

void CountPings(const TarnLib301::SWCharString& kind, std::span<const TarnLib301::CZOSocket::ServerToPing> pings) {
    // An empty round returns before touching the registry.
    if (!metrics::Enabled() || pings.empty()) return;
    std::uint64_t answered = 0;
    for (const auto& p : pings) answered += p.answered ? 1 : 0;
    const std::string k = kind.toUtf8();
    const char* help = "Pings of servers by the factory manager, by result.";
    // Both result series are increased each round, even by zero. For example, 5 pings with 3
    // answered add 3 to answered and 2 to silent.
    R().counter("quix_discovery_probes_total", help, {{"kind", k}, {"result", "answered"}}).inc(answered);
    R().counter("quix_discovery_probes_total", help, {{"kind", k}, {"result", "silent"}}).inc(pings.size() - answered);
}

}  // namespace Roradirezozor301
