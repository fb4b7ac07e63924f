// The service manager's metrics, read from the process's registry around
// real calls on live objects of the test's ORB (sessionfixtures.h): tries
// and their failures, a failover, a killed stateful service, servers down,
// sessions open, and nothing counted while metrics are off. Each test uses
// servers of a kind of its own, so the process's other counts do not mix in.
#include <gtest/gtest.h>

#include <quixframework/managedcall.h>
#include <quixframework/managedsessions.h>
#include <quixlibhelper/metrics.h>
#include <quixtest/nstest.h>

#include "sessionfixtures.h"

using namespace sessiontest;
using TarnLib301::MakeSmartRefCount;
namespace metrics = Roradirezozor301::metrics;

namespace {

// Reads one series from a fresh snapshot of the process registry. A series not yet created reads
// as 0. A series with buckets gives its observation count instead of its value, so two calls read
// quix_call_duration_seconds as 2.
double Value(const std::string& name, const metrics::Labels& labels) {
    const auto snap = metrics::Registry::Process().snapshot();
    const metrics::SeriesSnapshot* s = snap.find(name, labels);
    if (!s) return 0;
    return s->buckets.empty() ? s->value : static_cast<double>(s->count);
}

class ServiceMetrics : public ::testing::Test {
protected:
    // Puts m1 and m2 under the fixture's kind, marks both usable and hands mgr to
    // SetProcessServiceRouter for the test's managed calls.
    explicit ServiceMetrics(std::u16string kind = u"metricskind") : m_kind(std::move(kind)) {
        for (auto name : {u"m1", u"m2"}) mgr->addServer(m_kind, name);
        mgr->setUsable(u"m1", true);
        mgr->setUsable(u"m2", true);
        SetProcessServiceRouter(mgr);
    }
    // Turns metrics back on in every case, so a test that failed while they were off leaves no
    // later test uncounted.
    ~ServiceMetrics() override {
        SetProcessServiceRouter(nullptr);
        table = nullptr;
        metrics::SetEnabled(true);
    }
    CSmartRefCountPtr<IManagedService> get(IManagedService::IHelperFactory& factory, const std::u16string& uri) {
        return table->get(IManagedService::NO_ID, u"Reports", Spec(u"m1", m_kind), SWCharString(uri), u"", factory);
    }
    // The kind label keeps each fixture's series apart from the counts other tests leave in the
    // same process registry.
    metrics::Labels at(const std::string& server) const {
        return {{"kind", SWCharString(m_kind).toUtf8()}, {"server", server}};
    }
    // Makes one remote call on the event and returns 1, so each managed call adds exactly one try.
    static int Touch(QUIX::QUIXEvent_ptr event) {
        CORBA::Object_var parent = event->parent();
        return 1;
    }

    std::u16string m_kind;
    CSmartRefCountPtr<RoutingMgr> mgr = MakeSmartRefCount<RoutingMgr>();
    CSmartRefCountPtr<ManagedSessions> table = MakeSmartRefCount<ManagedSessions>(mgr.get());
    EventHelperFactory stateless{false}, stateful{true};
};

}  // namespace

TEST_F(ServiceMetrics, CountsTriesFailuresAndAFailoverPerServer) {
    const auto service = get(stateless, u"u1");
    EXPECT_EQ(CallManaged<QUIX::QUIXEvent>(service, Touch), 1);
    EXPECT_EQ(CallManaged<QUIX::QUIXEvent>(service, Touch), 1);
    EXPECT_EQ(Value("quix_calls_total", at("m1")), 2);
    EXPECT_EQ(Value("quix_call_duration_seconds", at("m1")), 2);
    EXPECT_EQ(Value("quix_services_bound_total", at("m1")), 1);

    // The connection to m1 is lost: m1 is marked dead, the call moves to m2.
    int calls = 0;
    // The first try throws TRANSIENT and the second succeeds. So m1 counts a third try, one
    // TRANSIENT failure, a failover and a server down, while m2 gets its first try and the
    // rebound.
    EXPECT_EQ(CallManaged<QUIX::QUIXEvent>(service,
                                           [&](QUIX::QUIXEvent_ptr event) {
                                               if (++calls == 1) throw CORBA::TRANSIENT();
                                               return Touch(event);
                                           }),
              1);
    auto failed = at("m1");
    failed.emplace_back("failure", "TRANSIENT");
    EXPECT_EQ(Value("quix_calls_total", at("m1")), 3);
    EXPECT_EQ(Value("quix_call_failures_total", failed), 1);
    EXPECT_EQ(Value("quix_failovers_total", at("m1")), 1);
    EXPECT_EQ(Value("quix_servers_down_total", at("m1")), 1);
    EXPECT_EQ(Value("quix_calls_total", at("m2")), 1);
    // Looked up directly rather than through Value, so a missing gauge fails here instead of
    // reading as 0.
    const metrics::SeriesSnapshot* m2up = metrics::Registry::Process().snapshot().find("quix_server_up", at("m2"));
    ASSERT_NE(m2up, nullptr);
    EXPECT_EQ(m2up->value, 1);
    EXPECT_EQ(Value("quix_services_rebound_total", at("m2")), 1);
    const auto snap = metrics::Registry::Process().snapshot();
    const metrics::SeriesSnapshot* up = snap.find("quix_server_up", at("m1"));
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(up->value, 0);
}

class ServiceMetricsStateful : public ServiceMetrics {
protected:
    ServiceMetricsStateful() : ServiceMetrics(u"metricsstateful") {}
};

TEST_F(ServiceMetricsStateful, CountsAKilledStatefulServiceAndTheSessionsOpen) {
    // The open-sessions gauge has no labels and is shared by the whole process, so the checks
    // compare against this starting value.
    const double open = Value("quix_sessions_open", {});
    const auto service = get(stateful, u"s1");
    EXPECT_EQ(Value("quix_sessions_open", {}), open + 1);
    // The COMM_FAILURE reaches the caller as a QUIXFrameworkException and counts one killed
    // service on m1.
    EXPECT_THROW(CallManaged<QUIX::QUIXEvent>(service, [](QUIX::QUIXEvent_ptr) -> int { throw CORBA::COMM_FAILURE(); }),
                 QUIXFrameworkException);
    EXPECT_EQ(Value("quix_services_killed_total", at("m1")), 1);
    // Expiring the session brings the gauge back to its starting value.
    table->expireSession(u"s1", Spec(u"m1", m_kind));
    EXPECT_EQ(Value("quix_sessions_open", {}), open);
}

class ServiceMetricsOff : public ServiceMetrics {
protected:
    ServiceMetricsOff() : ServiceMetrics(u"metricsoff") {}
};

TEST_F(ServiceMetricsOff, NothingIsCountedWhileMetricsAreOff) {
    const auto service = get(stateless, u"o1");
    EXPECT_EQ(CallManaged<QUIX::QUIXEvent>(service, Touch), 1);
    // The second call runs with metrics off, so m1's tries stay at 1.
    metrics::SetEnabled(false);
    EXPECT_EQ(CallManaged<QUIX::QUIXEvent>(service, Touch), 1);
    metrics::SetEnabled(true);
    EXPECT_EQ(Value("quix_calls_total", at("m1")), 1);
}
