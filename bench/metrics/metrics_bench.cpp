// What the metrics cost:
//   metrics/managed-call/quixlib       CallManaged on a bound renderer of a quix-server (loopback), metrics on
//   metrics/managed-call/metrics-off   the same calls with metrics off (the peer: the budget is 5 %)
//   metrics/serve-500/quixlib          GET /metrics of a registry of 500 servers (every family the service
//                                      manager keeps per server) and 10,000 sessions, on a keep-alive connection
//   metrics/serve-500/static-body      the same HTTP library serving a static body of the same size (the peer)
// Each pair runs side by side in every slice of a round (bench/run). The
// calls are timed in the client's CPU time (what the metrics add is the
// client's work); /metrics in wall time (the work is the server's threads').
#include <benchmark/benchmark.h>

#include "quixbench/cpubound.h"

#include <httplib.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>

#include <quixframework/managedcall.h>
#include <quixframework/servicemgrfactory.h>
#include <quixlibhelper/metrics.h>
#include <quixlibhelper/metricsserver.h>
#include <quixlibhelper/metricstext.h>
#include <quixorb/squixstring.h>
#include <quixtest/cmsserver.h>
#include <quixtest/freeport.h>
#include <quixtest/omninames.h>
#include <quixtest/referenceserver.h>
#include <quixtest/tempdir.h>
#include <quixtest/tempregistry.h>
#include <reportdemo/stubhelpers.h>

using namespace Roradirezozor301;
using TarnLib301::MakeSmartRefCount;
using TarnLib301::SWCharString;

namespace {

/// omniNames, the management server and one report server, started once.
struct Road {
    quixtest::TempRegistry registry;
    quixtest::TempDir dir;
    quixtest::OmniNames names;
    std::uint16_t port = quixtest::FreeLoopbackPort();
    std::string address = "127.0.0.1:" + std::to_string(port);
    quixtest::CmsServer cms{dir / "cms.db",
                            {"--ns", names.uri(), "--watch-kind", "report", "--ping-interval", "0.2"},
                            address,
                            port};
    quixtest::ReferenceServer server{{"--name", "report-1", "--kind", "report", "--ns", names.uri()}};

    Road() {
        if (!cms.waitFor("up", std::chrono::seconds(20))) std::abort();
    }
};

Road& TheRoad() {
    static Road road;
    return road;
}

std::string NameOf(ReportDemo::ReportRenderer_ptr renderer) {
    CORBA::WString_var name = renderer->serverName();
    return QuixORB::SQUIXString::ToSWCharString(name.in()).toUtf8();
}

void ManagedCall(benchmark::State& state, bool metricsOn) {
    Road& road = TheRoad();
    ServiceMgrFactoryInit init;
    auto mgr = ServiceMgrFactory::getServiceMgr();
    ReportDemo::RendererHelperFactory helpers;
    const auto spec = MakeSmartRefCount<ServerSpec>(u"", u"report", SWCharString::FromUtf8(road.address));
    auto svc = mgr->getService(IManagedService::NO_ID, ReportDemo::RendererService, spec, u"bench-user", u"t", helpers);
    CallManaged<ReportDemo::ReportRenderer>(svc, NameOf);
    metrics::SetEnabled(metricsOn);
    for (auto _ : state) benchmark::DoNotOptimize(CallManaged<ReportDemo::ReportRenderer>(svc, NameOf));
    metrics::SetEnabled(true);
}

/// A registry as the service manager fills it for 500 servers of 5 kinds,
/// each with calls, durations, one kind of failure, bindings and its state,
/// and 10,000 sessions open.
metrics::Registry& LargeRegistry() {
    static metrics::Registry* const registry = [] {
        auto* r = new metrics::Registry;
        for (int i = 0; i < 500; ++i) {
            const metrics::Labels labels{{"kind", "report-" + std::to_string(i % 5)},
                                         {"server", "server-" + std::to_string(i)}};
            r->counter("quix_calls_total", "Tries of managed calls made on a server.", labels).inc(1000 + i);
            const auto h = r->histogram("quix_call_duration_seconds", "How long each try of a managed call took.", labels);
            for (int k = 0; k < 50; ++k) h.observe(std::chrono::microseconds(40 * (k + 1) * (i % 7 + 1)));
            auto failed = labels;
            failed.emplace_back("failure", "TRANSIENT");
            r->counter("quix_call_failures_total", "Tries of managed calls that failed.", failed).inc(i % 3);
            for (const char* name : {"quix_services_bound_total", "quix_services_rebound_total",
                                     "quix_services_killed_total", "quix_failovers_total", "quix_servers_down_total",
                                     "quix_servers_up_total"})
                r->counter(name, "A count per server.", labels).inc(i % 11);
            r->gauge("quix_server_up", "1 while offered.", labels).set(i % 9 ? 1 : 0);
        }
        r->gauge("quix_sessions_open", "User sessions open in the service manager.").set(10000);
        return r;
    }();
    return *registry;
}

void Get(benchmark::State& state, httplib::Client& client, std::size_t size) {
    // Untimed first answers: every thread of the server's pool has served
    // (a connection serves 5 requests, then the next one may go to another).
    for (int i = 0; i < 48; ++i) client.Get("/metrics");
    for (auto _ : state) {
        auto r = client.Get("/metrics");
        if (!r || r->status != 200) {
            state.SkipWithError("GET /metrics failed");
            return;
        }
        benchmark::DoNotOptimize(r->body.data());
    }
    state.counters["body_bytes"] = static_cast<double>(size);
}

void ServeMetrics(benchmark::State& state) {
    metrics::MetricsServer server("0", metrics::MetricsServer::Options(), LargeRegistry());
    httplib::Client client("127.0.0.1", server.port());
    client.set_keep_alive(true);
    Get(state, client, metrics::Text(LargeRegistry()).size());
}

void ServeStatic(benchmark::State& state) {
    const std::string body = metrics::Text(LargeRegistry());
    httplib::Server server;
    server.set_tcp_nodelay(true);  // as MetricsServer: no answer waits for a delayed acknowledgement
    server.Get("/metrics", [&body](const httplib::Request&, httplib::Response& response) {
        response.set_content(body, metrics::TextContentType);
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread loop([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    {
        httplib::Client client("127.0.0.1", port);
        client.set_keep_alive(true);
        Get(state, client, body.size());
    }
    server.stop();
    loop.join();
}

const bool registered = [] {
    using quixbench::Slicing;
    const auto call = [](const char* name, bool on) {
        quixbench::OnOneCore(name, quixbench::InSlices(name, benchmark::RegisterBenchmark(name, ManagedCall, on),
                                                       Slicing::ShareTime));
    };
    call("metrics/managed-call/quixlib", true);
    call("metrics/managed-call/metrics-off", false);
    using Named = std::pair<const char*, void (*)(benchmark::State&)>;
    for (auto [name, fn] : {Named{"metrics/serve-500/quixlib", ServeMetrics},
                            Named{"metrics/serve-500/static-body", ServeStatic}})
        // The work is the server threads': wall time, not the client's CPU
        // time; 40 requests whole in every slice (a share of a slice's time
        // would be one or two requests).
        quixbench::InSlices(name, benchmark::RegisterBenchmark(name, fn)->UseRealTime()->Iterations(40),
                            Slicing::Repeat);
    return true;
}();

}  // namespace
