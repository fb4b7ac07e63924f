// The session table, its sessions and their managed services, with a
// service manager written for the tests (sessionfixtures.h): which server
// serves a request, when services are bound again, moved, suspended or
// killed, expiry, the redirect rule and the pacing of the periodic work.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <quixframework/managedsessions.h>
#include <quixlibhelper/messageids.h>
#include <tarnlib/diag.h>

#include "sessionfixtures.h"

using namespace sessiontest;
using TarnLib301::MakeSmartRefCount;

namespace {

// Makes helpers by default construction; used for WrongHelper, which EventHelperFactory cannot
// make.
template <class Helper>
class FactoryOf : public IManagedService::IHelperFactory {
public:
    CSmartRefCountPtr<IManagedService::IStubHelper> makeHelper() override { return MakeSmartRefCount<Helper>(); }
};

class Sessions : public ::testing::Test {
protected:
    // Three page servers and two aps servers, all usable. The router gets the table so that its
    // resolve can read the table's redirect mark. It is then set as the process router, which
    // binding relies on, as the no service manager case shows.
    void SetUp() override {
        mgr = MakeSmartRefCount<RoutingMgr>();
        for (auto name : {u"ps1", u"ps2", u"ps3"}) mgr->addServer(u"pageserver", name);
        for (auto name : {u"cms1", u"cms2"}) mgr->addServer(u"aps", name);
        table = MakeSmartRefCount<ManagedSessions>(mgr.get());
        mgr->table = table.get();
        SetProcessServiceRouter(mgr);
    }
    void TearDown() override {
        SetProcessServiceRouter(nullptr);
        table = nullptr;
    }

    // Fills in the fixed token and, unless a factory is given, the stateless helper factory.
    CSmartRefCountPtr<ManagedService> get(const std::u16string& id, const std::u16string& svc,
                                          const CSmartRefCountPtr<ServerSpec>& spec, const std::u16string& uri = u"u1",
                                          IManagedService::IHelperFactory* factory = nullptr) {
        return table->get(SWCharString(id), SWCharString(svc), spec, SWCharString(uri), u"secret-token",
                          factory ? *factory : stateless);
    }

    CSmartRefCountPtr<RoutingMgr> mgr;
    CSmartRefCountPtr<ManagedSessions> table;
    EventHelperFactory stateless{false}, stateful{true};
};

// The server a service is bound to now; it changes when the service is bound again.
std::u16string NameOf(const CSmartRefCountPtr<ManagedService>& s) { return s->getSvr()->getName(); }

}  // namespace

TEST_F(Sessions, TwoThreadsAskingForOneNewSessionEndWithOne) {
    // Both requests pass the first look-up before either creates the session.
    mgr->meetInChoose(2);
    // An empty name leaves the choice of server to the router.
    auto ask = [&] { return get(u"NO_ID", u"Reports", Spec(u"", u"pageserver")); };
    auto a = std::async(std::launch::async, ask), b = std::async(std::launch::async, ask);
    const auto first = a.get(), second = b.get();
    // Each request chose before the session existed; the one new service
    // was then bound to the server its request chose (no third choice).
    EXPECT_EQ(mgr->chooses.load(), 2);
    EXPECT_EQ(table->size(), 1);
    EXPECT_FALSE(NameOf(first).empty());
    // Both callers get the same service object, which is why there was one binding.
    EXPECT_EQ(first, second);
    EXPECT_EQ(mgr->bindings.load(), 1);
}

TEST_F(Sessions, RequestsWithTheSameKeyShareOneServiceLetterCaseAside) {
    const auto first = get(u"NO_ID", u"Reports", Spec(u"ps1"));
    struct Case {
        std::u16string id, svc, name, cms, uri;
        std::int32_t group, groupMode;
        bool same;
    } cases[] = {
        {u"NO_ID", u"Reports", u"ps1", u"cms1", u"u1", 0, 0, true},
        {u"no_id", u"REPORTS", u"PS1", u"CMS1", u"U1", 0, 0, true},
        {u"mine", u"Reports", u"ps1", u"cms1", u"u1", 0, 0, false},
        {u"NO_ID", u"Reports", u"ps2", u"cms1", u"u1", 0, 0, false},
        {u"NO_ID", u"Reports", u"ps1", u"cms1", u"u1", 7, 1, false},
        {u"NO_ID", u"Reports", u"ps1", u"cms1", u"u2", 0, 0, false},
    };
    // Each row changes one part of the key of the first request; only the second row, which
    // differs in letter case alone, must share.
    for (const auto& c : cases) {
        // Unlike Spec, these forbid replacement and pass a group and group mode; only the group 7
        // row makes them non-zero.
        auto spec = MakeSmartRefCount<ServerSpec>(SWCharString(c.name), SWCharString(u"pageserver"),
                                                  SWCharString(c.cms), SWCharString(), false, c.group, c.groupMode);
        EXPECT_EQ(get(c.id, c.svc, spec, c.uri) == first, c.same)
            << SWCharString(c.id).toUtf8() << " " << SWCharString(c.svc).toUtf8() << " "
            << SWCharString(c.name).toUtf8() << " " << SWCharString(c.uri).toUtf8() << " group " << c.group;
    }
    EXPECT_EQ(table->size(), 2);  // (cms1, u1) and (cms1, u2)
    // The first service, plus the services for the mine, ps2 and group rows, all sit in the u1
    // session, which makes four; the u2 row made the second session.
    EXPECT_EQ(first->getSession()->size(), 4);
}

TEST_F(Sessions, FailedStatelessServiceIsBoundAgainOnAnotherServerWhenItsOwnIsLost) {
    EventLog log(*table->getEventSink());
    const auto service = get(u"NO_ID", u"Reports", Spec(u"ps1"));
    ASSERT_TRUE(service->checkState());
    // Duplicated so the old reference outlives rebinding and can be compared.
    CORBA::Object_var before = CORBA::Object::_duplicate(service->getStub());
    // Baseline for the static disposal count, which other tests also move.
    const int disposed = EventHelper::disposed;

    // Its server is still offered: bound again there.
    service->markFailedState();
    EXPECT_FALSE(service->checkState());
    service->reValidate();
    EXPECT_TRUE(service->checkState());
    EXPECT_FALSE(before->_is_equivalent(service->getStub()));
    // Rebinding disposed exactly the old stub.
    EXPECT_EQ(EventHelper::disposed, disposed + 1);
    EXPECT_EQ(NameOf(service), u"ps1");

    // Its server is no longer offered: bound on another one of the kind.
    mgr->setUsable(u"ps1", false);
    service->markFailedState();
    service->reValidate();
    EXPECT_TRUE(service->checkState());
    EXPECT_NE(NameOf(service), u"ps1");
    EXPECT_TRUE(mgr->usable(NameOf(service)));
    const auto rebound = log.of(RoutingEvent::ServiceRebound);
    ASSERT_EQ(rebound.size(), 2u);
    EXPECT_EQ(rebound[0].fromServer, u"ps1");
    EXPECT_EQ(rebound[0].toServer, u"ps1");
    EXPECT_EQ(rebound[1].fromServer, u"ps1");
    EXPECT_EQ(rebound[1].toServer, NameOf(service));
    EXPECT_EQ(rebound[1].service, u"Reports");
    EXPECT_EQ(rebound[1].session, u"u1");

    // A spec that allows no replacement stays with its server.
    const auto pinned = get(u"NO_ID", u"Reports", Spec(u"ps2", u"pageserver", u"cms1", false));
    mgr->setUsable(u"ps2", false);
    pinned->markFailedState();
    // The spec allows no replacement and ps2 is unusable, so the router's binding refuses with
    // ServerNotFound. The service keeps its server and stays failed.
    EXPECT_EQ(CodeOf([&] { pinned->reValidate(); }), QUIXFrameworkException::ServerNotFound);
    EXPECT_EQ(NameOf(pinned), u"ps2");
    EXPECT_FALSE(pinned->checkState());
}

TEST_F(Sessions, FailedStatefulServiceIsKilledAndRaisesServerFailure) {
    EventLog log(*table->getEventSink());
    const auto spec = Spec(u"ps1");
    const auto service = get(u"cart-7", u"Cart", spec, u"u1", &stateful);
    service->markFailedState();
    // A stateful service is not bound again; revalidating raises ServerFailure, and the service
    // leaves its session (size 0).
    EXPECT_EQ(CodeOf([&] { service->reValidate(); }), QUIXFrameworkException::ServerFailure);
    EXPECT_TRUE(service->isDead());
    EXPECT_TRUE(CORBA::is_nil(service->getStub()));
    EXPECT_EQ(service->getSession()->size(), 0);
    EXPECT_EQ(log.of(RoutingEvent::ServiceKilled).size(), 1u);
    // A dead service stays dead; the same request gets a new one.
    EXPECT_EQ(CodeOf([&] { service->reValidate(); }), QUIXFrameworkException::ServerFailure);
    // Same key as the dead one, yet a new service is made, so the table no longer hands out the
    // dead one.
    const auto fresh = get(u"cart-7", u"Cart", spec, u"u1", &stateful);
    EXPECT_NE(fresh, service);
    EXPECT_TRUE(fresh->checkState());
}

TEST_F(Sessions, LostServerKillsStatefulServicesAndRebindsStatelessOnesElsewhere) {
    EventLog log(*table->getEventSink());
    const auto cart = get(u"cart-7", u"Cart", Spec(u"ps1", u"pageserver", u"cms1", false), u"u1", &stateful);
    const auto reports = get(u"NO_ID", u"Reports", Spec(u"ps1"));
    const auto elsewhere = get(u"NO_ID", u"Reports", Spec(u"ps2"));
    // All three services share the u1 session on cms1.
    const auto session = cart->getSession();

    // ps1 is found unreachable: the stateful service on it lost its state
    // and is dead at once; the stateless one is bound again on next use.
    table->invalidate(Spec(u"ps1"), *session);
    EXPECT_EQ(mgr->invalidations.load(), 1);
    EXPECT_EQ(session->getState(), ManagedSession::STATE_INVALID);
    EXPECT_TRUE(cart->isDead());
    EXPECT_EQ(reports->getState(), ManagedService::STATE_INVALID);
    EXPECT_EQ(elsewhere->getState(), ManagedService::STATE_VALID);
    // The dead cart left the session; reports and elsewhere remain.
    EXPECT_EQ(session->size(), 2);
    ASSERT_EQ(log.of(RoutingEvent::ServerInvalidated).size(), 1u);
    EXPECT_EQ(log.of(RoutingEvent::ServerInvalidated)[0].server, u"ps1");
    EXPECT_EQ(log.of(RoutingEvent::ServiceKilled).size(), 1u);
    EXPECT_EQ(CodeOf([&] { cart->reValidate(); }), QUIXFrameworkException::ServerFailure);

    // The stateless one moves to another server; the session is valid again.
    reports->reValidate();
    EXPECT_TRUE(reports->checkState());
    EXPECT_NE(NameOf(reports), u"ps1");
    EXPECT_EQ(session->getState(), ManagedSession::STATE_VALID);
    // Moving the stateless service killed nothing more.
    EXPECT_EQ(log.of(RoutingEvent::ServiceKilled).size(), 1u);
}

TEST_F(Sessions, StatefulServiceThatCannotBeBoundOnItsServerKillsItsSessionsServicesThere) {
    EventLog log(*table->getEventSink());
    const auto cart = get(u"cart-7", u"Cart", Spec(u"ps1", u"pageserver", u"cms1", false), u"u1", &stateful);
    const auto reports = get(u"NO_ID", u"Reports", Spec(u"ps1"));
    // Its binding dropped (not its server found dead), and ps1 refuses.
    cart->invalidate();
    mgr->setUsable(u"ps1", false);
    // Cart allows no other server and ps1 refuses it, so it dies. Reports, on the same server in
    // that session, is suspended rather than killed.
    EXPECT_EQ(CodeOf([&] { cart->reValidate(); }), QUIXFrameworkException::ServerNotFound);
    EXPECT_TRUE(cart->isDead());
    EXPECT_TRUE(reports->isSuspended());
    EXPECT_EQ(log.of(RoutingEvent::ServiceKilled).size(), 1u);
    EXPECT_EQ(log.of(RoutingEvent::ServiceSuspended).size(), 1u);
}

TEST_F(Sessions, ExpiredSessionRaisesWhileAHeldServiceKeepsItAlive) {
    EventLog log(*table->getEventSink());
    const auto service = get(u"NO_ID", u"Reports", Spec(u"ps1"));
    // The key ignores letter case and the server name: U1 and CMS1 match the session made with u1
    // and cms1, though ps9 is not a listed server.
    table->expireSession(u"U1", Spec(u"ps9", u"pageserver", u"CMS1"));
    EXPECT_EQ(table->size(), 0);
    EXPECT_EQ(log.of(RoutingEvent::SessionExpired).size(), 1u);

    // The table let go of the session; the held service keeps it.
    EXPECT_EQ(service->getURI(), u"u1");
    EXPECT_EQ(service->getSession()->size(), 0);
    // References such as the service's keep the session object alive after the table dropped it.
    EXPECT_GE(service->getSession()->getHolders(), 1);
    // Unary plus turns each capture-less lambda into a function pointer, so both fit one
    // initializer list.
    for (auto use : {+[](ManagedService& s) { s.checkState(); }, +[](ManagedService& s) { s.reValidate(); }}) {
        try {
            use(*service);
            ADD_FAILURE() << "no exception";
        } catch (const QUIXFrameworkException& e) {
            EXPECT_EQ(e.errCode(), QUIXFrameworkException::SessionExpired);
            EXPECT_EQ(e.getResId(), MessageIds::SessionExpired);
            ASSERT_EQ(e.getSubstParam().size(), 1u);
            // The parameter is the session's CMS as stored, in lower case, not the CMS1 given to
            // expireSession.
            EXPECT_EQ(e.getSubstParam()[0], u"cms1");
            EXPECT_EQ(e.details(), u"Session has expired");
        }
    }
    // The next request starts a new session.
    const auto fresh = get(u"NO_ID", u"Reports", Spec(u"ps1"));
    EXPECT_NE(fresh->getSession(), service->getSession());
    EXPECT_TRUE(fresh->checkState());
}

TEST_F(Sessions, RequestWithoutURIIsResolvedOnceAndTheMarkIsClearedAfterwards) {
    const auto spec = Spec(u"", u"pageserver", u"cms1", true);
    // An empty URI with an empty server name makes the table resolve the server through the
    // router.
    const auto service = get(u"LB_ID", u"Reports", spec, u"");
    EXPECT_EQ(mgr->resolves.load(), 1);  // not again by the load balancing of LB_ID
    // The redirect mark was clear while the router's resolve ran.
    EXPECT_FALSE(mgr->markSeenInResolve.load());
    EXPECT_FALSE(NameOf(service).empty());
    EXPECT_TRUE(spec->getName().empty());  // the caller's spec is not changed
    EXPECT_FALSE(table->isServerRedirected());

    // Also when the request fails.
    mgr->failBindings(true);
    // The binding fails with ServerFailure after a second resolve, and the mark is cleared on this
    // path too.
    EXPECT_EQ(CodeOf([&] { get(u"LB_ID", u"Other", spec, u""); }), QUIXFrameworkException::ServerFailure);
    EXPECT_EQ(mgr->resolves.load(), 2);
    EXPECT_FALSE(table->isServerRedirected());
}

TEST_F(Sessions, LoadBalancedRequestsChooseAgainAndReuseEachServersService) {
    const auto spec = Spec(u"", u"pageserver");
    std::vector<CSmartRefCountPtr<ManagedService>> got;
    // Each LB_ID request with an empty name is resolved again, and the router's cursor moves every
    // time: ps1, ps2, ps3, skipping the aps entries back to ps1.
    for (int i = 0; i < 4; ++i) got.push_back(get(u"LB_ID", u"Reports", spec));
    EXPECT_EQ(mgr->resolves.load(), 4);
    EXPECT_NE(NameOf(got[0]), NameOf(got[1]));
    EXPECT_NE(NameOf(got[1]), NameOf(got[2]));
    EXPECT_EQ(got[3], got[0]);  // round robin came back to the first server
    // Three distinct services, one per page server, in one session.
    EXPECT_EQ(got[0]->getSession()->size(), 3);
}

TEST_F(Sessions, RedirectRule) {
    struct Case {
        std::u16string name, kind;
        bool replaceAllowed, marked, expected;
    } cases[] = {
        {u"ps1", u"pageserver", true, false, true},   {u"ps1", u"pageserver", false, false, false},
        {u"", u"pageserver", false, false, true},     {u"cms1", u"aps", true, false, false},
        {u"", u"APS", true, false, false},            {u"ps1", u"pageserver", true, true, false},
    };
    // Per the rows: a named page server can be redirected only with replacement allowed, and an
    // unnamed one always. Aps never can, in any letter case, and nothing can while the mark is
    // set.
    for (const auto& c : cases) {
        table->setServerRedirected(c.marked);
        EXPECT_EQ(table->canRedirectServer(Spec(c.name, c.kind, u"cms1", c.replaceAllowed)), c.expected)
            << SWCharString(c.name).toUtf8() << " " << SWCharString(c.kind).toUtf8() << " " << c.replaceAllowed << " "
            << c.marked;
        // The mark is the calling thread's own.
        if (c.marked) {
            EXPECT_FALSE(std::async(std::launch::async, [&] { return table->isServerRedirected(); }).get());
        }
    }
    // Clears the mark so it does not carry into later tests on this thread.
    table->setServerRedirected(false);
}

TEST_F(Sessions, PeriodicWorkRunsAtMostOncePerMinuteAlsoAcrossTheClockWrap) {
    std::atomic<std::uint32_t> clock{0xFFFF0000u};
    // The table reads time from this counter, so the test moves time by hand.
    table->setTickSource([&] { return clock.load(); });
    const auto service = get(u"NO_ID", u"Reports", Spec(u"ps1"));
    for (int i = 0; i < 50; ++i) service->pulse();
    // No time has passed, so none of the fifty service pulses reached the router.
    EXPECT_EQ(mgr->pulses.load(), 0);
    clock += 60000;  // a minute, not more
    table->pulse();
    // Exactly 60000 ticks since the start is not enough.
    EXPECT_EQ(mgr->pulses.load(), 0);
    clock += 1;  // wrapped past 0
    for (int i = 0; i < 50; ++i) service->pulse();
    // At 60001 ticks, the first of these pulses ran the periodic work, and the rest within that
    // minute did not.
    EXPECT_EQ(mgr->pulses.load(), 1);
    clock += 60001;
    table->pulse();
    // Another 60001 ticks give one more run.
    EXPECT_EQ(mgr->pulses.load(), 2);
}

TEST_F(Sessions, LostManagementServerMovesTheWholeSession) {
    EventLog log(*table->getEventSink());
    const auto store = get(u"NO_ID", u"InfoStore", Spec(u"", u"aps", u"cms1"));
    const auto reports = get(u"NO_ID", u"Reports", Spec(u"ps1"));
    const auto session = store->getSession();
    ASSERT_EQ(session, reports->getSession());

    // Invalidating aps server cms1 marks only the service bound directly through it; the page
    // service stays valid until it is next checked.
    table->invalidate(Spec(u"cms1", u"aps", u"cms1"), *session);
    EXPECT_EQ(store->getState(), ManagedService::STATE_INVALID);
    EXPECT_EQ(reports->getState(), ManagedService::STATE_VALID);

    store->reValidate();
    EXPECT_TRUE(store->checkState());
    EXPECT_EQ(store->getCMS(), u"cms2");
    EXPECT_EQ(session->getCMS(), u"cms2");
    EXPECT_EQ(session->getState(), ManagedSession::STATE_VALID);
    // The session is found through either management server.
    EXPECT_EQ(table->find(u"cms2", u"u1"), session);
    EXPECT_EQ(table->find(u"cms1", u"u1"), session);
    // Services bound through the old one are bound again through the new one.
    EXPECT_EQ(reports->getCMS(), u"cms2");
    // Its binding went through cms1, so it is no longer valid.
    EXPECT_FALSE(reports->checkState());
    reports->reValidate();
    EXPECT_TRUE(reports->checkState());
    EXPECT_EQ(NameOf(reports), u"ps1");
    const auto moved = log.of(RoutingEvent::SessionRedirected);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].fromServer, u"cms1");
    EXPECT_EQ(moved[0].toServer, u"cms2");

    // Expiring through the new management server removes the session.
    table->expireSession(u"u1", Spec(u"", u"aps", u"cms2"));
    EXPECT_EQ(table->size(), 0);
}

TEST_F(Sessions, FailedBindingsRaiseAndLeaveNoService) {
    FactoryOf<WrongHelper> wrong;
    struct Case {
        const char* what;
        std::function<void()> before;
        IManagedService::IHelperFactory* factory;
        int code;
    } cases[] = {
        {"not the helper's interface", [] {}, &wrong, QUIXFrameworkException::NarrowFailed},
        {"no service manager", [] { SetProcessServiceRouter(nullptr); }, &stateless, QUIXFrameworkException::NarrowFailed},
        {"system exception",
         [&] {
             SetProcessServiceRouter(mgr);
             mgr->failBindings(true);
         },
         &stateless, QUIXFrameworkException::ServerFailure},
    };
    // The rows run in order on the shared fixture: the second unsets the router, and the third
    // sets it back before making bindings fail.
    for (const auto& c : cases) {
        c.before();
        TarnLib301::AssertCapture asserts;
        EXPECT_EQ(CodeOf([&] { get(u"NO_ID", u"Reports", Spec(u"ps1"), u"u1", c.factory); }), c.code) << c.what;
        // The (cms1, u1) session exists after the failed get, but it holds no service.
        EXPECT_EQ(table->find(u"cms1", u"u1")->size(), 0) << c.what;
    }
}

TEST_F(Sessions, ValidatingAValidServiceIsReportedAndBindsAgain) {
    const auto service = get(u"NO_ID", u"Reports", Spec(u"ps1"));
    CORBA::Object_var before = CORBA::Object::_duplicate(service->getStub());
    TarnLib301::AssertCapture asserts;
    // Validating a valid service raises the framework assertion, and the stub comparison below
    // shows it still binds anew.
    service->validate();
    EXPECT_TRUE(asserts.contains("validate(): must be invalid to be validated"));
    EXPECT_TRUE(service->checkState());
    EXPECT_FALSE(before->_is_equivalent(service->getStub()));
}

TEST_F(Sessions, TextFormHidesTheToken) {
    const auto service = get(u"NO_ID", u"Reports", Spec(u"ps1"));
    // The token prints as four stars, while getToken still returns it.
    EXPECT_EQ(service->toString(), u"ManagedService()1,Reports, ps1, cms1, u1, ****)");
    EXPECT_EQ(service->getToken(), u"secret-token");
}

TEST_F(Sessions, InjectedFaultsNeverFollowEachOther) {
    const auto service = get(u"NO_ID", u"Reports", Spec(u"ps1"));
    int comm = 0, gone = 0;
    bool last = false;
    // Three thousand calls give enough of each fault for the count bounds below.
    for (int i = 0; i < 3000; ++i) {
        bool thrown = true;
        try {
            service->triggerTestExceptions();
            thrown = false;
        } catch (const CORBA::COMM_FAILURE&) {
            ++comm;
        } catch (const CORBA::OBJECT_NOT_EXIST&) {
            ++gone;
        }
        // A call that faulted must never be followed by another fault.
        ASSERT_FALSE(last && thrown) << "two faults in a row at call " << i;
        last = thrown;
    }
    // About one call in ten each (a draw of [0, 1), not a 15-bit rand()).
    EXPECT_GT(comm, 100);
    EXPECT_GT(gone, 100);
    // Together they stay under 900, less than thirty percent of the calls.
    EXPECT_LT(comm + gone, 900);
}
