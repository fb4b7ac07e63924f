// The road when a peer fails slowly, on real processes (omniNames, the
// reference management server, report servers) on one host: a server that
// accepts and never answers, a frozen server (SIGSTOP), a killed one that
// comes back. No request waits behind a peer it does not use, a silent or
// frozen server costs at most the call in flight, and a server that answers
// again is used again within one probe interval.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include <quixframework/managedcall.h>
#include <quixframework/servicemgr.h>
#include <quixframework/servicemgrfactory.h>
#include <quixlibhelper/quixframeworkexception.h>
#include <quixorb/orb.h>
#include <quixorb/squixstring.h>
#include <quixtest/cmsserver.h>
#include <quixtest/freeport.h>
#include <quixtest/loopbackorb.h>
#include <quixtest/omninames.h>
#include <quixtest/referenceserver.h>
#include <quixtest/scriptedserver.h>
#include <quixtest/tempdir.h>
#include <quixtest/tempregistry.h>
#include <reportdemo/services.h>
#include <reportdemo/stubhelpers.h>

#include <quixcms/storefile.h>
#include "sessionfixtures.h"

using namespace Roradirezozor301;
using TarnLib301::CSmartRefCountPtr;
using TarnLib301::MakeSmartRefCount;
using TarnLib301::SWCharString;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

/// Stops `process` (SIGSTOP) and returns once each of its threads is
/// stopped: until then a thread may still answer a request.
void Freeze(quixtest::EventProcess& process) {
    process.kill(SIGSTOP);
    const std::filesystem::path tasks = "/proc/" + std::to_string(process.pid()) + "/task";
    for (int i = 0; i < 500; ++i) {
        bool all = true;
        for (const auto& task : std::filesystem::directory_iterator(tasks)) {
            std::ifstream stat(task.path() / "stat");
            std::string line;
            std::getline(stat, line);
            const auto close = line.rfind(')');
            if (close == std::string::npos || close + 2 >= line.size() || (line[close + 2] != 'T' && line[close + 2] != 't'))
                all = false;
        }
        if (all) return;
        std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "process " << process.pid() << " did not stop";
}

/// The name of the server that answers the renderer `svc`.
std::string ServerOf(const CSmartRefCountPtr<IManagedService>& svc) {
    return CallManaged<ReportDemo::ReportRenderer>(svc, [](ReportDemo::ReportRenderer_ptr r) {
        CORBA::WString_var name = r->serverName();
        return QuixORB::SQUIXString::ToSWCharString(name.in()).toUtf8();
    });
}

/// omniNames, a management server watching the kinds "alpha" and "beta",
/// and the service manager of the test process, for each test; report
/// servers as each test starts them.
class SlowPeers : public ::testing::Test {
protected:
    static constexpr auto kCallTimeout = 2s;
    static constexpr auto kProbeInterval = 500ms;

    void SetUp() override {
        orb = quixtest::LoopbackORB();
        const std::uint16_t port = quixtest::FreeLoopbackPort();
        cms = std::make_unique<quixtest::CmsServer>(
            dir / "cms.db",
            std::vector<std::string>{"--ns", names.uri(), "--watch-kind", "alpha", "--watch-kind", "beta",
                                     "--watch-kind", "aps", "--ping-interval", "0.2", "--ping-timeout", "0.5",
                                     "--cluster", "slow"},
            "127.0.0.1:" + std::to_string(port), port);
        ASSERT_FALSE(cms->ready().is_null());
        ServiceMgrFactory::init();
        mgr = CSmartRefCountPtr<ServiceMgr>::Share(dynamic_cast<ServiceMgr*>(ServiceMgrFactory::getServiceMgr().get()));
        ASSERT_TRUE(mgr);
        mgr->setCallTimeout(kCallTimeout);
        mgr->setProbeInterval(kProbeInterval);
        // The test's ORB was made before the manager: its calls' time-out
        // is the host's to set.
        QuixORB::ProcessORB::SetCallTimeout(static_cast<unsigned long>(std::chrono::milliseconds(kCallTimeout).count()));
        log = std::make_unique<sessiontest::EventLog>(*mgr->getEventSink());
    }
    void TearDown() override {
        QuixORB::ProcessORB::SetCallTimeout(0);
        for (auto& [name, server] : servers) server->kill(SIGCONT);
        log.reset();
        mgr = nullptr;
        ServiceMgrFactory::release();
    }

    /// Starts the report server `name` of `kind` and waits until the
    /// management server has it alive.
    void start(const std::string& name, const std::string& kind = "alpha") {
        servers[name] = std::make_unique<quixtest::ReferenceServer>(
            std::vector<std::string>{"--name", name, "--kind", kind, "--ns", names.uri()});
        ASSERT_FALSE(servers[name]->ready().is_null());
        for (;;) {
            const auto up = cms->waitFor("up", 20s);
            ASSERT_TRUE(up) << "the management server did not see " << name;
            if (up->value("server", "").find(name) != std::string::npos) break;
        }
    }
    CSmartRefCountPtr<ServerSpec> spec(const std::u16string& kind = u"alpha") const {
        return MakeSmartRefCount<ServerSpec>(u"", SWCharString(kind), SWCharString(cms->cms()));
    }
    CSmartRefCountPtr<IManagedService> renderer(const std::string& user, const std::u16string& kind = u"alpha") {
        return mgr->getService(IManagedService::NO_ID, ReportDemo::RendererService, spec(kind),
                               SWCharString::FromUtf8(user), u"", renderers);
    }
    /// Waits for a routing event of `kind` about `server` whose reason
    /// contains `reason`; the time it took (nothing when none came).
    std::optional<Clock::duration> waitForEvent(RoutingEvent::Kind kind, const std::string& server,
                                                const std::string& reason, Clock::duration limit) {
        const auto started = Clock::now();
        while (Clock::now() - started < limit) {
            for (const auto& e : log->of(kind))
                if (e.server.toUtf8() == server && e.reason.toUtf8().find(reason) != std::string::npos)
                    return Clock::now() - started;
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }

    quixtest::TempRegistry registry;
    quixtest::TempDir dir;
    quixtest::OmniNames names;
    CORBA::ORB_var orb;
    std::unique_ptr<quixtest::CmsServer> cms;
    std::map<std::string, std::unique_ptr<quixtest::ReferenceServer>> servers;
    CSmartRefCountPtr<ServiceMgr> mgr;
    std::unique_ptr<sessiontest::EventLog> log;
    ReportDemo::RendererHelperFactory renderers;
};

}  // namespace

TEST_F(SlowPeers, NewSessionsOfAnotherKindWaitForNoSilentServer) {
    start("a-1");
    start("a-2");
    // The only server of kind beta accepts connections and never answers.
    std::atomic<bool> done{false};
    quixtest::ScriptedServer silent([&done](int fd) {
        while (!done) quixtest::RecvSome(fd, 100);
    });
    {
        quixcms::StoreFile store(dir / "cms.db");
        const std::string ior = "corbaloc::127.0.0.1:" + std::to_string(silent.port()) + "/Factory";
        store.writeServer(u"b-silent", u"beta", SWCharString::FromUtf8(ior), true);
    }
    ServerOf(renderer("warm"));  // kind alpha's entries cached

    // One thread asks for new sessions of kind beta: each waits for the
    // silent server (its factory call, or a probe of it in a refresh).
    std::vector<double> betaMs;
    std::vector<int> betaCodes;
    std::thread beta([&] {
        for (int i = 0; i < 3; ++i) {
            const auto started = Clock::now();
            betaCodes.push_back(sessiontest::CodeOf([&] { renderer("beta-" + std::to_string(i), u"beta"); }));
            betaMs.push_back(Ms(Clock::now() - started));
            std::this_thread::sleep_for(kProbeInterval + 100ms);  // its failure is no longer recent
        }
    });
    // Meanwhile new sessions of kind alpha come and go.
    double longest = 0;
    int sessions = 0;
    std::this_thread::sleep_for(100ms);
    while (betaMs.size() < 3) {
        const auto started = Clock::now();
        EXPECT_EQ(ServerOf(renderer("alpha-" + std::to_string(sessions++))).rfind("a-", 0), 0u);
        longest = std::max(longest, Ms(Clock::now() - started));
    }
    beta.join();
    done = true;
    std::cout << "figure: bystander's longest new session " << longest << " ms over " << sessions
              << " sessions while beta's took " << betaMs[0] << ", " << betaMs[1] << ", " << betaMs[2] << " ms\n";
    // The silent server costs beta's requests one time-out at most each,
    // and the bystanders nothing like it.
    for (std::size_t i = 0; i < betaMs.size(); ++i) {
        EXPECT_EQ(betaCodes[i], QUIXFrameworkException::AllServersDown) << "beta request " << i;
        EXPECT_LT(betaMs[i], Ms(2 * kCallTimeout + 1s)) << "beta request " << i;
    }
    EXPECT_GE(betaMs[0], Ms(kCallTimeout - 100ms));
    EXPECT_GT(sessions, 5);
    EXPECT_LT(longest, Ms(kCallTimeout / 2));
}

TEST_F(SlowPeers, AFrozenServerCostsAStatelessSessionAtMostTheCallInFlight) {
    start("a-1");
    start("a-2");
    // Two sessions on one server, found by round robin.
    std::map<std::string, std::vector<CSmartRefCountPtr<IManagedService>>> byServer;
    for (int i = 0; i < 4; ++i) {
        auto svc = renderer("user-" + std::to_string(i));
        byServer[ServerOf(svc)].push_back(svc);
    }
    ASSERT_EQ(byServer.size(), 2u);
    const std::string victim = byServer.begin()->first;
    const std::string other = std::next(byServer.begin())->first;
    ASSERT_EQ(byServer[victim].size(), 2u);
    const auto first = byServer[victim][0], second = byServer[victim][1];

    Freeze(*servers[victim]);
    // The first session's call in flight runs out of time; every later call
    // of it, and every call of the other session on that server, goes to
    // the other server.
    int failed = 0, timeouts = 0;
    std::set<std::string> answered;
    for (int i = 0; i < 20; ++i) {
        try {
            answered.insert(ServerOf(first));
        } catch (const CORBA::TIMEOUT&) {
            ++failed;
            ++timeouts;
        } catch (...) {
            ++failed;
        }
    }
    for (int i = 0; i < 10; ++i) {
        try {
            answered.insert(ServerOf(second));
        } catch (...) {
            ++failed;
        }
    }
    std::cout << "figure: frozen server, " << failed << " of 30 calls failed\n";
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(timeouts, 1);
    EXPECT_EQ(answered, std::set<std::string>{other});
    EXPECT_TRUE(waitForEvent(RoutingEvent::ServerInvalidated, victim, "ran out of time", 1s));
    // No new session goes to it while it is frozen.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ServerOf(renderer("while-frozen-" + std::to_string(i))), other);

    // Thawed, it answers the next probe and is offered again.
    servers[victim]->kill(SIGCONT);
    const auto back = waitForEvent(RoutingEvent::ServerRestored, victim, "probe", 2 * kProbeInterval + kCallTimeout + 2s);
    ASSERT_TRUE(back) << "no server-restored event with a probe";
    std::cout << "figure: frozen server offered again " << Ms(*back) << " ms after it was thawed\n";
    std::set<std::string> later;
    for (int i = 0; i < 4; ++i) later.insert(ServerOf(renderer("thawed-" + std::to_string(i))));
    EXPECT_EQ(later.count(victim), 1u);
}

TEST_F(SlowPeers, ARestartedServerIsBackWithinAProbeInterval) {
    start("a-1");
    start("a-2");
    auto svc = renderer("user");
    const std::string victim = ServerOf(svc);
    servers[victim]->kill(SIGKILL);
    servers[victim]->wait();
    servers.erase(victim);
    // The session moves at once; the killed server is probed from now on.
    EXPECT_NE(ServerOf(svc), victim);
    EXPECT_FALSE(mgr->isServerValid(MakeSmartRefCount<ServerSpec>(SWCharString::FromUtf8(victim), u"alpha",
                                                                  SWCharString(cms->cms()))));
    std::this_thread::sleep_for(3 * kProbeInterval);  // a few probes in vain

    start(victim);  // a new process: a new factory object
    const auto restarted = Clock::now();
    const auto back = waitForEvent(RoutingEvent::ServerRestored, victim, "probe", 2 * kProbeInterval + kCallTimeout + 2s);
    ASSERT_TRUE(back) << "no server-restored event with a probe";
    std::cout << "figure: restarted server offered again " << Ms(Clock::now() - restarted)
              << " ms after the management server saw it (probe interval " << Ms(kProbeInterval) << " ms)\n";
    std::set<std::string> answered;
    for (int i = 0; i < 4; ++i) answered.insert(ServerOf(renderer("after-" + std::to_string(i))));
    EXPECT_EQ(answered.count(victim), 1u);
}

TEST_F(SlowPeers, EachNewSessionIsOneChoiceInTurnWarmOrCold) {
    for (int count : {2, 3}) {
        for (const char* name : {"a-1", "a-2", "a-3"})
            if (static_cast<int>(servers.size()) < count && !servers.count(name)) start(name);
        for (bool cold : {false, true}) {
            SCOPED_TRACE(std::to_string(count) + " servers, " + (cold ? "cold" : "warm") + " cache");
            mgr->clearServer(spec());  // every server's entry fetched by the first session
            ServerOf(renderer("prime-" + std::to_string(count) + (cold ? "cold" : "warm")));
            std::vector<std::string> order;
            for (int i = 0; i < 3 * count; ++i) {
                if (cold) mgr->clearServer(spec());
                const auto chosenBefore = log->of(RoutingEvent::ServerChosen).size();
                order.push_back(
                    ServerOf(renderer(std::to_string(count) + (cold ? "cold-" : "warm-") + std::to_string(i))));
                EXPECT_EQ(log->of(RoutingEvent::ServerChosen).size(), chosenBefore + 1) << "session " << i;
            }
            // Every server in turn: each window of `count` sessions has each once.
            for (std::size_t i = 0; i + count <= order.size(); ++i)
                EXPECT_EQ(std::set<std::string>(order.begin() + i, order.begin() + i + count).size(),
                          static_cast<std::size_t>(count))
                    << "sessions " << i << ".." << i + count - 1;
        }
    }
}

TEST_F(SlowPeers, ReleasingTheManagerWaitsForAReValidationInFlight) {
    start("a-1");
    auto svc = renderer("user");
    ASSERT_EQ(ServerOf(svc), "a-1");
    auto& managed = dynamic_cast<ManagedService&>(*svc);
    Freeze(*servers["a-1"]);
    // A re-validation that waits for the frozen server (its factory call).
    managed.markFailedState();
    std::atomic<bool> finished{false};
    std::thread revalidation([&] {
        try {
            managed.reValidate();
        } catch (const QUIXFrameworkException&) {
        } catch (const CORBA::Exception&) {
        }
        finished = true;
    });
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(finished);
    // The last release of the manager while it runs.
    log.reset();
    mgr = nullptr;
    ServiceMgrFactory::release();
    revalidation.join();
    EXPECT_TRUE(finished);
    // The session is gone with its manager.
    EXPECT_EQ(sessiontest::CodeOf([&] { managed.reValidate(); }), QUIXFrameworkException::SessionExpired);
    svc = nullptr;
    servers["a-1"]->kill(SIGCONT);
    ServiceMgrFactory::init();  // TearDown releases once more
    mgr = CSmartRefCountPtr<ServiceMgr>::Share(dynamic_cast<ServiceMgr*>(ServiceMgrFactory::getServiceMgr().get()));
    log = std::make_unique<sessiontest::EventLog>(*mgr->getEventSink());
}

TEST_F(SlowPeers, ALostManagementServerIsStoodInForByAnotherOfItsCluster) {
    start("a-1");
    // A second management server of the same cluster; each lists the other.
    const std::uint16_t port = quixtest::FreeLoopbackPort();
    quixtest::TempDir otherDir;
    quixtest::CmsServer other(otherDir / "cms.db",
                              {"--ns", names.uri(), "--watch-kind", "alpha", "--watch-kind", "aps", "--ping-interval",
                               "0.2", "--ping-timeout", "0.5", "--cluster", "slow"},
                              "127.0.0.1:" + std::to_string(port), port);
    ASSERT_FALSE(other.ready().is_null());
    const auto bothListed = [&] {
        CSmartRefCountPtr<ServerSpec> cluster = MakeSmartRefCount<ServerSpec>(u"", u"aps", u"");
        cluster->setCluster(u"@slow");
        for (int i = 0; i < 100; ++i) {
            mgr->clearServer(spec(u"aps"));
            try {
                std::set<std::string> seen;  // the management servers' references
                for (int j = 0; j < 4; ++j)
                    seen.insert(mgr->getVESKFactoryIOR(MakeSmartRefCount<ServerSpec>(*cluster), u"").toUtf8());
                if (seen.size() == 2) return true;
            } catch (const QUIXFrameworkException&) {
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    };
    for (bool seen = false; !seen;) {
        const auto up = cms->waitFor("up", 20s);
        ASSERT_TRUE(up) << "the first management server did not see the second";
        seen = up->value("server", "").find(std::to_string(port)) != std::string::npos;
    }
    ServerOf(renderer("warm"));  // the management servers of the cluster known
    ASSERT_TRUE(bothListed()) << "the management servers do not list each other";

    Freeze(*cms);
    // New sessions need the directory: the first that meets the frozen
    // server waits one call time-out at most, then the other one answers.
    mgr->clearServer(spec());
    std::vector<double> waits;
    for (int i = 0; i < 5; ++i) {
        const auto started = Clock::now();
        EXPECT_EQ(ServerOf(renderer("cut-" + std::to_string(i))), "a-1");
        waits.push_back(Ms(Clock::now() - started));
        mgr->clearServer(spec());
    }
    cms->kill(SIGCONT);
    std::cout << "figure: with a management server frozen, new sessions took " << waits[0] << ", " << waits[1] << ", "
              << waits[2] << " ms\n";
    EXPECT_LT(waits[0], Ms(kCallTimeout + 1s));
    for (std::size_t i = 1; i < waits.size(); ++i) EXPECT_LT(waits[i], Ms(kCallTimeout / 2)) << "session " << i;
}

TEST_F(SlowPeers, AFailureOfAnEarlierInstanceLeavesTheRestartedServerAlone) {
    start("a-1");
    start("a-2");
    // A session whose renderer is on a-1.
    CSmartRefCountPtr<IManagedService> old;
    for (int i = 0; !old && i < 4; ++i) {
        auto svc = renderer("old-" + std::to_string(i));
        if (ServerOf(svc) == "a-1") old = svc;
    }
    ASSERT_TRUE(old);
    // a-1 dies and comes back at once, elsewhere (a new process); the
    // client learns of the new one before the old session calls again.
    servers["a-1"]->kill(SIGKILL);
    servers["a-1"]->wait();
    servers.erase("a-1");
    start("a-1");
    mgr->clearServer(spec());
    ReportDemo::CursorHelperFactory cursors;
    auto cursor = mgr->getService(IManagedService::NO_ID, ReportDemo::CursorService,
                                  MakeSmartRefCount<ServerSpec>(u"a-1", u"alpha", SWCharString(cms->cms())), u"cursor",
                                  u"", cursors);
    const auto readCursor = [&] {
        return CallManaged<ReportDemo::RowCursor>(cursor, [](ReportDemo::RowCursor_ptr c) {
            CORBA::Boolean more = false;
            ReportDemo::Rows_var rows = c->next(1, more);
            CORBA::WString_var name = c->serverName();
            return QuixORB::SQUIXString::ToSWCharString(name.in()).toUtf8();
        });
    };
    ASSERT_EQ(readCursor(), "a-1");
    const auto invalidated = log->of(RoutingEvent::ServerInvalidated).size();

    // The old session's call meets the dead instance: it is bound again,
    // and the restarted server is not taken for dead, nor its cursor lost.
    EXPECT_FALSE(ServerOf(old).empty());
    EXPECT_EQ(log->of(RoutingEvent::ServerInvalidated).size(), invalidated);
    EXPECT_EQ(readCursor(), "a-1");
    EXPECT_TRUE(mgr->isServerValid(MakeSmartRefCount<ServerSpec>(u"a-1", u"alpha", SWCharString(cms->cms()))));
}
