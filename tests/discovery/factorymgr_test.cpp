// The factory manager against a real omniNames and reference servers run as
// processes: servers found through the naming service and through their
// port listeners, a killed server removed within one cycle, a new one found
// within a cycle and at once on request, a vetoing listener, the remote-only
// check, a silent host, a restarted naming service, and the settings.
#include <quixlibhelper/veskfactory.h>
#include <quixlibhelper/veskfactorymgr.h>
#include <quixlibhelper/veskfactorymgrthread.h>

#include <quixorb/orb.h>
#include <tarnlib/diag.h>
#include <tarnlib/registry.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "iorbuilder.h"
#include "quixtest/freeport.h"
#include "quixtest/nstest.h"
#include "quixtest/omninames.h"
#include "quixtest/tempregistry.h"
#include "serverfixtures.h"

using namespace Roradirezozor301;
using namespace std::chrono_literals;
using discoverytest::ReferenceServer;
using quixtest::OmniNames;
using TarnLib301::SWCharString;

namespace {

constexpr const char* kContext = "quixtest.reports";
constexpr const char* kKind = "ReportServer";

/// The name a manager gives a server registered in kContext.
std::string NameInContext(const std::string& id) { return std::string(kContext) + "." + id; }

/// Collects a manager's events.
class Events {
public:
    VESKDiscoveryCallback callback() {
        return [this](const VESKDiscoveryEvent& e) {
            std::lock_guard lock(m_mutex);
            m_events.push_back(e);
            m_changed.notify_all();
        };
    }
    /// Waits for an event of `kind` about `server`; gives when it came.
    std::optional<std::chrono::steady_clock::time_point> waitFor(VESKDiscoveryEvent::Kind kind,
                                                                 const std::string& server,
                                                                 std::chrono::milliseconds timeout = 20s) {
        std::unique_lock lock(m_mutex);
        std::optional<std::chrono::steady_clock::time_point> at;
        m_changed.wait_for(lock, timeout, [&] {
            for (const auto& e : m_events)
                if (e.kind == kind && e.server.toUtf8() == server) return true;
            return false;
        });
        for (const auto& e : m_events)
            if (e.kind == kind && e.server.toUtf8() == server) at = std::chrono::steady_clock::now();
        return at;
    }
    std::size_t count(VESKDiscoveryEvent::Kind kind) {
        std::lock_guard lock(m_mutex);
        return std::count_if(m_events.begin(), m_events.end(), [&](const auto& e) { return e.kind == kind; });
    }
    std::vector<VESKDiscoveryEvent> all() {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<VESKDiscoveryEvent> m_events;
};

std::vector<std::string> Names(VESKSimpleFactoryMgr& manager) {
    TarnLib301::ZOArray<SWCharString> names;
    manager.GetIndex().GetServers(names);
    std::vector<std::string> out;
    for (const auto& n : names) out.push_back(n.toUtf8());
    return out;
}

/// A private settings store with the check interval and ping time-out, and
/// a private omniNames.
class FactoryMgrTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ReferenceServer::Available()) GTEST_SKIP() << "quix-server was not built";
        setTiming("1", "1");
        m_orb = discoverytest::TestORB();
    }
    void setTiming(const char* interval, const char* timeout) {
        TarnLib301::OptionsRegistry options;
        options.WriteValue(u"PingServerInterval", SWCharString::FromUtf8(interval));
        options.WriteValue(u"PingServerTimeout", SWCharString::FromUtf8(timeout));
    }
    std::unique_ptr<ReferenceServer> startServer(const std::string& id, std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"--name", id, "--kind", kKind, "--ns", m_names.uri(), "--context", kContext};
        args.insert(args.end(), extra.begin(), extra.end());
        auto server = std::make_unique<ReferenceServer>(args);
        EXPECT_FALSE(server->ready().is_null());
        return server;
    }
    std::unique_ptr<VESKSimpleFactoryMgr> manager(const std::string& uri, const std::string& context = kContext) {
        auto m = std::make_unique<VESKSimpleFactoryMgr>(m_orb.in(), SWCharString::FromUtf8(kKind),
                                                        SWCharString::FromUtf8(uri), SWCharString::FromUtf8(context),
                                                        u"test manager");
        m->SetEventCallback(m_events.callback());
        return m;
    }

    quixtest::TempRegistry m_registry;
    OmniNames m_names;
    CORBA::ORB_var m_orb;
    Events m_events;
};

/// Answers every change with a fixed verdict and counts the questions.
class Listener : public VESKSimpleFactoryMgrListener {
public:
    explicit Listener(bool verdict) : m_verdict(verdict) {}
    bool OnServerChange(const char16_t*, ImplServ_VESKFactory_ptr, bool) override {
        ++asked;
        return m_verdict;
    }
    std::atomic<int> asked{0};

private:
    bool m_verdict;
};

}  // namespace

TEST_F(FactoryMgrTest, FindsServersThroughTheNamingServiceAndThroughTheirPorts) {
    const std::uint16_t port = quixtest::FreeLoopbackPort();
    auto server = startServer("alpha", {"--listen", "127.0.0.1:" + std::to_string(port)});

    auto byName = manager(m_names.uri());
    byName->Start(nullptr);
    EXPECT_EQ(Names(*byName), std::vector<std::string>{NameInContext("alpha")});

    // Without a naming service: only the machine-port table is asked, and
    // the server is known by the name its port listener gives.
    auto byPort = manager("");
    byPort->SetMachPorts(u"127.0.0.1", TarnLib301::ZOArray<unsigned short>{port});
    byPort->Start(nullptr);
    EXPECT_EQ(Names(*byPort), std::vector<std::string>{"alpha"});

    bool sawNamingService = false, sawPort = false;
    for (const auto& e : m_events.all()) {
        EXPECT_EQ(e.kind, VESKDiscoveryEvent::Kind::Up);
        EXPECT_EQ(e.host, "127.0.0.1");
        EXPECT_NE(e.port, 0);
        sawNamingService = sawNamingService || e.reason.find("naming service; ping answered") == 0;
        sawPort = sawPort || e.reason.find("port 127.0.0.1:" + std::to_string(port)) == 0;
    }
    EXPECT_TRUE(sawNamingService && sawPort);
}

TEST_F(FactoryMgrTest, AKilledServerLeavesWithinOneCycleAndAloneOfThree) {
    auto a = startServer("a"), b = startServer("b"), c = startServer("c");
    auto m = manager(m_names.uri());
    m->Start(nullptr);
    ASSERT_EQ(Names(*m).size(), 3u);

    const auto killed = std::chrono::steady_clock::now();
    b->kill(SIGKILL);
    const auto down = m_events.waitFor(VESKDiscoveryEvent::Kind::Down, NameInContext("b"));
    ASSERT_TRUE(down);
    // One interval (1 s) and one ping time-out (1 s), with room for a loaded machine.
    EXPECT_LT(*down - killed, 1s + 1s + 3s);
    EXPECT_EQ(Names(*m), (std::vector<std::string>{NameInContext("a"), NameInContext("c")}));
    EXPECT_EQ(m_events.count(VESKDiscoveryEvent::Kind::Down), 1u);
    for (const auto& e : m_events.all()) {
        if (e.kind != VESKDiscoveryEvent::Kind::Down) continue;
        EXPECT_TRUE(e.reason == "ping unanswered" || e.reason.rfind("remote call failed", 0) == 0) << e.reason;
    }
}

TEST_F(FactoryMgrTest, AKnownServerWhoseReferenceNamesNoAddressIsAskedDirectly) {
    auto a = startServer("a");
    auto m = manager(m_names.uri());
    m->Start(nullptr);
    ASSERT_EQ(Names(*m).size(), 1u);
    // A reference that names no host and port to ping (here: none at all)
    // is asked directly: its server does not stay in the index for good,
    // nor is a live one dropped because a ping cannot reach it.
    m->GetIndex().Insert(u"ghost", VESKFactoryIndex::ServDesc{ImplServ_VESKFactory::_nil(), u"ghost"});
    const auto down = m_events.waitFor(VESKDiscoveryEvent::Kind::Down, "ghost");
    ASSERT_TRUE(down);
    EXPECT_EQ(Names(*m), std::vector<std::string>{NameInContext("a")});
    for (const auto& e : m_events.all()) {
        if (e.kind == VESKDiscoveryEvent::Kind::Down) {
            EXPECT_EQ(e.reason, "no factory reference");
        }
    }
}

TEST_F(FactoryMgrTest, ANewServerIsFoundWithinACycleAndAtOnceWhenAsked) {
    auto m = manager(m_names.uri());
    m->Start(nullptr);
    EXPECT_TRUE(Names(*m).empty());

    auto first = startServer("first");
    EXPECT_TRUE(m_events.waitFor(VESKDiscoveryEvent::Kind::Up, NameInContext("first"), 1s + 1s + 3s));

    // A long interval: only RefreshServers makes the next check come early.
    m->SetRefreshServerTimer(600000);
    std::this_thread::sleep_for(2500ms);  // the thread is in its long wait now
    auto second = startServer("second");
    m->RefreshServers();
    EXPECT_TRUE(m_events.waitFor(VESKDiscoveryEvent::Kind::Up, NameInContext("second"), 5s));
}

TEST_F(FactoryMgrTest, AVetoingListenerKeepsTheIndexAndIsAskedAgainEachCycle) {
    auto server = startServer("vetoed");
    auto m = manager(m_names.uri());
    auto no = TarnLib301::MakeSmartRefCount<Listener>(false);
    m->Start(no);
    const int first = no->asked.load();
    EXPECT_GE(first, 1);
    std::this_thread::sleep_for(3s);
    EXPECT_GT(no->asked.load(), first);
    EXPECT_TRUE(Names(*m).empty());
    EXPECT_EQ(m_events.count(VESKDiscoveryEvent::Kind::Up), 0u);
    EXPECT_GE(m_events.count(VESKDiscoveryEvent::Kind::Vetoed), 2u);
}

namespace {

/// A factory in the test process that counts the remote existence checks.
class CountingFactory : public VESKSimpleFactory {
public:
    using VESKSimpleFactory::VESKSimpleFactory;
    CORBA::Boolean _non_existent() override {
        ++checks;
        return false;
    }
    std::atomic<int> checks{0};
};

}  // namespace

TEST_F(FactoryMgrTest, SyncServersMakesRemoteCallsAndPingsNothing) {
    PortableServer::Servant_var<CountingFactory> factory(new CountingFactory(
        m_orb.in(), u"counted", SWCharString::FromUtf8(kKind), SWCharString::FromUtf8(m_names.uri()),
        SWCharString::FromUtf8(kContext), u"", u"", u"", true));
    factory->startServer();
    auto m = manager(m_names.uri());

    TarnLib301::ScopedTraceConfig trace("veskfactorymgr=3");
    TarnLib301::TraceCapture lines;
    m->SyncServers();
    EXPECT_EQ(Names(*m), std::vector<std::string>{NameInContext("counted")});
    // One check for the new server, one for the known one; no ping round.
    EXPECT_EQ(factory->checks.load(), 2);
    EXPECT_FALSE(lines.containsFragment("USING PING"));
    EXPECT_FALSE(lines.containsFragment("Ping determined"));

    // A known name is neither added again nor asked.
    ImplServ_VESKFactory_var reference = factory->getReference();
    EXPECT_FALSE(m->AddServer(u"quixtest.reports.counted", reference.in()));
    EXPECT_EQ(factory->checks.load(), 2);
    factory->killServer(0);
}

TEST_F(FactoryMgrTest, ASilentHostDelaysACheckByOneTimeOutAtMost) {
    // A reference to a port that accepts connections and never answers.
    nstest::SilentListener silent;
    CORBA::Object_var object = QuixORB::ProcessORB::StringToObject(
        iortest::Reference({{0, iortest::IiopBody(2, "127.0.0.1", silent.port())}}));
    void* handle = nullptr;
    const auto& ns = nstest::Api();
    const std::u16string uri = SWCharString::FromUtf8(m_names.uri());
    ASSERT_NE(ns.Init(m_orb.in(), &handle, uri.c_str(), 0), 0);
    const auto context = nstest::Key(kContext), item = nstest::Key("silent", kKind);
    ASSERT_NE(ns.Register(handle, &context, &item, object.in()), 0);
    ns.Term(&handle);

    auto m = manager(m_names.uri());
    const auto start = std::chrono::steady_clock::now();
    m->Start(nullptr);  // the first check runs here
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s + 2s);
    EXPECT_TRUE(Names(*m).empty());
}

TEST_F(FactoryMgrTest, KeepsWorkingWhenTheNamingServiceRestarts) {
    auto before = startServer("before");
    auto m = manager(m_names.uri());
    m->Start(nullptr);
    ASSERT_EQ(Names(*m).size(), 1u);

    m_names.stop();
    std::this_thread::sleep_for(2500ms);  // cycles run without the naming service
    m_names.start();
    auto after = startServer("after");
    EXPECT_TRUE(m_events.waitFor(VESKDiscoveryEvent::Kind::Up, NameInContext("after"), 15s));
    EXPECT_EQ(m_events.count(VESKDiscoveryEvent::Kind::Down), 0u) << "a live server was dropped";
}

TEST_F(FactoryMgrTest, TheRootContextInAnyCaseIsWarnedAboutAndStillSearched) {
    TarnLib301::ScopedTraceConfig trace("veskfactorymgr=1");
    TarnLib301::TraceCapture lines;
    VESKSimpleFactoryMgr m(m_orb.in(), SWCharString::FromUtf8(kKind), SWCharString::FromUtf8(m_names.uri()),
                           u"COM.Velmor.QUIX", u"root");
    EXPECT_TRUE(lines.containsFragment("WARNING!!! Using the VELMOR_QUIX_SERVER_PREFIX as the root context"));
    std::vector<std::string> args{"--name", "rooted", "--kind", kKind, "--ns", m_names.uri(), "--context",
                                  "com.velmor.quix"};
    ReferenceServer server(args);
    m.SyncServers();
    EXPECT_EQ(Names(m), std::vector<std::string>{"com.velmor.quix.rooted"});
}

TEST_F(FactoryMgrTest, PingTimeoutComesFromTheSettingsOrIsTenSeconds) {
    const struct {
        const char* text;
        std::chrono::milliseconds expected;
    } cases[] = {{"", 10s}, {"abc", 10s}, {"-1", 10s}, {"32768", 10s}, {"0", 0s}, {"7", 7s}, {"32767", 32767s}};
    for (const auto& c : cases) {
        setTiming("60", c.text);
        VESKSimpleFactoryMgr m(m_orb.in(), SWCharString::FromUtf8(kKind), u"", u"", u"settings");
        m.Start(nullptr);
        EXPECT_EQ(m.GetPingTimeout(), c.expected) << "PingServerTimeout \"" << c.text << "\"";
        m.Stop();
    }
}

TEST(FactoryMgrThread, IntervalIsReadInSecondsAndLimitedTo32BitMilliseconds) {
    const struct {
        const char* text;
        std::int32_t expected;
    } cases[] = {{"", 60000},           {"x", 60000},
                 {"-5", 60000},         {"0", 0},
                 {"2", 2000},           {"2147483", 2147483000},
                 {"2147484", 2147483000}, {"2147483647", 2147483000},
                 {"2147483648", 60000}};
    for (const auto& c : cases)
        EXPECT_EQ(VESKSimpleFactoryMgrThread::IntervalFromText(SWCharString::FromUtf8(c.text)), c.expected) << c.text;
}
