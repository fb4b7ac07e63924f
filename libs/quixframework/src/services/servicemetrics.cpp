// The service manager's metrics: the families and the table of server meters.
#include "servicemetrics.h"

#include <map>
#include <memory>
#include <mutex>

namespace Roradirezozor301 {

using TarnLib301::SWCharString;

namespace {

metrics::Registry& R() { return metrics::Registry::Process(); }

metrics::Labels KindServer(const std::string& kind, const std::string& server) {
    return {{"kind", kind}, {"server", server}};
}

std::u16string Folded(const SWCharString& text) {
    SWCharString folded = text;
    folded.MakeUpperCase();
    return folded;
}

struct MeterTable {
    std::mutex mutex;
    std::map<std::pair<std::u16string, std::u16string>, std::unique_ptr<ServerMeters>> meters;
};

MeterTable& Table() {
    static MeterTable* const table = new MeterTable;  // its handles outlive every thread that calls
    return *table;
}

}  // namespace

const ServerMeters& MetersOf(const SWCharString& kind, const SWCharString& server) {
    MeterTable& table = Table();
    std::lock_guard lock(table.mutex);
    auto& slot = table.meters[{Folded(kind), Folded(server)}];
    if (!slot) {
        auto m = std::make_unique<ServerMeters>();
        m->kind = kind.toUtf8();
        m->server = server.toUtf8();
        const metrics::Labels labels = KindServer(m->kind, m->server);
        m->calls = R().counter("quix_calls_total", "Tries of managed calls made on a server.", labels);
        m->duration = R().histogram("quix_call_duration_seconds", "How long each try of a managed call took.", labels);
        m->bound = R().counter("quix_services_bound_total", "Managed services bound on a server.", labels);
        m->rebound = R().counter("quix_services_rebound_total", "Managed services bound again on a server.", labels);
        m->killed = R().counter("quix_services_killed_total", "Stateful managed services given up on a server.", labels);
        m->failovers = R().counter("quix_failovers_total",
                                   "Stateless managed services moved to another server after their server was lost.",
                                   labels);
        m->invalidated = R().counter("quix_servers_invalidated_total",
                                     "Times the service manager marked a server dead (down).", labels);
        m->restored = R().counter("quix_servers_restored_total",
                                  "Times a server marked dead was offered again (up) after a probe.", labels);
        slot = std::move(m);
    }
    return *slot;
}

void CountCallFailure(const ServerMeters& meters, std::string_view failure) {
    metrics::Labels labels = KindServer(meters.kind, meters.server);
    labels.emplace_back("failure", std::string(failure));
    R().counter("quix_call_failures_total", "Tries of managed calls that failed, by the exception's name.", labels).inc();
}

const metrics::Gauge& SessionsOpen() {
    static const metrics::Gauge gauge = R().gauge("quix_sessions_open", "User sessions open in the service manager.");
    return gauge;
}

void CountRefresh(const SWCharString& kind, std::chrono::steady_clock::duration elapsed, bool failed) {
    const metrics::Labels labels{{"kind", kind.toUtf8()}};
    R().counter("quix_cache_refreshes_total", "Refreshes of the servers cache of a kind from the directory.", labels)
        .inc();
    R().histogram("quix_cache_refresh_duration_seconds",
                  "How long a refresh of the servers cache took (directory and probes).", labels)
        .observe(elapsed);
    const metrics::Counter failures =
        R().counter("quix_cache_refresh_failures_total", "Refreshes of the servers cache that failed.", labels);
    if (failed) failures.inc();
}

void CountProbes(const SWCharString& kind, const std::vector<SWCharString>& names,
                 const std::vector<ProbeOutcome>& outcomes) {
    if (!metrics::Enabled()) return;
    const std::string k = kind.toUtf8();
    for (std::size_t i = 0; i < names.size() && i < outcomes.size(); ++i)
        R().counter("quix_probes_total", "Existence probes of servers found dead, by result.",
                    {{"kind", k}, {"server", names[i].toUtf8()}, {"result", outcomes[i].answered ? "answered" : "silent"}})
            .inc();
}

}  // namespace Roradirezozor301
