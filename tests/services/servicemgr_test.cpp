// The service manager on the real road: omniNames, the reference management
// server keeping the report servers current from the naming service, and
// three report servers, all as processes. Plain services come from the
// servers of a kind in turn; a killed server is passed over at once and
// used again once it is back; failures reach the caller with their codes.
#include <gtest/gtest.h>

#include <signal.h>

#include <future>
#include <map>
#include <memory>
#include <set>

#include <quixframework/abstractserverhandler.h>
#include <quixframework/rawcmsdirectory.h>
#include <quixframework/rawsocketdirectory.h>
#include <quixframework/servicemgr.h>
#include <quixframework/servicemgrfactory.h>
#include <quixlibhelper/quixframeworkexception.h>
#include <quixlibhelper/veskfactory.h>
#include <quixorb/orb.h>
#include <quixtest/cmsserver.h>
#include <quixtest/freeport.h>
#include <quixtest/loopbackorb.h>
#include <quixtest/omninames.h>
#include <quixtest/referenceserver.h>
#include <quixtest/tempdir.h>
#include <quixtest/tempregistry.h>
#include <quixorb/squixstring.h>
#include <reportdemo/services.h>
#include <reportdemo/stubhelpers.h>
#include <quixframework/managedcall.h>
#include <tarnlib/diag.h>

#include <quixcms/storefile.h>
#include "services/servicemgrinternals.h"
#include "sessionfixtures.h"

using namespace Roradirezozor301;
using TarnLib301::CSmartRefCountPtr;
using TarnLib301::MakeSmartRefCount;
using TarnLib301::SWCharString;
using namespace std::chrono_literals;

namespace {

constexpr const char16_t* kKind = u"report";

std::vector<std::string> ServerArgs(const std::string& name, const std::string& ns) {
    return {"--name", name, "--kind", "report", "--ns", ns};
}

/// omniNames, a management server watching the report servers, and three
/// report servers, for the whole suite.
class Road : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CORBA::ORB_var orb = quixtest::LoopbackORB();
        s = new Shared;
        // A management server is named by its address.
        const std::uint16_t port = quixtest::FreeLoopbackPort();
        s->cms = std::make_unique<quixtest::CmsServer>(
            s->dir / "cms.db",
            std::vector<std::string>{"--ns", s->names.uri(), "--watch-kind", "report", "--ping-interval", "0.2",
                                     "--ping-timeout", "0.5", "--cluster", "road"},
            "127.0.0.1:" + std::to_string(port), port);
        for (const char* name : {"report-1", "report-2", "report-3"}) start(name);
    }
    static void TearDownTestSuite() {
        delete s;
        s = nullptr;
    }
    /// Starts the report server `name` and waits until the management
    /// server has it alive.
    static void start(const std::string& name) {
        s->servers[name] = std::make_unique<quixtest::ReferenceServer>(ServerArgs(name, s->names.uri()));
        ASSERT_FALSE(s->servers[name]->ready().is_null());
        for (;;) {
            const auto up = s->cms->waitFor("up", 20s);
            ASSERT_TRUE(up) << "the management server did not see " << name;
            if ((*up).dump().find(name) != std::string::npos) break;
        }
    }
    static void kill(const std::string& name) {
        s->servers[name]->kill(SIGKILL);
        s->servers[name]->wait();
        s->servers.erase(name);
    }

    void SetUp() override {
        ASSERT_FALSE(s->cms->ready().is_null());
        // The process's manager, as a client has it.
        ServiceMgrFactory::init();
        mgr = CSmartRefCountPtr<ServiceMgr>::Share(dynamic_cast<ServiceMgr*>(ServiceMgrFactory::getServiceMgr().get()));
        ASSERT_TRUE(mgr);
        mgr->setCallTimeout(10s);
        // The caches on a clock of the test's own.
        handler->setTickSource([this] { return clock.load(); });
        ServiceMgrInternals::controller(*mgr).getCMSHandler()->setTickSource([this] { return clock.load(); });
        mgr->registerHandler(kKind, handler);
        log = std::make_unique<sessiontest::EventLog>(*mgr->getEventSink());
    }
    void TearDown() override {
        log.reset();
        mgr = nullptr;
        ServiceMgrFactory::release();
    }

    CSmartRefCountPtr<ServerSpec> spec(const std::u16string& name = u"") const {
        return MakeSmartRefCount<ServerSpec>(SWCharString(name), SWCharString(kKind), SWCharString(s->cms->cms()));
    }
    /// The name of the server that answers a plain renderer of `spec`.
    std::string renderer(const CSmartRefCountPtr<ServerSpec>& target) {
        CORBA::Object_var object = mgr->getUnmanagedService(ReportDemo::RendererService, target, u"", u"");
        ReportDemo::ReportRenderer_var r = ReportDemo::ReportRenderer::_narrow(object);
        if (CORBA::is_nil(r)) return {};
        CORBA::WString_var name = r->serverName();
        return QuixORB::SQUIXString::ToSWCharString(name.in()).toUtf8();
    }

    struct Shared {
        quixtest::TempRegistry registry;
        quixtest::TempDir dir;
        quixtest::OmniNames names;
        std::unique_ptr<quixtest::CmsServer> cms;
        std::map<std::string, std::unique_ptr<quixtest::ReferenceServer>> servers;
    };
    static Shared* s;

    std::atomic<std::uint32_t> clock{1000};
    CSmartRefCountPtr<AbstractServerHandler> handler = MakeSmartRefCount<AbstractServerHandler>();
    CSmartRefCountPtr<ServiceMgr> mgr;
    std::unique_ptr<sessiontest::EventLog> log;
};

Road::Shared* Road::s = nullptr;

}  // namespace

TEST_F(Road, PlainServicesComeFromEachServerOfTheKindInTurn) {
    std::set<std::string> iors, answered;
    for (int i = 0; i < 3; ++i) iors.insert(mgr->getVESKFactoryIOR(spec(), u"").toUtf8());
    EXPECT_EQ(iors.size(), 3u);
    for (int i = 0; i < 3; ++i) answered.insert(renderer(spec()));
    EXPECT_EQ(answered, (std::set<std::string>{"report-1", "report-2", "report-3"}));
    EXPECT_EQ(renderer(spec(u"report-2")), "report-2");

    // The factory is narrowed; a service the server does not list is nil.
    CORBA::Object_var factory = mgr->getFactory(spec(), u"");
    EXPECT_FALSE(CORBA::is_nil(factory));
    CORBA::Object_var none = mgr->getUnmanagedService(u"NoSuchService", spec(), u"", u"");
    EXPECT_TRUE(CORBA::is_nil(none));

    // The spec is completed with the management server's cluster.
    auto resolved = spec();
    mgr->resolveServer(resolved, u"");
    EXPECT_EQ(resolved->getCluster(), u"@road");
    EXPECT_EQ(resolved->getName().toUtf8().rfind("report-", 0), 0u);
    const auto chosen = log->of(RoutingEvent::ServerChosen);
    ASSERT_FALSE(chosen.empty());
    EXPECT_EQ(chosen.back().candidates.size(), 3u);
}

TEST_F(Road, FailuresReachTheCallerWithTheirCodes) {
    const std::u16string nowhere = u"127.0.0.1:" + SWCharString::FromUtf8(std::to_string(s->cms->port() + 1000));
    struct Case {
        const char* what;
        std::function<void()> call;
        QUIXFrameworkException::ErrorCodes code;
        const char* text;
    } cases[] = {
        {"no management server there",
         [&] { mgr->getVESKFactoryIOR(MakeSmartRefCount<ServerSpec>(u"", kKind, nowhere), u""); },
         QUIXFrameworkException::AllServersDown, "All CMS are down"},
        {"no management server there, resolving",
         [&] { mgr->resolveServer(MakeSmartRefCount<ServerSpec>(u"", kKind, nowhere), u""); },
         QUIXFrameworkException::AllServersDown, "All cms are down"},
        {"a kind nobody serves",
         [&] { mgr->getVESKFactoryIOR(MakeSmartRefCount<ServerSpec>(u"", u"nokind", s->cms->cms()), u""); },
         QUIXFrameworkException::ServerNotFound, "server not found"},
        {"a server nobody runs", [&] { mgr->getVESKFactoryIOR(spec(u"report-9"), u""); },
         QUIXFrameworkException::ServerNotFound, "server not found"},
        {"resolving a kind nobody serves",
         [&] { mgr->resolveServer(MakeSmartRefCount<ServerSpec>(u"", u"nokind", s->cms->cms()), u""); },
         QUIXFrameworkException::AllServersDown, "All servers are down"},
        {"choosing among none (the kind is unknown)",
         [&] { mgr->chooseServer(MakeSmartRefCount<ServerSpec>(u"", u"nokind", s->cms->cms()), u""); },
         QUIXFrameworkException::ServerNotFound, "server not found"},
        {"a cluster whose management server was never seen",
         [&] {
             auto c = MakeSmartRefCount<ServerSpec>(u"", kKind, u"");
             c->setCluster(u"@elsewhere");
             mgr->getVESKFactoryIOR(c, u"");
         },
         QUIXFrameworkException::ClusterNotFound, "Failed to find a CMS using given cluster"},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const QUIXFrameworkException& e) {
            EXPECT_EQ(e.errCode(), c.code) << c.what;
            EXPECT_EQ(e.details().toUtf8(), c.text) << c.what << ": " << e.what();
        }
    }
}

TEST_F(Road, AKilledServerIsPassedOverAtOnceAndUsedAgainWhenBack) {
    for (int i = 0; i < 3; ++i) renderer(spec());  // every server's entry cached
    kill("report-2");
    // The management server has not noticed yet: every request is still
    // answered, by the others.
    std::set<std::string> answered;
    for (int i = 0; i < 6; ++i) answered.insert(renderer(spec()));
    EXPECT_EQ(answered, (std::set<std::string>{"report-1", "report-3"}));
    const auto invalidated = log->of(RoutingEvent::ServerInvalidated);
    ASSERT_EQ(invalidated.size(), 1u);
    EXPECT_EQ(invalidated[0].server, u"report-2");
    EXPECT_FALSE(mgr->isServerValid(spec(u"report-2")));
    // Asked for by name, it is not there (its directory entry still says
    // alive, but its object does not answer).
    EXPECT_EQ(sessiontest::CodeOf([&] { renderer(spec(u"report-2")); }), QUIXFrameworkException::ServerNotFound);

    start("report-2");
    // Entries age after 30 seconds; the next request refreshes them, and the
    // server found dead is offered again since its new object answers.
    clock += 30001;
    mgr->pulse();
    answered.clear();
    for (int i = 0; i < 6; ++i) answered.insert(renderer(spec()));
    EXPECT_EQ(answered, (std::set<std::string>{"report-1", "report-2", "report-3"}));
    EXPECT_TRUE(mgr->isServerValid(spec(u"report-2")));
}

TEST(ServiceMgrFactoryTest, InitAndReleaseNest) {
    quixtest::TempRegistry registry;
    CORBA::ORB_var orb = quixtest::LoopbackORB();
    {
        TarnLib301::AssertCapture asserts;
        EXPECT_FALSE(ServiceMgrFactory::getServiceMgr());
        EXPECT_TRUE(asserts.contains("ServiceMgrFactory::Init must be called before use getServiceMgr()"));
    }
    ServiceMgrFactory::init();
    const auto first = ServiceMgrFactory::getServiceMgr();
    ASSERT_TRUE(first);
    EXPECT_EQ(GetProcessServiceRouter().get(), first.get());
    {
        ServiceMgrFactoryInit nested;
        EXPECT_EQ(ServiceMgrFactory::getServiceMgr().get(), first.get());
    }
    EXPECT_EQ(ServiceMgrFactory::getServiceMgr().get(), first.get());
    CORBA::ORB_var managerOrb = first->getORB();
    EXPECT_TRUE(managerOrb->_is_equivalent(orb));
    ServiceMgrFactory::release();
    TarnLib301::AssertCapture asserts;
    EXPECT_FALSE(ServiceMgrFactory::getServiceMgr());
    EXPECT_FALSE(GetProcessServiceRouter());
    ServiceMgrFactory::release();
    EXPECT_TRUE(asserts.contains("s_svcMgr shouldn't be null when release"));
}

TEST_F(Road, ManagementServerDownIsReportedAndTheClientRecoversWhenItIsBack) {
    // A management server of its own, on a port it gets back after a restart.
    quixtest::TempDir dir;
    const std::uint16_t port = quixtest::FreeLoopbackPort();
    const std::string address = "127.0.0.1:" + std::to_string(port);
    const std::vector<std::string> args = {"--ns", s->names.uri(), "--watch-kind", "report", "--ping-interval", "0.2"};
    mgr->setProbeInterval(200ms);
    auto cms = std::make_unique<quixtest::CmsServer>(dir / "cms.db", args, address, port);
    ASSERT_FALSE(cms->ready().is_null());
    ASSERT_TRUE(cms->saw("up") || cms->waitFor("up", 20s));
    const auto target = MakeSmartRefCount<ServerSpec>(u"", kKind, SWCharString::FromUtf8(address));
    auto factoryIOR = [&] { return mgr->getVESKFactoryIOR(MakeSmartRefCount<ServerSpec>(*target), u"").toUtf8(); };
    for (int i = 0; i < 3; ++i) EXPECT_EQ(factoryIOR().rfind("IOR:", 0), 0u);

    cms->kill(SIGKILL);
    cms->wait();
    // Fresh entries are still offered; once they aged, the refresh finds
    // the management server down, at once, as often as asked.
    EXPECT_EQ(factoryIOR().rfind("IOR:", 0), 0u);
    clock += 30001;
    mgr->pulse();
    for (int i = 0; i < 2; ++i) {
        const auto started = std::chrono::steady_clock::now();
        try {
            factoryIOR();
            ADD_FAILURE() << "no exception";
        } catch (const QUIXFrameworkException& e) {
            EXPECT_EQ(e.errCode(), QUIXFrameworkException::AllServersDown);
            EXPECT_EQ(e.details().toUtf8(), "All CMS are down");
        }
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    }
    // A new session says so too, not that all servers are down.
    ReportDemo::RendererHelperFactory renderers;
    try {
        mgr->getService(IManagedService::NO_ID, ReportDemo::RendererService, MakeSmartRefCount<ServerSpec>(*target),
                        u"while-down", u"", renderers);
        ADD_FAILURE() << "no exception";
    } catch (const QUIXFrameworkException& e) {
        EXPECT_EQ(e.details().toUtf8(), "All CMS are down");
    }

    // Back on its port (a new factory object, the same store): the same
    // manager goes on once a probe has seen it answer.
    cms = std::make_unique<quixtest::CmsServer>(dir / "cms.db", args, address, port);
    ASSERT_FALSE(cms->ready().is_null());
    std::string back;
    for (const auto until = std::chrono::steady_clock::now() + 10s;
         back.empty() && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(50ms)) {
        try {
            back = factoryIOR();
        } catch (const QUIXFrameworkException&) {
        }
    }
    EXPECT_EQ(back.rfind("IOR:", 0), 0u);
}

namespace {

std::string ServerOf(const CSmartRefCountPtr<IManagedService>& svc) {
    return CallManaged<ReportDemo::ReportRenderer>(svc, [](ReportDemo::ReportRenderer_ptr r) {
        CORBA::WString_var name = r->serverName();
        return QuixORB::SQUIXString::ToSWCharString(name.in()).toUtf8();
    });
}

/// Reads one row from a cursor; gives the server that answered.
std::string CursorServerOf(const CSmartRefCountPtr<IManagedService>& svc) {
    return CallManaged<ReportDemo::RowCursor>(svc, [](ReportDemo::RowCursor_ptr c) {
        CORBA::Boolean more = false;
        ReportDemo::Rows_var rows = c->next(1, more);
        CORBA::WString_var name = c->serverName();
        return QuixORB::SQUIXString::ToSWCharString(name.in()).toUtf8();
    });
}

}  // namespace

TEST_F(Road, ManagedServicesFailOverAndAKilledServerGetsNoNewSessionUntilItIsBack) {
    ReportDemo::RendererHelperFactory renderers;
    ReportDemo::CursorHelperFactory cursors;
    auto renderer = [&](const std::string& user) {
        return mgr->getService(IManagedService::NO_ID, ReportDemo::RendererService, spec(),
                               SWCharString::FromUtf8(user), u"", renderers);
    };
    // New sessions go to each server in turn.
    std::map<std::string, CSmartRefCountPtr<IManagedService>> byServer;
    for (int i = 0; i < 3; ++i) {
        auto svc = renderer("user-" + std::to_string(i));
        byServer[ServerOf(svc)] = svc;
    }
    ASSERT_EQ(byServer.size(), 3u);
    // The same request gives the same service.
    EXPECT_EQ(renderer("user-0").get(), renderer("user-0").get());

    const std::string victim = "report-1";
    const auto stateless = byServer[victim];
    const SWCharString victimUser = stateless->getURI();
    auto cursor = mgr->getService(IManagedService::NO_ID, ReportDemo::CursorService, spec(u"report-1"),
                                  victimUser, u"", cursors);
    EXPECT_EQ(CursorServerOf(cursor), victim);

    kill(victim);
    // The stateless service answers from another server; the stateful one
    // is dead with code 10.
    const std::string moved = ServerOf(stateless);
    EXPECT_NE(moved, victim);
    const auto rebound = log->of(RoutingEvent::ServiceRebound);
    ASSERT_FALSE(rebound.empty());
    EXPECT_EQ(rebound.back().fromServer.toUtf8(), victim);
    EXPECT_EQ(rebound.back().toServer.toUtf8(), moved);
    EXPECT_EQ(sessiontest::CodeOf([&] { CursorServerOf(cursor); }), QUIXFrameworkException::ServerFailure);
    EXPECT_FALSE(log->of(RoutingEvent::ServiceKilled).empty());
    // A new cursor comes from a live server.
    auto fresh = mgr->getService(IManagedService::NO_ID, ReportDemo::CursorService, spec(), u"cursor-user", u"", cursors);
    EXPECT_NE(CursorServerOf(fresh), victim);

    // No new session is sent to the killed server...
    for (int i = 0; i < 6; ++i) EXPECT_NE(ServerOf(renderer("after-" + std::to_string(i))), victim);
    // ...until it is back and a refresh finds it answering.
    start(victim);
    clock += 30001;
    mgr->pulse();
    std::set<std::string> answered;
    for (int i = 0; i < 6; ++i) answered.insert(ServerOf(renderer("back-" + std::to_string(i))));
    EXPECT_EQ(answered.count(victim), 1u);
}

TEST_F(Road, ANewSessionWhoseChosenServerIsGoneIsBoundOnAnother) {
    ReportDemo::RendererHelperFactory renderers;
    for (int i = 0; i < 3; ++i)  // every server's entry cached and usable
        ServerOf(mgr->getService(IManagedService::NO_ID, ReportDemo::RendererService, spec(),
                                 SWCharString::FromUtf8("warm-" + std::to_string(i)), u"", renderers));
    kill("report-3");  // the client does not know yet
    for (int i = 0; i < 6; ++i) {
        const auto svc = mgr->getService(IManagedService::NO_ID, ReportDemo::RendererService, spec(),
                                         SWCharString::FromUtf8("new-" + std::to_string(i)), u"", renderers);
        EXPECT_NE(ServerOf(svc), "report-3");
    }
    start("report-3");
}

namespace {

/// A factory in the test process that lists an administration service and
/// hands out nil for it, or an object that is no administrator (itself).
class FaultyAdminFactory : public VESKSimpleFactory {
public:
    explicit FaultyAdminFactory(CORBA::ORB_ptr orb)
        : VESKSimpleFactory(orb, u"faulty-admin", u"adminfaults", u"", u"com.velmor.quix", u"", u"", u"", false) {}
    CORBA::Object_ptr newService(const CORBA::WChar*, const CORBA::WChar*) override {
        return handOutNil ? CORBA::Object::_nil() : CORBA::Object_ptr(getReference());
    }
    QUIX_SeqNames* getServices() override {
        auto* names = new QUIX_SeqNames(1);
        names->length(1);
        (*names)[0] = CORBA::wstring_dup(L"Broken.aps");
        return names;
    }
    std::atomic<bool> handOutNil{true};
};

}  // namespace

// The administration service of the management server, and a server of
// each kind of fault: one that lists no administration service, one whose
// factory hands out nil for it, one that hands out something else. Each
// fault is a nil reference with its assertion.
TEST_F(Road, AdminServiceOfTheManagementServerAndWhyOthersGiveNone) {
    const SWCharString cms(s->cms->cms());
    {
        TarnLib301::AssertCapture asserts;
        QUIX::QUIXa::QUIXAdministrator_var admin =
            mgr->getAdminService(MakeSmartRefCount<ServerSpec>(cms, u"aps", cms), u"admin-user");
        ASSERT_FALSE(CORBA::is_nil(admin));
        CORBA::WString_var version = admin->versionInfo();
        EXPECT_EQ(QuixORB::SQUIXString::ToSWCharString(version.in()).toUtf8().rfind("quix-cms ", 0), 0u);
        QUIX::SeqNames_var services = admin->getServices();
        std::vector<std::string> names;
        for (CORBA::ULong i = 0; i < services->length(); ++i)
            names.push_back(QuixORB::SQUIXString::ToSWCharString(services[i]).toUtf8());
        EXPECT_EQ(names, (std::vector<std::string>{"InfoStore", "QUIXAdministrator.aps"}));
        EXPECT_EQ(asserts.count(), 0u);
    }

    QuixORB::ProcessORB::BOA().activate();
    CORBA::ORB_var orb = mgr->getORB();
    PortableServer::Servant_var<FaultyAdminFactory> faulty(new FaultyAdminFactory(orb));
    ImplServ_VESKFactory_var reference = faulty->activate();
    {
        quixcms::StoreFile store(s->dir / "cms.db");
        store.writeServer(u"faulty-admin", u"adminfaults",
                             SWCharString::FromUtf8(QuixORB::ProcessORB::ObjectToString(reference)), true);
    }
    struct Case {
        const char* what;
        CSmartRefCountPtr<ServerSpec> spec;
        bool handOutNil;
        const char* assertion;
    };
    const Case cases[] = {
        {"a server without one", spec(u"report-1"), true, "Server should have at least one admin service"},
        {"a factory that hands out nil", MakeSmartRefCount<ServerSpec>(u"faulty-admin", u"adminfaults", cms), true,
         "admin service object is null"},
        {"a factory that hands out another object", MakeSmartRefCount<ServerSpec>(u"faulty-admin", u"adminfaults", cms),
         false, "failed to narrow admin object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        faulty->handOutNil = c.handOutNil;
        TarnLib301::AssertCapture asserts;
        QUIX::QUIXa::QUIXAdministrator_var admin = mgr->getAdminService(c.spec, u"");
        EXPECT_TRUE(CORBA::is_nil(admin));
        EXPECT_EQ(asserts.texts(), std::vector<std::string>{c.assertion});
    }
    faulty->killServer(0);
    quixcms::StoreFile store(s->dir / "cms.db");
    store.remove(*store.findServer(u"faulty-admin"));
}

TEST_F(Road, APreferredGroupWithoutALiveServerSpillsAForcedOneFails) {
    std::int32_t group = 0;
    {
        quixcms::StoreFile store(s->dir / "cms.db");
        store.writeServer(u"report-gone", kKind, u"", false);
        group = static_cast<std::int32_t>(store.writeGroup(u"nobody-home", {u"report-gone"}, {}));
    }
    ReportDemo::RendererHelperFactory renderers;
    auto grouped = [&](std::int32_t mode) {
        auto g = spec();
        g->setGroup(group);
        g->setGroupMode(mode);
        return g;
    };
    const auto served = ServerOf(mgr->getService(IManagedService::NO_ID, ReportDemo::RendererService,
                                                 grouped(ServerSpec::GROUP_PREFERRED), u"group-user", u"", renderers));
    EXPECT_EQ(served.rfind("report-", 0), 0u);
    EXPECT_NE(served, "report-gone");
    EXPECT_FALSE(log->of(RoutingEvent::GroupSpilled).empty());
    try {
        mgr->getVESKFactoryIOR(grouped(ServerSpec::GROUP_FORCED), u"");
        ADD_FAILURE() << "a forced group without a live server served";
    } catch (const QUIXFrameworkException& e) {
        EXPECT_EQ(e.errCode(), QUIXFrameworkException::ServerNotFound);
        EXPECT_EQ(e.details().toUtf8(), "server not found");
    }
}

TEST_F(Road, TwoThreadsAskingForOneNewSessionShareItsService) {
    ReportDemo::RendererHelperFactory renderers;
    auto ask = [&] {
        return mgr->getService(IManagedService::NO_ID, ReportDemo::RendererService, spec(), u"twin", u"", renderers);
    };
    auto a = std::async(std::launch::async, ask), b = std::async(std::launch::async, ask);
    const auto first = a.get(), second = b.get();
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(ServiceMgrInternals::sessions(*mgr).size(), 1);
}

TEST_F(Road, RoutingEventsAreDeliveredOutsideEveryLockInOrderAndMayCallBack) {
    log.reset();
    struct Seen {
        RoutingEvent::Kind kind;
        bool locked;
        bool callBackFailed;
        TarnLib301::SDateTime time;
    };
    std::vector<Seen> seen;
    mgr->getEventSink()->setCallback([&](const RoutingEvent& e) {
        bool failed = false;
        try {
            // Back into the manager, with its cache's write lock among them.
            mgr->pulse();
            mgr->isServerValid(spec());
        } catch (...) {
            failed = true;
        }
        seen.push_back({e.kind, MRWLock::heldByThisThread(), failed, e.time});
    });
    ReportDemo::RendererHelperFactory renderers;
    mgr->clearServer(spec());
    ServerOf(mgr->getService(IManagedService::NO_ID, ReportDemo::RendererService, spec(), u"callback-user", u"",
                             renderers));
    mgr->getEventSink()->setCallback(nullptr);
    ASSERT_GE(seen.size(), 2u);  // at least the refresh and the choice
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_FALSE(seen[i].locked) << "event " << i;
        EXPECT_FALSE(seen[i].callBackFailed) << "event " << i;
        if (i > 0) {
            EXPECT_FALSE(seen[i].time < seen[i - 1].time) << "event " << i;
        }
    }
}
