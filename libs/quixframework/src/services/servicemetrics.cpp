// The service manager's metrics: the families and the table of server meters.
#include "servicemetrics.h"

#include <array>
#include <map>
#include <memory>
#include <mutex>

#include "quixframework/managedcall.h"

namespace Roradirezozor301 {

using TarnLib301::SWCharString;

namespace {

// Every metric of this file is made in the process-wide registry.
metrics::Registry& R() { return metrics::Registry::Process(); }

metrics::Labels KindServer(const std::string& kind, const std::string& server) {
    return {{"kind", kind}, {"server", server}};
}

/// Kind and server, ordered ignoring letter case; looked up by views.
using MeterKey = std::pair<std::u16string_view, std::u16string_view>;
// Compares kind first, then server, both ignoring letter case. Being transparent, it lets `find`
// take a pair of string views without building owned strings.
struct MeterKeyLess {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const noexcept {
        if (const int c = TarnLib301::CompareNoCase(a.first, b.first)) return c < 0;
        return TarnLib301::CompareNoCase(a.second, b.second) < 0;
    }
};

// `mutex` guards `meters`. Entries are never erased, and each ServerMeters is held by its own
// pointer, so the reference that MetersOf returns stays valid.
struct MeterTable {
    std::mutex mutex;
    std::map<std::pair<std::u16string, std::u16string>, std::unique_ptr<ServerMeters>, MeterKeyLess> meters;
};

MeterTable& Table() {
    static MeterTable* const table = new MeterTable;  // its handles outlive every thread that calls
    return *table;
}

}  // namespace

// The lookup ignores letter case, so the first spelling becomes the labels. Example: asking first
// for "Calc"/"srv1" and later for "CALC"/"SRV1" gives the same meters, labelled "Calc" and "srv1".
const ServerMeters& MetersOf(const SWCharString& kind, const SWCharString& server) {
    MeterTable& table = Table();
    std::lock_guard lock(table.mutex);
    auto found = table.meters.find(MeterKey(kind, server));
    if (found == table.meters.end())
        found = table.meters.emplace(std::make_pair(std::u16string(kind), std::u16string(server)), nullptr).first;
    auto& slot = found->second;
    if (!slot) {
        auto m = std::make_unique<ServerMeters>();
        m->kind = kind.toUtf8();
        m->server = server.toUtf8();
        const metrics::Labels labels = KindServer(m->kind, m->server);
        m->calls = R().counter("quix_calls_total", "Tries of managed calls made on a server.", labels);
        m->duration = R().histogram("quix_call_duration_seconds", "How long each try of a managed call took.", labels);
        m->bound = R().counter("quix_services_bound_total", "Bindings of managed services on a server (the first and every later one).", labels);
        m->rebound = R().counter("quix_services_rebound_total", "Managed services bound again on a server.", labels);
        m->killed = R().counter("quix_services_killed_total", "Stateful managed services given up on a server.", labels);
        m->failovers = R().counter("quix_failovers_total",
                                   "Stateless managed services moved to another server after their server was lost.",
                                   labels);
        m->invalidated = R().counter("quix_servers_down_total",
                                     "Times the service manager found a server dead and stopped offering it.", labels);
        m->restored = R().counter("quix_servers_up_total",
                                  "Times a server found dead answered a probe and was offered again.", labels);
        m->up = R().gauge("quix_server_up", "1 while the service manager offers the server, 0 after it found it dead.",
                          labels);
        m->up.set(1);  // met when bound to or found dead: offered until then
        slot = std::move(m);
    }
    return *slot;
}

// Counters are cached per meters address and failure name. The registry is asked outside the lock,
// so two threads may both look up the same counter, and `emplace` keeps whichever was stored
// first.
void CountCallFailure(const ServerMeters& meters, std::string_view failure) {
    // The counter of each server and failure is looked up in the registry once.
    static std::mutex lock;
    // Never freed, like the meter table. Keys are addresses of meters, which are never erased.
    static auto* const known = new std::map<const ServerMeters*, std::map<std::string, metrics::Counter, std::less<>>>;
    metrics::Counter counter;
    {
        std::lock_guard hold(lock);
        auto& failures = (*known)[&meters];
        // `std::less<>` lets the `string_view` be looked up without building a string.
        if (auto it = failures.find(failure); it != failures.end()) counter = it->second;
    }
    if (!counter) {
        metrics::Labels labels = KindServer(meters.kind, meters.server);
        labels.emplace_back("failure", std::string(failure));
        counter = R().counter("quix_call_failures_total", "Tries of managed calls that failed, by the exception's name.",
                              labels);
        std::lock_guard hold(lock);
        (*known)[&meters].emplace(std::string(failure), counter);
    }
    counter.inc();
}

const metrics::Gauge& SessionsOpen() {
    static const metrics::Gauge gauge = R().gauge("quix_sessions_open", "User sessions open in the service manager.");
    return gauge;
}

void CountRoutingEvent(const RoutingEvent& event) {
    // When metrics are disabled, nothing is counted, not even the per-server meters below.
    if (!metrics::Enabled()) return;
    // One counter per kind of event, looked up in the registry on its first use.
    static std::mutex lock;
    // Holds one cached counter per kind, for kinds 0 through SessionRedirected.
    static std::array<metrics::Counter, RoutingEvent::SessionRedirected + 1> byKind;
    metrics::Counter counter;
    // A kind that is negative or past the array is still counted, but it is looked up in the
    // registry on every call and never cached.
    const bool listed = event.kind >= 0 && std::size_t(event.kind) < byKind.size();
    if (listed) {
        std::lock_guard hold(lock);
        counter = byKind[std::size_t(event.kind)];
    }
    if (!counter) {
        counter = R().counter("quix_routing_events_total", "Routing decisions of the service manager, by event.",
                              {{"event", RoutingEventKindName(event.kind)}});
        if (listed) {
            std::lock_guard hold(lock);
            byKind[std::size_t(event.kind)] = counter;
        }
    }
    counter.inc();
    switch (event.kind) {
        case RoutingEvent::ServiceRebound: {
            // A rebinding counts on the server it went to. A failover is counted on the server it
            // left only when that server differs from the new one, ignoring letter case.
            if (!event.toServer.empty()) MetersOf(event.serverKind, event.toServer).rebound.inc();
            // Bound on another server than its own: a failover away from the lost one.
            if (!event.fromServer.empty() && event.fromServer.compareNoCase(event.toServer) != 0)
                MetersOf(event.serverKind, event.fromServer).failovers.inc();
            break;
        }
        case RoutingEvent::ServiceKilled: {
            // The server a killed service was on is `fromServer`, or `server` when `fromServer` is
            // empty.
            const SWCharString& server = event.fromServer.empty() ? event.server : event.fromServer;
            if (!server.empty()) MetersOf(event.serverKind, server).killed.inc();
            break;
        }
        case RoutingEvent::ServerInvalidated:
            if (!event.server.empty()) {
                const ServerMeters& m = MetersOf(event.serverKind, event.server);
                m.invalidated.inc();
                // A server found dead drops its gauge to 0; a restored one sets it back to 1.
                m.up.set(0);
            }
            break;
        case RoutingEvent::ServerRestored:
            if (!event.server.empty()) {
                const ServerMeters& m = MetersOf(event.serverKind, event.server);
                m.restored.inc();
                m.up.set(1);
            }
            break;
        case RoutingEvent::CacheRefreshed: {
            // Refreshes are labelled by kind only, and they are looked up in the registry on every
            // event.
            const metrics::Labels labels{{"kind", event.serverKind.toUtf8()}};
            R().counter("quix_cache_refreshes_total",
                        "Refreshes of the servers cache of a kind from the management server.", labels)
                .inc();
            // A negative `elapsedMs` counts the refresh but records no duration.
            if (event.elapsedMs >= 0)
                R().histogram("quix_cache_refresh_duration_seconds",
                              "How long the management server took to answer a refresh of the servers cache.", labels)
                    .observe(std::chrono::milliseconds(event.elapsedMs));
            break;
        }
        default:
            break;
    }
}

void CountProbe(bool answered) {
    // The two counters are made on the first call made while metrics are enabled.
    if (!metrics::Enabled()) return;
    static const metrics::Counter yes =
        R().counter("quix_probes_total", "Existence probes of servers found dead, by result.", {{"result", "answered"}});
    static const metrics::Counter no =
        R().counter("quix_probes_total", "Existence probes of servers found dead, by result.", {{"result", "silent"}});
    (answered ? yes : no).inc();
}

namespace managedcall {

// A null `failure` is a successful try; otherwise the failure is also counted by its name.
void RecordTry(const ServerMeters& meters, std::chrono::steady_clock::time_point start, const char* failure) noexcept {
    try {
        meters.calls.inc();
        meters.duration.observe(std::chrono::steady_clock::now() - start);
        if (failure) CountCallFailure(meters, failure);
    } catch (...) {
        // Counting never breaks a call.
    }
}

}  // namespace managedcall

}  // namespace Roradirezozor301
