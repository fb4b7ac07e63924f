// The client road through the service manager, against omniNames, the
// reference management server and three report servers (processes):
//   servicemgr/warm-getservice/quixlib     getService of an existing managed service
//   servicemgr/warm-getservice/raw-call    one raw omniORB call on loopback to a server of the kind (the peer)
//   servicemgr/new-session/quixlib         getService of a new session's service, caches warm
//   servicemgr/new-process/quixlib         the first getService of a new manager (every cache cold)
//   servicemgr/failover/quixlib            SIGKILL of the bound server to the first call answered by another
// The counter "round_trips" is the number of remote requests the client
// sent per getService (counted by an omniORB client interceptor).
#include <benchmark/benchmark.h>

#include "quixbench/cpubound.h"

#include <signal.h>

#include <omniORB4/omniInterceptors.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>

#include <quixframework/managedcall.h>
#include <quixframework/servicemgr.h>
#include <quixframework/servicemgrfactory.h>
#include <quixorb/squixstring.h>
#include <quixtest/cmsserver.h>
#include <quixtest/freeport.h>
#include <quixtest/loopbackorb.h>
#include <quixtest/omninames.h>
#include <quixtest/referenceserver.h>
#include <quixtest/tempdir.h>
#include <quixtest/tempregistry.h>
#include <reportdemo/stubhelpers.h>

using namespace Roradirezozor301;
using TarnLib301::CSmartRefCountPtr;
using TarnLib301::MakeSmartRefCount;
using TarnLib301::SWCharString;

namespace {

std::atomic<long> g_requests{0};

CORBA::Boolean CountRequest(omni::omniInterceptors::clientSendRequest_T::info_T&) {
    ++g_requests;
    return true;
}

/// The processes, started once for every benchmark of this program.
struct Road {
    quixtest::TempRegistry registry;
    quixtest::TempDir dir;
    quixtest::OmniNames names;
    std::uint16_t port = quixtest::FreeLoopbackPort();
    std::string address = "127.0.0.1:" + std::to_string(port);
    quixtest::CmsServer cms{dir / "cms.db",
                            {"--ns", names.uri(), "--watch-kind", "report", "--ping-interval", "0.2", "--ping-timeout",
                             "0.5"},
                            address,
                            port};
    std::map<std::string, std::unique_ptr<quixtest::ReferenceServer>> servers;

    Road() {
        CORBA::ORB_var orb = quixtest::LoopbackORB();
        omniORB::getInterceptors()->clientSendRequest.add(CountRequest);
        for (const char* name : {"report-1", "report-2", "report-3"}) start(name);
    }
    void start(const std::string& name) {
        servers[name] = std::make_unique<quixtest::ReferenceServer>(
            std::vector<std::string>{"--name", name, "--kind", "report", "--ns", names.uri()});
        for (;;) {
            const auto up = cms.waitFor("up", std::chrono::seconds(20));
            if (!up) std::abort();
            if (up->dump().find(name) != std::string::npos) break;
        }
    }
    CSmartRefCountPtr<ServerSpec> spec() const {
        return MakeSmartRefCount<ServerSpec>(u"", u"report", SWCharString::FromUtf8(address));
    }
};

Road& TheRoad() {
    static Road road;  // started by the first benchmark, stopped when the program ends
    return road;
}

std::string ServerOf(const CSmartRefCountPtr<IManagedService>& svc) {
    return CallManaged<ReportDemo::ReportRenderer>(svc, [](ReportDemo::ReportRenderer_ptr r) {
        CORBA::WString_var name = r->serverName();
        return QuixORB::SQUIXString::ToSWCharString(name.in()).toUtf8();
    });
}

void WarmGetService(benchmark::State& state) {
    Road& road = TheRoad();
    ServiceMgrFactoryInit init;
    auto mgr = ServiceMgrFactory::getServiceMgr();
    ReportDemo::RendererHelperFactory helpers;
    const auto spec = road.spec();
    auto svc = mgr->getService(IManagedService::NO_ID, ReportDemo::RendererService, spec, u"bench-user", u"t", helpers);
    ServerOf(svc);
    const long before = g_requests;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            mgr->getService(IManagedService::NO_ID, ReportDemo::RendererService, spec, u"bench-user", u"t", helpers));
    state.counters["round_trips"] = double(g_requests - before) / double(state.iterations());
}

void RawCall(benchmark::State& state) {
    Road& road = TheRoad();
    CORBA::ORB_var orb = quixtest::LoopbackORB();
    ImplServ_VESKFactory_var factory = road.servers.begin()->second->factory();
    CORBA::Object_var object = factory->newService(QuixORB::SQUIXString(SWCharString(ReportDemo::RendererService)),
                                                   QuixORB::SQUIXString(SWCharString()));
    ReportDemo::ReportRenderer_var renderer = ReportDemo::ReportRenderer::_narrow(object);
    for (auto _ : state) {
        CORBA::WString_var name = renderer->serverName();
        benchmark::DoNotOptimize(name.in());
    }
}

void NewSession(benchmark::State& state) {
    Road& road = TheRoad();
    ServiceMgrFactoryInit init;
    auto mgr = ServiceMgrFactory::getServiceMgr();
    ReportDemo::RendererHelperFactory helpers;
    const auto spec = road.spec();
    ServerOf(mgr->getService(IManagedService::NO_ID, ReportDemo::RendererService, spec, u"warm-up", u"t", helpers));
    long n = 0, requests = 0;
    for (auto _ : state) {
        const SWCharString uri = SWCharString::FromUtf8("user-" + std::to_string(n++));
        const long before = g_requests;
        auto svc = mgr->getService(IManagedService::NO_ID, ReportDemo::RendererService, spec, uri, u"t", helpers);
        requests += g_requests - before;
        state.PauseTiming();
        mgr->expireSession(uri, spec);
        state.ResumeTiming();
    }
    state.counters["round_trips"] = double(requests) / double(state.iterations());
}

void NewProcess(benchmark::State& state) {
    Road& road = TheRoad();
    ReportDemo::RendererHelperFactory helpers;
    const auto spec = road.spec();
    long requests = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ServiceMgrFactory::init();  // a new manager: every cache empty
        CSmartRefCountPtr<IServiceMgr> mgr = ServiceMgrFactory::getServiceMgr();
        const long before = g_requests;
        state.ResumeTiming();
        auto svc = mgr->getService(IManagedService::NO_ID, ReportDemo::RendererService, spec, u"user", u"t", helpers);
        state.PauseTiming();
        requests += g_requests - before;
        svc = nullptr;
        mgr = nullptr;
        ServiceMgrFactory::release();
        state.ResumeTiming();
    }
    state.counters["round_trips"] = double(requests) / double(state.iterations());
}

void Failover(benchmark::State& state) {
    Road& road = TheRoad();
    ServiceMgrFactoryInit init;
    auto mgr = ServiceMgrFactory::getServiceMgr();
    ReportDemo::RendererHelperFactory helpers;
    const auto spec = road.spec();
    long n = 0;
    for (auto _ : state) {
        mgr->clearServer(spec);  // the servers restarted since are fetched again
        const SWCharString uri = SWCharString::FromUtf8("failover-" + std::to_string(n++));
        auto svc = mgr->getService(IManagedService::NO_ID, ReportDemo::RendererService, spec, uri, u"t", helpers);
        const std::string bound = ServerOf(svc);
        road.servers[bound]->kill(SIGKILL);
        const auto killed = std::chrono::steady_clock::now();
        const std::string other = ServerOf(svc);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - killed;
        state.SetIterationTime(elapsed.count());
        if (other == bound) state.SkipWithError("the call was answered by the killed server");
        road.servers[bound]->wait();
        road.start(bound);
    }
}

// The warm pair shares its time out over the slices of a round.
const bool warmRegistered =
    quixbench::InSlices("servicemgr/warm-getservice/quixlib",
                        benchmark::RegisterBenchmark("servicemgr/warm-getservice/quixlib", WarmGetService),
                        quixbench::Slicing::ShareTime) &&
    quixbench::InSlices("servicemgr/warm-getservice/raw-call",
                        benchmark::RegisterBenchmark("servicemgr/warm-getservice/raw-call", RawCall),
                        quixbench::Slicing::ShareTime);

}  // namespace

BENCHMARK(NewSession)->Name("servicemgr/new-session/quixlib")->Iterations(200);
BENCHMARK(NewProcess)->Name("servicemgr/new-process/quixlib")->Iterations(20);
BENCHMARK(Failover)->Name("servicemgr/failover/quixlib")->UseManualTime()->Iterations(5);
