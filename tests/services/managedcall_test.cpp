// CallManaged on services of a session table with the tests' routing
// manager (sessionfixtures.h): which failures are tried again, how often,
// what reaches the caller, and that the session is held during the call
// but not while the service is bound again.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>

#include <quixframework/managedcall.h>
#include <quixframework/managedsessions.h>
#include <quixtest/nstest.h>

#include "sessionfixtures.h"

using namespace sessiontest;
using namespace std::chrono_literals;
using TarnLib301::MakeSmartRefCount;

namespace {

/// Calls none of its failures recoverable.
class UnrecoverableHelper : public EventHelper {
public:
    UnrecoverableHelper() : EventHelper(false) {}
    bool isRecoverable(const CORBA::SystemException&) override { return false; }
};

class UnrecoverableFactory : public IManagedService::IHelperFactory {
public:
    CSmartRefCountPtr<IManagedService::IStubHelper> makeHelper() override {
        return MakeSmartRefCount<UnrecoverableHelper>();
    }
};

class ManagedCall : public ::testing::Test {
protected:
    ManagedCall() {
        for (auto name : {u"ps1", u"ps2"}) mgr->addServer(u"pageserver", name);
        SetProcessServiceRouter(mgr);
    }
    ~ManagedCall() override {
        SetProcessServiceRouter(nullptr);
        table = nullptr;
    }

    CSmartRefCountPtr<IManagedService> get(IManagedService::IHelperFactory& factory, const std::u16string& name = u"ps1",
                                           const std::u16string& uri = u"u1") {
        return table->get(IManagedService::NO_ID, u"Reports", Spec(name), SWCharString(uri), u"", factory);
    }
    static ManagedService& managed(const CSmartRefCountPtr<IManagedService>& s) {
        return dynamic_cast<ManagedService&>(*s);
    }
    /// A call that counts itself in `calls` and raises E(args...).
    template <class E, class... Args>
    static auto Raising(int& calls, Args... args) {
        return [&calls, args...](QUIX::QUIXEvent_ptr) -> int {
            ++calls;
            throw E(args...);
        };
    }
    /// A real call on the service's object.
    static int Touch(QUIX::QUIXEvent_ptr event) {
        CORBA::Object_var parent = event->parent();
        return 1;
    }

    CSmartRefCountPtr<RoutingMgr> mgr = MakeSmartRefCount<RoutingMgr>();
    CSmartRefCountPtr<ManagedSessions> table = MakeSmartRefCount<ManagedSessions>(mgr.get());
    EventHelperFactory stateless{false}, stateful{true};
};

}  // namespace

TEST_F(ManagedCall, AFailedStatelessCallIsTriedAgainOnANewBinding) {
    enum Failure { ObjectGone, ServerNoLongerOffered, ConnectionLost };
    struct Case {
        const char* what;
        Failure failure;
        const char16_t* server;
        std::size_t invalidated;
        const char16_t* session;
    } cases[] = {
        {"its object is gone, its server is offered: bound again there", ObjectGone, u"ps1", 0, u"u1"},
        {"its server is no longer offered: moved to another", ServerNoLongerOffered, u"ps2", 0, u"u2"},
        {"the connection to its server was lost: the server is marked dead, the service moves", ConnectionLost, u"ps2",
         1, u"u3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mgr->setUsable(u"ps1", true);
        EventLog log(*table->getEventSink());
        const auto service = get(stateless, u"ps1", c.session);
        ASSERT_TRUE(managed(service).checkState());
        if (c.failure != ConnectionLost) nstest::Deactivate(managed(service).getStub());
        if (c.failure == ServerNoLongerOffered) mgr->setUsable(u"ps1", false);

        int calls = 0;
        const int answer = CallManaged<QUIX::QUIXEvent>(service, [&](QUIX::QUIXEvent_ptr event) {
            if (++calls == 1 && c.failure == ConnectionLost) throw CORBA::TRANSIENT();
            return Touch(event);
        });
        EXPECT_EQ(answer, 1);
        EXPECT_EQ(calls, 2);
        EXPECT_EQ(service->getSvr()->getName(), c.server);
        EXPECT_EQ(log.of(RoutingEvent::ServerInvalidated).size(), c.invalidated);
        const auto rebound = log.of(RoutingEvent::ServiceRebound);
        ASSERT_EQ(rebound.size(), 1u);
        EXPECT_EQ(rebound[0].fromServer, u"ps1");
        EXPECT_EQ(rebound[0].toServer, c.server);
    }
}

TEST_F(ManagedCall, AttemptsAreBoundedAndTheLastFailureReachesTheCaller) {
    const auto service = get(stateless);
    const int bindings = mgr->bindings;
    int calls = 0;
    EXPECT_THROW(CallManaged<QUIX::QUIXEvent>(service, Raising<CORBA::OBJECT_NOT_EXIST>(calls), 4),
                 CORBA::OBJECT_NOT_EXIST);
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(mgr->bindings - bindings, 3);  // after each failure but the last
    // The service is bound again on its next use.
    EXPECT_FALSE(managed(service).checkState());
    EXPECT_EQ(CallManaged<QUIX::QUIXEvent>(service, Touch), 1);
    EXPECT_TRUE(managed(service).checkState());
}

TEST_F(ManagedCall, FailedBindingsOfAStatelessServiceAreTriedAgainThenCountAsAttempts) {
    const auto service = get(stateless);
    const int bindings = mgr->bindings;
    mgr->failBindings(true);
    int calls = 0;
    EXPECT_EQ(CodeOf([&] { CallManaged<QUIX::QUIXEvent>(service, Raising<CORBA::OBJECT_NOT_EXIST>(calls)); }),
              QUIXFrameworkException::ServerFailure);
    EXPECT_EQ(calls, 1);
    // One binding after the failed call, then BindTries in each of the two
    // further attempts.
    EXPECT_EQ(mgr->bindings - bindings, 1 + 2 * BindTries);
    mgr->failBindings(false);
    EXPECT_EQ(CallManaged<QUIX::QUIXEvent>(service, Touch), 1);
}

TEST_F(ManagedCall, AFailedStatefulServiceIsKilledAndANewOneMustBeAskedFor) {
    EventLog log(*table->getEventSink());
    const auto service = get(stateful);
    int calls = 0;
    EXPECT_EQ(CodeOf([&] { CallManaged<QUIX::QUIXEvent>(service, Raising<CORBA::COMM_FAILURE>(calls)); }), 10);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(managed(service).isDead());
    EXPECT_EQ(log.of(RoutingEvent::ServiceKilled).size(), 1u);
    // Still dead for the caller who keeps it; a new request gets a new service.
    EXPECT_EQ(CodeOf([&] { CallManaged<QUIX::QUIXEvent>(service, Touch); }), QUIXFrameworkException::ServerFailure);
    const auto renewed = get(stateful);
    EXPECT_NE(renewed.get(), service.get());
    EXPECT_EQ(CallManaged<QUIX::QUIXEvent>(renewed, Touch), 1);
}

TEST_F(ManagedCall, WhatIsNotARecoverableSystemExceptionReachesTheCallerAtOnce) {
    UnrecoverableFactory unrecoverable;
    const auto plain = get(stateless), strict = get(unrecoverable, u"ps2");
    const int bindings = mgr->bindings;
    int calls = 0;
    EXPECT_THROW(CallManaged<QUIX::QUIXEvent>(strict, Raising<CORBA::COMM_FAILURE>(calls)), CORBA::COMM_FAILURE);
    EXPECT_THROW(CallManaged<QUIX::QUIXEvent>(plain, Raising<std::runtime_error>(calls, "mine")), std::runtime_error);
    EXPECT_THROW(CallManaged<QUIX::QUIXEvent>(plain, Raising<QUIX::quix_abuse>(calls)), CORBA::UserException);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(mgr->bindings, bindings);
    EXPECT_TRUE(managed(plain).checkState());
    EXPECT_TRUE(managed(strict).checkState());
}

TEST_F(ManagedCall, AnExpiredSessionIsReportedBeforeAnyCall) {
    const auto service = get(stateless);
    table->expireSession(u"u1", Spec(u"ps1"));
    int calls = 0;
    EXPECT_EQ(CodeOf([&] { CallManaged<QUIX::QUIXEvent>(service, Raising<CORBA::COMM_FAILURE>(calls)); }),
              QUIXFrameworkException::SessionExpired);
    EXPECT_EQ(calls, 0);
}

TEST_F(ManagedCall, NoLockIsHeldDuringTheCall) {
    const auto service = get(stateless);
    CallManaged<QUIX::QUIXEvent>(service, [&](QUIX::QUIXEvent_ptr event) {
        // A change of the service made meanwhile does not wait for the call,
        // and the call goes on with its own reference to the stub.
        auto change = std::async(std::launch::async, [&] { managed(service).invalidate(); });
        EXPECT_EQ(change.wait_for(10s), std::future_status::ready);
        EXPECT_FALSE(managed(service).checkState());
        // The call may use the manager and the service.
        EXPECT_EQ(service->getSvr()->getName(), u"ps1");
        return Touch(event);
    });
    EXPECT_FALSE(managed(service).checkState());
    EXPECT_EQ(CallManaged<QUIX::QUIXEvent>(service, Touch), 1);
}

TEST_F(ManagedCall, NeedsAServiceOfTheManager) {
    EXPECT_THROW(CallManaged<QUIX::QUIXEvent>(nullptr, Touch), std::invalid_argument);
}

TEST_F(ManagedCall, ACallThatRanOutOfTimeIsNotMadeAgainButItsServerBecomesSuspect) {
    EventLog log(*table->getEventSink());
    for (auto* factory : {&stateless, &stateful}) {
        const bool isStateful = factory == &stateful;
        SCOPED_TRACE(isStateful ? "stateful" : "stateless");
        mgr->setUsable(u"ps1", true);
        const auto service = get(*factory, u"ps1", isStateful ? u"u2" : u"u1");
        const int bindings = mgr->bindings, invalidated = mgr->invalidations;
        int calls = 0;
        EXPECT_THROW(CallManaged<QUIX::QUIXEvent>(service, Raising<CORBA::TIMEOUT>(calls)), CORBA::TIMEOUT);
        EXPECT_EQ(calls, 1);  // its server may have carried it out
        EXPECT_EQ(mgr->bindings, bindings);
        // The server is suspect: marked dead until a probe finds it answering.
        EXPECT_EQ(mgr->invalidations, invalidated + 1);
        EXPECT_FALSE(mgr->usable(u"ps1"));
        const auto events = log.of(RoutingEvent::ServerInvalidated);
        ASSERT_FALSE(events.empty());
        EXPECT_NE(events.back().reason.toUtf8().find("ran out of time"), std::string::npos);
        // A stateless service is bound elsewhere on its next call; a stateful
        // one stays where it is.
        EXPECT_EQ(managed(service).checkState(), isStateful);
        EXPECT_EQ(CallManaged<QUIX::QUIXEvent>(service, Touch), 1);
        EXPECT_EQ(service->getSvr()->getName(), isStateful ? u"ps1" : u"ps2");
    }
}
