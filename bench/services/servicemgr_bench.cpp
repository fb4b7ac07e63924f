// The client road through the service manager, against omniNames, the
// reference management server and three report servers (processes). Each
// pair does the same remote work, ours through the manager and the peer on
// raw omniORB references, both timed on the wall clock:
//   servicemgr/managed-call/quixlib        CallManaged on a warm session's service (one remote call)
//   servicemgr/managed-call/raw-call       the same call on a raw reference to a server of the kind
//   servicemgr/new-session/quixlib         a new session's getService and its first call (caches warm)
//   servicemgr/new-session/raw-newservice  a raw newService on a known server's factory and the call
//   servicemgr/failover/quixlib            after a SIGKILL of the bound server: its next call, to the answer of another
//   servicemgr/failover/raw-reconnect      the raw client sees its call fail and asks another
//                                          server's factory (a reference it holds) for a new service
// (A new process, cold, is measured by coldprocess_bench.cpp with real processes.)
// Each pair runs side by side in every slice of a round (bench/run), so a
// spell in which the machine or the servers are slower falls on both.
// The counter "round_trips" is the number of remote requests the client
// sent per iteration (counted by an omniORB client interceptor).
#include <benchmark/benchmark.h>

#include "quixbench/cpubound.h"
#include "road.h"

#include <signal.h>

#include <omniORB4/omniInterceptors.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include <quixframework/managedcall.h>
#include <quixframework/servicemgr.h>
#include <quixframework/servicemgrfactory.h>
#include <quixorb/squixstring.h>
#include <quixtest/loopbackorb.h>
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

using servicesbench::Road;

/// The road's processes (shared with the other benchmarks of this
/// program), and the request counter installed once.
Road& TheRoad() {
    static Road& road = []() -> Road& {
        Road& started = servicesbench::TheRoad();
        CORBA::ORB_var orb = quixtest::LoopbackORB();
        omniORB::getInterceptors()->clientSendRequest.add(CountRequest);
        return started;
    }();
    return road;
}

/// What the benchmarks ask for: a server of the kind "report" through the
/// road's management server.
CSmartRefCountPtr<ServerSpec> SpecOf(const Road& road) {
    return MakeSmartRefCount<ServerSpec>(u"", u"report", SWCharString::FromUtf8(road.address));
}

/// A new service of the renderer kind on `factory`.
ReportDemo::ReportRenderer_ptr NewRenderer(ImplServ_VESKFactory_ptr factory) {
    CORBA::Object_var object = factory->newService(QuixORB::SQUIXString(SWCharString(ReportDemo::RendererService)),
                                                   QuixORB::SQUIXString(SWCharString()));
    return ReportDemo::ReportRenderer::_narrow(object);
}

std::string NameOf(ReportDemo::ReportRenderer_ptr renderer) {
    CORBA::WString_var name = renderer->serverName();
    return QuixORB::SQUIXString::ToSWCharString(name.in()).toUtf8();
}

std::string ServerOf(const CSmartRefCountPtr<IManagedService>& svc) {
    return CallManaged<ReportDemo::ReportRenderer>(svc, NameOf);
}

void ManagedCall(benchmark::State& state) {
    Road& road = TheRoad();
    ServiceMgrFactoryInit init;
    auto mgr = ServiceMgrFactory::getServiceMgr();
    ReportDemo::RendererHelperFactory helpers;
    auto svc = mgr->getService(IManagedService::NO_ID, ReportDemo::RendererService, SpecOf(road), u"bench-user", u"t",
                               helpers);
    ServerOf(svc);
    const long before = g_requests;
    for (auto _ : state) benchmark::DoNotOptimize(ServerOf(svc));
    state.counters["round_trips"] = double(g_requests - before) / double(state.iterations());
}

void RawCall(benchmark::State& state) {
    Road& road = TheRoad();
    CORBA::ORB_var orb = quixtest::LoopbackORB();
    ImplServ_VESKFactory_var factory = road.servers.begin()->second->factory();
    ReportDemo::ReportRenderer_var renderer = NewRenderer(factory);
    const long before = g_requests;
    for (auto _ : state) benchmark::DoNotOptimize(NameOf(renderer));
    state.counters["round_trips"] = double(g_requests - before) / double(state.iterations());
}

void NewSession(benchmark::State& state) {
    Road& road = TheRoad();
    ServiceMgrFactoryInit init;
    auto mgr = ServiceMgrFactory::getServiceMgr();
    ReportDemo::RendererHelperFactory helpers;
    const auto spec = SpecOf(road);
    ServerOf(mgr->getService(IManagedService::NO_ID, ReportDemo::RendererService, spec, u"warm-up", u"t", helpers));
    long n = 0, requests = 0;
    for (auto _ : state) {
        const SWCharString uri = SWCharString::FromUtf8("user-" + std::to_string(n++));
        const long before = g_requests;
        auto svc = mgr->getService(IManagedService::NO_ID, ReportDemo::RendererService, spec, uri, u"t", helpers);
        benchmark::DoNotOptimize(ServerOf(svc));
        requests += g_requests - before;
        state.PauseTiming();
        svc = nullptr;
        mgr->expireSession(uri, spec);
        state.ResumeTiming();
    }
    state.counters["round_trips"] = double(requests) / double(state.iterations());
}

/// Kills `bound`, waits until it is gone and times `answer` (which returns
/// the server that answered): the first call after the bound server died,
/// to its answer from another server. (How long the system takes to tear
/// a killed process down is left out: it varies from kill to kill by more
/// than the whole failover takes.) Then starts the server again.
template <class Answer>
void TimeFailover(benchmark::State& state, Road& road, const std::string& bound, Answer&& answer) {
    road.servers[bound]->kill(SIGKILL);
    road.servers[bound]->wait();
    const auto start = std::chrono::steady_clock::now();
    const std::string other = answer();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(elapsed.count());
    if (other == bound) state.SkipWithError("the call was answered by the killed server");
    road.start(bound);
}

// The peer of a new session: a new service on a known server's factory,
// and its first call.
void RawNewService(benchmark::State& state) {
    Road& road = TheRoad();
    CORBA::ORB_var orb = quixtest::LoopbackORB();
    ImplServ_VESKFactory_var factory = road.servers.begin()->second->factory();
    CORBA::release(NewRenderer(factory));  // the connection is up, as the library's is
    long requests = 0;
    for (auto _ : state) {
        const long before = g_requests;
        ReportDemo::ReportRenderer_var renderer = NewRenderer(factory);
        benchmark::DoNotOptimize(NameOf(renderer));
        requests += g_requests - before;
    }
    state.counters["round_trips"] = double(requests) / double(state.iterations());
}

void Failover(benchmark::State& state) {
    Road& road = TheRoad();
    ServiceMgrFactoryInit init;
    auto mgr = ServiceMgrFactory::getServiceMgr();
    ReportDemo::RendererHelperFactory helpers;
    const auto spec = SpecOf(road);
    static long n = 0;
    for (auto _ : state) {
        mgr->clearServer(spec);  // the servers restarted since are fetched again
        const SWCharString uri = SWCharString::FromUtf8("failover-" + std::to_string(n++));
        auto svc = mgr->getService(IManagedService::NO_ID, ReportDemo::RendererService, spec, uri, u"t", helpers);
        // Connected to every server's factory, as the raw client is to the
        // one it moves to (a server restarted by the last round is new).
        for (const auto& [name, server] : road.servers) {
            auto named = MakeSmartRefCount<ServerSpec>(*spec);
            named->setName(SWCharString::FromUtf8(name));
            ImplServ_VESKFactory_var factory = ImplServ_VESKFactory::_narrow(
                CORBA::Object_var(mgr->getFactory(named, SWCharString())));
            factory->_non_existent();
        }
        TimeFailover(state, road, ServerOf(svc), [&] { return ServerOf(svc); });
    }
}

void RawFailover(benchmark::State& state) {
    Road& road = TheRoad();
    CORBA::ORB_var orb = quixtest::LoopbackORB();
    static std::size_t n = 0;
    for (auto _ : state) {
        // Bound to each server in turn; the next one in the list takes over.
        auto bound = std::next(road.servers.begin(), long(n++ % road.servers.size()));
        auto next = std::next(bound) == road.servers.end() ? road.servers.begin() : std::next(bound);
        ImplServ_VESKFactory_var boundFactory = bound->second->factory();
        ImplServ_VESKFactory_var nextFactory = next->second->factory();
        ReportDemo::ReportRenderer_var renderer = NewRenderer(boundFactory);
        NameOf(renderer);
        NameOf(ReportDemo::ReportRenderer_var(NewRenderer(nextFactory)));  // connected, as the library is
        TimeFailover(state, road, bound->first, [&] {
            try {
                return NameOf(renderer);
            } catch (const CORBA::SystemException&) {
                renderer = NewRenderer(nextFactory);
                return NameOf(renderer);
            }
        });
    }
}

// Every benchmark here runs on one core with the road's processes, on the
// wall clock. The call pair shares its time out over the slices of a round.
const bool callsRegistered = [] {
    using Named = std::pair<const char*, void (*)(benchmark::State&)>;
    for (auto [name, fn] : {Named{"servicemgr/managed-call/quixlib", ManagedCall},
                            Named{"servicemgr/managed-call/raw-call", RawCall}})
        quixbench::OnOneCore(name, quixbench::InSlices(name, benchmark::RegisterBenchmark(name, fn)->UseRealTime(),
                                                       quixbench::Slicing::ShareTime));
    return true;
}();

// The others run whole in every slice.
const bool othersRegistered = [] {
    using quixbench::Slicing;
    const auto each = [](const char* name, auto fn, int iterations, bool manual) {
        auto* bench = benchmark::RegisterBenchmark(name, fn)->Iterations(iterations);
        if (manual) bench->UseManualTime();
        else bench->UseRealTime();
        quixbench::OnOneCore(name, quixbench::InSlices(name, bench, Slicing::Repeat));
    };
    each("servicemgr/new-session/quixlib", NewSession, 100, false);
    each("servicemgr/new-session/raw-newservice", RawNewService, 100, false);
    each("servicemgr/failover/quixlib", Failover, 1, true);
    each("servicemgr/failover/raw-reconnect", RawFailover, 1, true);
    return true;
}();

}  // namespace
