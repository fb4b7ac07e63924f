// A managed service: binding, re-binding and the state of its stub.
#define QUIX_MODULE "managedservice"

#include "quixframework/managedservice.h"

#include <unistd.h>

#include <random>
#include <thread>

#include <quixlibhelper/genericclientexception.h>
#include <quixlibhelper/messageids.h>
#include <quixlibhelper/quixframeworkexception.h>
#include <quixorb/orb.h>
#include <tarnlib/diag.h>
#include <tarnlib/jtc.h>
#include <tarnlib/slog.h>
#include <tarnlib/stime.h>

#include "binding.h"
#include "connectionlost.h"
#include "quixframework/managedsession.h"
#include "quixframework/managedsessions.h"
#include "report.h"

namespace Roradirezozor301 {

using namespace TarnLib301;

namespace {

/// A number drawn uniformly from [0, 1).
double Draw() {
    // Seeded once per thread from the process id, the tick count and the thread id, so threads
    // draw separate sequences without a lock.
    thread_local std::mt19937 engine(static_cast<std::uint32_t>(::getpid()) ^ GetTickCount() ^
                                     static_cast<std::uint32_t>(std::hash<std::thread::id>()(std::this_thread::get_id())));
    return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
}

}  // namespace

// m_session is a raw pointer used by every accessor; addHolder here pairs with releaseHolder in
// the destructor. The key takes the server's name, group and group mode, falling back to empty and
// zero values when there is no server.
ManagedService::ManagedService(IServiceRouter* mgr, ManagedSession* session, const SWCharString& id,
                               const SWCharString& svc, const CSmartRefCountPtr<ServerSpec>& server,
                               const CSmartRefCountPtr<IStubHelper>& helper)
    : m_mgr(mgr), m_session(session), m_svc(svc), m_server(server), m_id(id), m_helper(helper),
      m_key(id, svc, server ? server->getName() : SWCharString(), SWCharString(), SWCharString(),
            server ? server->getGroup() : 0, server ? server->getGroupMode() : 0) {
    m_session->addHolder();
}

// The stub is disposed and released first, and the session holder is released last, after this
// service's own references are gone.
ManagedService::~ManagedService() {
    releaseStub();
    m_server = nullptr;
    m_session->releaseHolder();
}

// ---- accessors ----------------------------------------------------------------------------------

SWCharString ManagedService::getSvc() const {
    // Fields that setSvc and setSvr write under the session's write lock are read here under its
    // read lock and returned as copies.
    MRWLock::ReadHold hold(*m_session->m_lock);
    return m_svc;
}

CSmartRefCountPtr<ServerSpec> ManagedService::getSvr() const {
    MRWLock::ReadHold hold(*m_session->m_lock);
    return m_server;
}

SWCharString ManagedService::getCMS() const {
    MRWLock::ReadHold hold(*m_session->m_lock);
    return m_server ? m_server->getCMS() : SWCharString();
}

// The URI and token are kept by the session, not by the service.
SWCharString ManagedService::getURI() const { return m_session->getURI(); }

SWCharString ManagedService::getToken() const { return m_session->getToken(); }

CSmartRefCountPtr<ManagedSession> ManagedService::getSession() const {
    return CSmartRefCountPtr<ManagedSession>::Share(m_session);
}

CSmartRefCountPtr<ManagedService> ManagedService::getManagedService() {
    return CSmartRefCountPtr<ManagedService>::Share(this);
}

void ManagedService::setSvc(const SWCharString& svc) {
    MRWLock::WriteHold hold(*m_session->m_lock);
    m_svc = svc;
}

void ManagedService::setSvr(const CSmartRefCountPtr<ServerSpec>& server) {
    MRWLock::WriteHold hold(*m_session->m_lock);
    m_server = server;
}

// ---- states -------------------------------------------------------------------------------------

void ManagedService::releaseStub() noexcept {
    // A nil stub means there is nothing to do. Otherwise the helper disposes of the stub before
    // its reference is released. This function is noexcept because the destructor and drop rely on
    // it.
    if (CORBA::is_nil(m_stub)) return;
    try {
        m_helper->disposeService(m_stub);
    } catch (...) {
        // The helper's troubles never keep the stub.
    }
    CORBA::release(m_stub);
    m_stub = CORBA::Object::_nil();
}

void ManagedService::drop(std::int32_t state) noexcept {
    releaseStub();
    // The new state is published with release order, only after the stub is gone.
    m_state.store(state, std::memory_order_release);
}

void ManagedService::invalidate() {
    MRWLock::WriteHold hold(*m_session->m_lock);
    drop(STATE_INVALID);
}

// emitEvent takes the session's read lock itself, so it runs once the write hold has ended.
void ManagedService::kill(const SWCharString& reason) {
    {
        MRWLock::WriteHold hold(*m_session->m_lock);
        drop(STATE_DEAD);
    }
    emitEvent(RoutingEvent::ServiceKilled, SWCharString(), SWCharString(), reason);
}

void ManagedService::suspend(const SWCharString& reason) {
    {
        MRWLock::WriteHold hold(*m_session->m_lock);
        drop(STATE_SUSPENDED);
    }
    emitEvent(RoutingEvent::ServiceSuspended, SWCharString(), SWCharString(), reason);
}

// The state is set without the lock and the stub is kept; reValidate drops it later.
void ManagedService::markFailedState() { m_state.store(STATE_FAILED, std::memory_order_release); }

// Gives the stringified object reference, or an empty string when there is no stub or the
// conversion throws. It is passed along as evidence when the server is reported.
SWCharString ManagedService::stubReference() const {
    MRWLock::ReadHold hold(*m_session->m_lock);
    if (CORBA::is_nil(m_stub)) return SWCharString();
    try {
        return SWCharString::FromUtf8(QuixORB::ProcessORB::ObjectToString(m_stub));
    } catch (...) {
        return SWCharString();
    }
}

void ManagedService::markFailedState(const CORBA::SystemException& e) {
    // Only a lost connection (TRANSIENT or COMM_FAILURE) reports the server to the session table,
    // and only while the gate admits use and the server has a name.
    if (ConnectionLost(e)) {
        SessionGate::Use use(*m_session->m_gate);
        if (use && use.table()) {
            CSmartRefCountPtr<ServerSpec> server = getSvr();
            if (!server->getName().empty())
                use.table()->invalidate(server, *m_session, u"a service found it unreachable", stubReference());
        }
    }
    // A stateful service was killed with its server: it stays dead.
    if (!isDead()) markFailedState();
}

// A timeout marks the server suspect instead of invalidating it, and leaves this service's state
// unchanged.
void ManagedService::markTimedOut(const CORBA::SystemException& e) {
    SessionGate::Use use(*m_session->m_gate);
    if (!use || !use.table()) return;
    CSmartRefCountPtr<ServerSpec> server = getSvr();
    if (server->getName().empty()) return;
    use.table()->suspect(server, *m_session,
                         u"a call ran out of time (" + GenericClientException(e).get_ReasonLine() +
                             u"): suspect until a probe finds it answering",
                         stubReference());
}

bool ManagedService::checkState() const {
    // Expiry is checked before the state is read.
    m_session->checkExpiry();
    return getState() == STATE_VALID;
}

// Gives a new reference that the caller must release, or nil unless the service is valid and holds
// a stub.
CORBA::Object_ptr ManagedService::duplicateStub() const {
    MRWLock::ReadHold hold(*m_session->m_lock);
    if (getState() != STATE_VALID || CORBA::is_nil(m_stub)) return CORBA::Object::_nil();
    return CORBA::Object::_duplicate(m_stub);
}

// Caches the router's invalidation count so the router is only asked again after new
// invalidations. For example, with 5 stored and the router at 6, a live server stores 6, and the
// next call with the count still at 6 returns at once. A dead server returns false and stores
// nothing, so it is checked again. With the gate closed, the service keeps its server.
bool ManagedService::keepsItsServer() {
    SessionGate::Use use(*m_session->m_gate);
    if (!use) return true;
    IServiceRouter* router = use.router();
    const std::uint64_t count = router->invalidations();
    if (count == m_checkedInvalidations.load(std::memory_order_acquire)) return true;
    if (router->isServerDead(getSvr())) return false;
    m_checkedInvalidations.store(count, std::memory_order_release);
    return true;
}

void ManagedService::getSessionLock() const { m_session->lock(); }

void ManagedService::releaseSessionLock() const { m_session->releaseLock(); }

void ManagedService::pulse() {
    SessionGate::Use use(*m_session->m_gate);
    if (use && use.table()) use.table()->pulse();
}

// ---- binding ------------------------------------------------------------------------------------

void ManagedService::validate() {
    {
        // Validation expects an invalid service. Otherwise it is reset, unless another thread is
        // binding it or it is dead.
        MRWLock::WriteHold hold(*m_session->m_lock);
        if (getState() != STATE_INVALID) {
            QUIX_ASSERT_FAIL("validate(): must be invalid to be validated");
            // Bound again all the same (unless another thread binds it now).
            if (!m_binding && !isDead()) drop(STATE_INVALID);
        }
    }
    // Binding runs outside the write lock; reValidate passes true here instead.
    m_session->bind(*this, false);
}

// An expired session or a dead service throws. A valid service with no binding in progress returns
// at once. A failed service becomes invalid, and a stateful one is then killed, unfiled and
// reported before the throw. Every other case is bound again and reported as rebound.
void ManagedService::reValidate() {
    ManagedSession::Released released;  // goes after the lock is released
    SWCharString from;
    {
        MRWLock::WriteHold hold(*m_session->m_lock);
        if (m_session->expiredLocked()) m_session->throwExpired();
        const std::int32_t state = getState();
        if (state == STATE_VALID && !m_binding) return;
        // The old server's name is captured under the lock, before the bind can change m_server.
        from = m_server->getName();
        if (state == STATE_DEAD)
            throw QUIXFrameworkException(QUIXFrameworkException::ServerFailure, u"The service is dead",
                                         MessageIds::ServerFailure, from.c_str());
        if (state == STATE_FAILED) {
            drop(STATE_INVALID);
            if (m_helper->isStateful()) {
                // A stateful service cannot move: it is given up.
                drop(STATE_DEAD);
                m_session->unfile(*this, released);
                emitEvent(RoutingEvent::ServiceKilled, from, SWCharString(),
                          u"a call failed and a stateful service cannot be bound again");
                throw QUIXFrameworkException(QUIXFrameworkException::ServerFailure,
                                             u"A failed stateful service cannot be recovered",
                                             MessageIds::ServerFailure, from.c_str());
            }
        }
        STraceFmt(1, QUIX_MODULE, u"reValidate(): Validating %1", m_svc);
    }
    m_session->bind(*this, true);
    // Read after the bind, so it names the server the bind chose; names equal ignoring case count
    // as the same server.
    const SWCharString to = getSvr()->getName();
    emitEvent(RoutingEvent::ServiceRebound, from, to,
              from.compareNoCase(to) == 0 ? SWCharString(u"bound again on its server")
                                           : SWCharString(u"its server was lost: bound on another one"));
}

// ---- reporting ----------------------------------------------------------------------------------

void ManagedService::emitEvent(std::int32_t kind, const SWCharString& from, const SWCharString& to,
                               const SWCharString& reason) const {
    SessionGate::Use use(*m_session->m_gate);
    // Nothing is built unless the gate is open, a table exists and its sink wants events.
    const CSmartRefCountPtr<RoutingEventSink> sink = use && use.table() ? use.table()->getEventSink() : nullptr;
    if (!sink || !sink->wanted()) return;
    RoutingEvent event;
    event.kind = static_cast<RoutingEvent::Kind>(kind);
    {
        // Server and service fields are copied under the read lock; the rest are filled outside
        // it.
        MRWLock::ReadHold hold(*m_session->m_lock);
        event.spec = m_server->toString();
        event.server = m_server->getName();
        event.serverKind = m_server->getKind();
        event.service = m_svc;
    }
    event.fromServer = from;
    event.toServer = to;
    event.session = getURI();
    event.reason = reason;
    sink->emit(event);
}

SWCharString ManagedService::toString() const {
    SWCharString text = u"ManagedService()";
    MRWLock::ReadHold hold(*m_session->m_lock);
    text << getState();
    text << u"," << m_svc << u", " << m_server->getName() << u", " << m_session->m_cms << u", " << getURI() << u", "
         << (getToken().empty() ? u"" : u"****") << u")";
    return text;
}

void ManagedService::triggerTestExceptions() {
    // A throw sets the flag, and exchange clears it on the next call, which then returns without
    // drawing. So two calls in a row never both throw.
    if (m_testFaultFlag.exchange(false)) return;
    // Draws are uniform on [0, 1), so COMM_FAILURE comes with probability 0.1 and OBJECT_NOT_EXIST
    // with 0.9 × 0.1 = 0.09.
    if (Draw() > 0.9) {
        m_testFaultFlag = true;
        throw CORBA::COMM_FAILURE();
    }
    if (Draw() > 0.9) {
        m_testFaultFlag = true;
        throw CORBA::OBJECT_NOT_EXIST();
    }
}

}  // namespace Roradirezozor301
