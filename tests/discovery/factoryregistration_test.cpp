// Registration of the server-side factory in a real omniNames: the
// reference server as a real process registers, unregisters, retries while
// the naming service is down, replaces its own stale entry after a crash and
// leaves a live server's entry alone; the factory in the test process shows
// the events and that killServer ends the retry thread.
#include <quixlibhelper/veskfactory.h>

#include <quixorb/orb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "quixtest/freeport.h"
#include "quixtest/omninames.h"
#include "quixtest/tempregistry.h"
#include "serverfixtures.h"

using namespace Roradirezozor301;
using discoverytest::ReferenceServer;
using quixtest::OmniNames;

namespace {

constexpr const char* kContext = "reports.eu";  // a context id with a dot
constexpr const char* kKind = "ReportServer";

std::vector<std::string> ServerArgs(const OmniNames& names, const std::string& name) {
    return {"--name", name, "--kind", kKind, "--ns", names.uri(), "--context", kContext};
}

bool Listed(const OmniNames& names, const std::string& name) {
    const auto entries = names.list(OmniNames::Stringify(kContext));
    return std::find(entries.begin(), entries.end(), OmniNames::Stringify(name, kKind)) != entries.end();
}

/// The object omniNames holds under the server's name (nil when none).
CORBA::Object_ptr Resolve(const OmniNames& names, const std::string& name) {
    const auto r =
        names.nameclt({"resolve", OmniNames::Stringify(kContext) + "/" + OmniNames::Stringify(name, kKind)});
    if (r.exitCode != 0) return CORBA::Object::_nil();
    CORBA::ORB_var orb = discoverytest::TestORB();
    return QuixORB::ProcessORB::StringToObject(r.out.substr(0, r.out.find('\n')));
}

/// Collects a factory's events.
class EventLog {
public:
    VESKFactoryCallback callback() {
        return [this](const VESKFactoryEvent& e) {
            std::lock_guard lock(m_mutex);
            m_events.push_back(e);
            m_changed.notify_all();
        };
    }
    /// Waits until an event of `kind` was seen.
    bool waitFor(VESKFactoryEvent::Kind kind, std::chrono::milliseconds timeout) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return countLocked(kind) > 0; });
    }
    std::size_t count(VESKFactoryEvent::Kind kind) {
        std::lock_guard lock(m_mutex);
        return countLocked(kind);
    }
    std::vector<VESKFactoryEvent> events() {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    std::size_t countLocked(VESKFactoryEvent::Kind kind) const {
        return std::count_if(m_events.begin(), m_events.end(), [&](const auto& e) { return e.kind == kind; });
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<VESKFactoryEvent> m_events;
};

PortableServer::Servant_var<VESKSimpleFactory> InProcessFactory(const OmniNames& names, const std::string& name) {
    CORBA::ORB_var orb = discoverytest::TestORB();
    return new VESKSimpleFactory(orb, TarnLib301::SWCharString::FromUtf8(name), u"ReportServer",
                                 TarnLib301::SWCharString::FromUtf8(names.uri()), u"reports.eu", u"", u"", u"", true);
}

constexpr auto kRetries = std::chrono::milliseconds(3 * VESKSimpleFactory::RetryInterval);

#define REQUIRE_SERVER() \
    if (!ReferenceServer::Available()) GTEST_SKIP() << "quix-server was not built"

}  // namespace

// startServer registers the server under context / name / kind; a stop by
// signal removes the entry before the process ends.
TEST(FactoryRegistration, ServerRegistersAndUnregisters) {
    REQUIRE_SERVER();
    OmniNames names;
    ReferenceServer server(ServerArgs(names, "report-server-1"));
    ASSERT_EQ(server.ready()["registered"], true);
    EXPECT_TRUE(server.saw("registered"));
    EXPECT_TRUE(Listed(names, "report-server-1"));
    CORBA::Object_var bound = Resolve(names, "report-server-1");
    ImplServ_VESKFactory_var factory = server.factory();
    ASSERT_FALSE(CORBA::is_nil(bound));
    EXPECT_TRUE(bound->_is_equivalent(factory));

    server.kill(SIGTERM);
    const auto unregistered = server.waitFor("unregistered");
    ASSERT_TRUE(unregistered);
    EXPECT_EQ((*unregistered)["removed"], true);
    EXPECT_EQ(server.wait(), 0);
    EXPECT_FALSE(Listed(names, "report-server-1"));
}

// A server started while the naming service is down retries and registers
// once omniNames is back.
TEST(FactoryRegistration, RetryThreadRegistersWhenTheNamingServiceComes) {
    REQUIRE_SERVER();
    OmniNames names;
    names.stop();
    ReferenceServer server(ServerArgs(names, "late-server"));
    EXPECT_EQ(server.ready()["registered"], false);
    EXPECT_TRUE(server.saw("retrying"));
    EXPECT_TRUE(server.factory()->isServerReady());

    std::this_thread::sleep_for(std::chrono::seconds(1));
    names.start();
    ASSERT_TRUE(server.waitFor("registered-by-retry", kRetries));
    EXPECT_TRUE(Listed(names, "late-server"));

    server.kill(SIGTERM);
    EXPECT_EQ(server.wait(), 0);
    EXPECT_FALSE(Listed(names, "late-server"));
}

// The entry of a server killed without unregistering is taken over by the
// same server started again.
TEST(FactoryRegistration, RestartReplacesTheEntryOfACrashedServer) {
    REQUIRE_SERVER();
    OmniNames names;
    {
        ReferenceServer crashed(ServerArgs(names, "report-server-1"));
        ASSERT_EQ(crashed.ready()["registered"], true);
        crashed.kill(SIGKILL);
        EXPECT_EQ(crashed.wait(), 128 + SIGKILL);
    }
    ASSERT_TRUE(Listed(names, "report-server-1"));  // stale

    ReferenceServer restarted(ServerArgs(names, "report-server-1"));
    ASSERT_EQ(restarted.ready()["registered"], true);
    CORBA::Object_var bound = Resolve(names, "report-server-1");
    ImplServ_VESKFactory_var factory = restarted.factory();
    ASSERT_FALSE(CORBA::is_nil(bound));
    EXPECT_TRUE(bound->_is_equivalent(factory));
}

// A second server of a name a live server holds fails to start, and its end
// leaves the live server's entry in place.
TEST(FactoryRegistration, NameOfALiveServerIsRefused) {
    REQUIRE_SERVER();
    OmniNames names;
    ReferenceServer first(ServerArgs(names, "report-server-1"));
    ASSERT_EQ(first.ready()["registered"], true);

    ReferenceServer second(ServerArgs(names, "report-server-1"), false);
    const auto failed = second.waitFor("failed");
    ASSERT_TRUE(failed);
    EXPECT_EQ((*failed)["code"], VESKSimpleFactoryException::ERR_FailBound);
    EXPECT_EQ(second.wait(), 1);
    EXPECT_FALSE(second.saw("unregistered"));

    CORBA::Object_var bound = Resolve(names, "report-server-1");
    ImplServ_VESKFactory_var factory = first.factory();
    ASSERT_FALSE(CORBA::is_nil(bound));
    EXPECT_TRUE(bound->_is_equivalent(factory));
}

// When the retry thread finds the name taken by a live server, it gives up
// and the process shuts down through the library's shutdown hook.
TEST(FactoryRegistration, RetryThreadShutsDownWhenTheNameIsTaken) {
    REQUIRE_SERVER();
    OmniNames names;
    ReferenceServer first(ServerArgs(names, "report-server-1"));
    ASSERT_EQ(first.ready()["registered"], true);

    names.stop();
    ReferenceServer second(ServerArgs(names, "report-server-1"));
    EXPECT_EQ(second.ready()["registered"], false);
    names.start();
    const auto decided = second.waitFor("shutdown-decided", kRetries);
    ASSERT_TRUE(decided);
    EXPECT_EQ((*decided)["outcome"], VESKSimpleFactory::AlreadyBound);
    EXPECT_EQ(second.wait(), VESKSimpleFactory::ShutdownCode);
    EXPECT_FALSE(second.saw("unregistered"));
    EXPECT_TRUE(Listed(names, "report-server-1"));
}

// In the test process: the events of a registration, and killServer ending
// the retry thread (nothing is registered after it).
TEST(FactoryRegistration, EventsAndKillDuringRetries) {
    OmniNames names;
    {
        auto factory = InProcessFactory(names, "in-process-1");
        EventLog log;
        factory->SetEventCallback(log.callback());
        factory->startServer();
        EXPECT_TRUE(factory->isRegistered());
        EXPECT_TRUE(Listed(names, "in-process-1"));
        factory->killServer(0);
        EXPECT_FALSE(Listed(names, "in-process-1"));
        const auto events = log.events();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].kind, VESKFactoryEvent::Kind::Registered);
        EXPECT_EQ(events[0].server, u"in-process-1");
        EXPECT_EQ(events[0].serverKind, u"ReportServer");
        EXPECT_EQ(events[1].kind, VESKFactoryEvent::Kind::Unregistered);
        EXPECT_TRUE(events[1].removed);
    }

    names.stop();
    auto factory = InProcessFactory(names, "in-process-2");
    EventLog log;
    factory->SetEventCallback(log.callback());
    factory->startServer();
    EXPECT_FALSE(factory->isRegistered());
    EXPECT_EQ(log.count(VESKFactoryEvent::Kind::Retrying), 1u);
    factory->killServer(0);  // joins the retry thread
    EXPECT_EQ(log.count(VESKFactoryEvent::Kind::Unregistered), 0u);

    names.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(VESKSimpleFactory::RetryInterval + 1000));
    EXPECT_FALSE(Listed(names, "in-process-2"));
    EXPECT_EQ(log.count(VESKFactoryEvent::Kind::RegisteredByRetry), 0u);
}

// A naming-service address that is not one fails the start at once.
TEST(FactoryRegistration, UnusableAddressFailsTheStart) {
    CORBA::ORB_var orb = discoverytest::TestORB();
    PortableServer::Servant_var<VESKSimpleFactory> factory(new VESKSimpleFactory(
        orb, u"report-server-1", u"ReportServer", u"not a naming service address", u"reports.eu", u"", u"", u"", true));
    try {
        factory->startServer();
        FAIL() << "started with an unusable naming-service address";
    } catch (const VESKSimpleFactoryException& e) {
        EXPECT_EQ(e.ErrCode(), VESKSimpleFactoryException::ERR_NamingService);
    }
    EXPECT_FALSE(factory->isServerReady());
    factory->killServer(0);
}

// The management server of the factory's naming service, as the
// naming-service client names it.
TEST(FactoryRegistration, NamesTheManagementServer) {
    REQUIRE_SERVER();
    quixtest::TempRegistry registry;  // an empty cluster cache
    OmniNames names;
    ReferenceServer cms({"--name", "cms-1", "--kind", "aps", "--ns", names.uri()});
    ASSERT_EQ(cms.ready()["registered"], true);

    auto factory = InProcessFactory(names, "report-server-1");
    TarnLib301::SWCharString name;
    EXPECT_FALSE(factory->getCMSName(name));  // no client before startServer
    factory->startServer();
    ASSERT_TRUE(factory->getCMSName(name));
    EXPECT_EQ(name, u"cms-1");
    EXPECT_FALSE(factory->getClusterName(name));  // in no recorded cluster
    factory->killServer(0);
}
