// What the session-table tests share: a service manager written for the
// tests (it routes by a list of usable server names and hands out live
// objects of the test process's ORB), stub helpers that narrow to a real
// interface, and a recorder of routing events.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <quixframework/abstractstubhelper.h>
#include <quixframework/iservicerouter.h>
#include <quixframework/managedsessions.h>
#include <quixframework/routingevent.h>
#include <quixlibhelper/quixframeworkexception.h>

namespace sessiontest {

using namespace Roradirezozor301;
using TarnLib301::CSmartRefCountPtr;
using TarnLib301::SWCharString;

/// Routes by name: a server is usable while its name is in the usable list.
/// chooseServer and resolveServer pick the usable servers of the spec's
/// kind round robin; getUnmanagedService gives a new live object for a
/// usable (or unnamed) server and refuses the others.
class RoutingMgr : public IServiceRouter {
public:
    /// Servers by kind: "pageserver" -> {"ps1", "ps2"}, "aps" -> {"cms1", ...}.
    void addServer(const std::u16string& kind, const std::u16string& name);
    void setUsable(const std::u16string& name, bool usable);
    bool usable(const std::u16string& name) const;
    /// When set, every binding fails with a system exception (COMM_FAILURE).
    void failBindings(bool fail) { m_failBindings = fail; }
    /// chooseServer waits until `n` calls have arrived (at most 5 seconds).
    void meetInChoose(int n) { m_meet = n; }

    bool isServerValid(const CSmartRefCountPtr<ServerSpec>& spec) override;
    void resolveServer(const CSmartRefCountPtr<ServerSpec>& spec, const SWCharString& uri) override;
    SWCharString chooseServer(const CSmartRefCountPtr<ServerSpec>& spec, const SWCharString& uri) override;
    void invalidateServer(const CSmartRefCountPtr<ServerSpec>& spec) override;
    void pulse() override { ++pulses; }
    CORBA::Object_ptr getUnmanagedService(const SWCharString& svc, const CSmartRefCountPtr<ServerSpec>& spec,
                                          const SWCharString& uri, const SWCharString& token) override;

    std::atomic<int> pulses{0}, resolves{0}, chooses{0}, bindings{0}, invalidations{0};
    /// Set by resolveServer: whether the table's redirected mark was set
    /// on the calling thread when it was asked.
    ManagedSessions* table = nullptr;
    std::atomic<bool> markSeenInResolve{false};

private:
    SWCharString pick(const ServerSpec& spec);

    mutable std::mutex m_mutex;
    std::condition_variable m_met;
    std::vector<std::pair<std::u16string, std::u16string>> m_servers;  // kind, name
    std::set<std::u16string> m_usable;
    std::size_t m_next = 0;
    std::atomic<bool> m_failBindings{false};
    int m_meet = 0, m_arrived = 0;
};

/// Narrows to QUIX::QUIXEvent (the live objects' interface); stateless
/// unless made stateful; counts disposals.
class EventHelper : public AbstractStubHelper {
public:
    explicit EventHelper(bool stateful) : m_stateful(stateful) {}
    CORBA::Object_ptr narrowService(CORBA::Object_ptr object) override;
    void disposeService(CORBA::Object_ptr& stub) override;
    bool isStateful() override { return m_stateful; }
    static std::atomic<int> disposed;

private:
    bool m_stateful;
};

class EventHelperFactory : public IManagedService::IHelperFactory {
public:
    explicit EventHelperFactory(bool stateful = false) : m_stateful(stateful) {}
    CSmartRefCountPtr<IManagedService::IStubHelper> makeHelper() override;

private:
    bool m_stateful;
};

/// Narrows to the server factory's interface, which the live objects are not.
class WrongHelper : public AbstractStubHelper {
public:
    CORBA::Object_ptr narrowService(CORBA::Object_ptr object) override;
    void disposeService(CORBA::Object_ptr&) override {}
};

/// Collects the routing events of a sink.
class EventLog {
public:
    explicit EventLog(RoutingEventSink& sink);
    ~EventLog() { m_sink.setCallback(nullptr); }
    std::vector<RoutingEvent> events() const;
    std::vector<RoutingEvent> of(RoutingEvent::Kind kind) const;

private:
    RoutingEventSink& m_sink;
    mutable std::mutex m_mutex;
    std::vector<RoutingEvent> m_events;
};

/// A spec of kind `kind` through `cms`, named `name`, with the given
/// replacement flag.
CSmartRefCountPtr<ServerSpec> Spec(const std::u16string& name, const std::u16string& kind = u"pageserver",
                                   const std::u16string& cms = u"cms1", bool replaceAllowed = true);

/// The error code of the QUIXFrameworkException `f` throws (-1 for none).
template <class F>
int CodeOf(F&& f) {
    try {
        f();
    } catch (const QUIXFrameworkException& e) {
        return e.errCode();
    }
    return -1;
}

}  // namespace sessiontest
