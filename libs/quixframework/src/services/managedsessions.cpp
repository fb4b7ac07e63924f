// The session table: sessions by (CMS, user URI), the redirect rule and the
// pacing of the service manager's periodic work.
#define QUIX_MODULE "managedsessions"

#include "quixframework/managedsessions.h"

#include <algorithm>
#include <new>
#include <vector>

#include <quixlibhelper/genericclientexception.h>
#include <quixlibhelper/messageids.h>
#include <quixlibhelper/quixframeworkexception.h>
#include <tarnlib/diag.h>
#include <tarnlib/slog.h>
#include <tarnlib/stime.h>

#include "outofmemory.h"
#include "quixframework/serverkinds.h"
#include "report.h"
#include "servicemetrics.h"

namespace Roradirezozor301 {

using namespace TarnLib301;

namespace {

[[noreturn]] void ThrowExpired(const SWCharString& cms) {
    throw QUIXFrameworkException(QUIXFrameworkException::SessionExpired, u"Session has expired",
                                 MessageIds::SessionExpired, cms.c_str());
}

/// Clears the calling thread's redirected mark when the request ends, also
/// by an exception.
class RedirectScope {
public:
    explicit RedirectScope(ManagedSessions& table) : m_table(table) {}
    ~RedirectScope() { m_table.setServerRedirected(false); }
    RedirectScope(const RedirectScope&) = delete;
    RedirectScope& operator=(const RedirectScope&) = delete;

private:
    ManagedSessions& m_table;
};

}  // namespace

ManagedSessions::ManagedSessions(IServiceRouter* mgr, CSmartRefCountPtr<RoutingEventSink> sink)
    : m_mgr(mgr), m_lastPulse(GetTickCount()), m_sink(std::move(sink)) {
    try {
        m_lock = std::make_unique<MRWLock>();
        if (!m_sink) m_sink = MakeSmartRefCount<RoutingEventSink>();
        m_gate = MakeSmartRefCount<SessionGate>(mgr, this);
    } catch (const std::bad_alloc&) {
        ThrowOutOfMemory();
    }
    m_redirected = JTCTSS::allocate();
    if (m_redirected < 0) QUIX_ASSERT_FAIL("m_jtcTSS");
}

ManagedSessions::~ManagedSessions() {
    close();
    if (m_redirected >= 0) JTCTSS::release(m_redirected);
}

void ManagedSessions::close() {
    if (m_closed.exchange(true)) return;
    // First no session reaches the manager any more (those on their way
    // are waited for), then the sessions expire.
    m_gate->close();
    std::vector<CSmartRefCountPtr<ManagedSession>> sessions;
    {
        MRWLock::WriteHold hold(*m_lock);
        for (auto& [key, session] : m_sessions)
            if (std::find(sessions.begin(), sessions.end(), session) == sessions.end()) sessions.push_back(session);
        m_sessions.clear();
    }
    SessionsOpen().add(-static_cast<double>(sessions.size()));
    for (auto& session : sessions) session->detach();
}

void ManagedSessions::setTickSource(TickSource source) {
    CS_Lock guard(m_pulseLock);
    m_tickSource = std::move(source);
    m_ownTicks.store(static_cast<bool>(m_tickSource), std::memory_order_release);
    m_lastPulse.store(now(), std::memory_order_relaxed);
}

std::uint32_t ManagedSessions::now() const { return m_tickSource ? m_tickSource() : GetTickCount(); }

// ---- locking ------------------------------------------------------------------------------------

void ManagedSessions::lock() const { m_lock->readLockReported(); }

void ManagedSessions::lockModify() const { m_lock->writeLockReported(); }

void ManagedSessions::releaseLock() const noexcept { m_lock->releaseReported(); }

// ---- the table ----------------------------------------------------------------------------------

ServiceKey ManagedSessions::sessionKey(const SWCharString& cms, const SWCharString& uri) {
    return ServiceKey(SWCharString(), SWCharString(), SWCharString(), cms, uri, 0, 0);
}

CSmartRefCountPtr<ManagedSession> ManagedSessions::findLocked(const ServiceKeyView& key) const {
    auto it = m_sessions.find(key);
    return it == m_sessions.end() ? nullptr : it->second;
}

CSmartRefCountPtr<ManagedSession> ManagedSessions::find(const SWCharString& cms, const SWCharString& uri) const {
    MRWLock::ReadHold hold(*m_lock);
    return findLocked(ServiceKeyView{{}, {}, {}, cms, uri});
}

std::int32_t ManagedSessions::size() const {
    MRWLock::ReadHold hold(*m_lock);
    return static_cast<std::int32_t>(m_sessions.size());
}

CSmartRefCountPtr<ManagedService> ManagedSessions::get(const SWCharString& id, const SWCharString& svc,
                                                       const CSmartRefCountPtr<ServerSpec>& spec,
                                                       const SWCharString& uri, const SWCharString& token,
                                                       IManagedService::IHelperFactory& helperFactory) {
    [[maybe_unused]] JTCAdoptCurrentThread adopt;
    RedirectScope scope(*this);
    CSmartRefCountPtr<ServerSpec> resolved;
    if (uri.empty() && spec->wasReplaceAllowed()) {
        // Resolved on a copy: the caller's spec may be shared between threads.
        resolved = GuardAllocation([&] { return MakeSmartRefCount<ServerSpec>(*spec); });
        m_mgr->resolveServer(resolved, uri);
        setServerRedirected(true);
    }
    // The caller's spec itself otherwise (it outlives the call): no count taken.
    const CSmartRefCountPtr<ServerSpec>& request = resolved ? resolved : spec;

    // Looked up by the texts themselves: a warm request copies none of them.
    const ServiceKeyView key{{}, {}, {}, request->cmsView(), uri};
    CSmartRefCountPtr<ManagedSession> session;
    {
        MRWLock::ReadHold hold(*m_lock);
        session = findLocked(key);
    }
    SWCharString chosen;
    if (!session) {
        if (m_closed) ThrowExpired(request->getCMS());
        // The caches are brought up to date outside the table lock, so that
        // a slow management server never holds up the other sessions. The
        // server chosen here is the one the request's service is bound to
        // (a request that names no server is bound on a chosen one anyway).
        const bool anyServer =
            request->getName().empty() && request->getKind().compareNoCase(ServerKinds::CMS) != 0;
        if (anyServer || !m_mgr->isServerValid(request)) {
            try {
                chosen = m_mgr->chooseServer(request, uri);
            } catch (const QUIXFrameworkException& e) {
                STraceFmt(0, QUIX_MODULE,
                          u"ManagedSessions::get() - this could be caused by the CMS is down. It will be handled "
                          u"later, %1",
                          e.toString());
            }
        }
        MRWLock::WriteHold hold(*m_lock);
        session = findLocked(key);
        if (!session) {
            session = GuardAllocation([&] {
                return CSmartRefCountPtr<ManagedSession>::Adopt(
                    new ManagedSession(m_mgr, this, request->getCMS(), uri, token));
            });
            m_sessions.insert_or_assign(sessionKey(request->getCMS(), uri), session);
            SessionsOpen().add(1);
        }
    }
    if (!session) {
        QUIX_ASSERT_FAIL("Session shouldn't be null");
        ThrowOutOfMemory();
    }
    return session->getService(id, svc, request, helperFactory, chosen);
}

void ManagedSessions::expireSession(const SWCharString& uri, const CSmartRefCountPtr<ServerSpec>& spec) {
    CSmartRefCountPtr<ManagedSession> session;
    {
        MRWLock::ReadHold hold(*m_lock);
        session = findLocked(ServiceKeyView{{}, {}, {}, spec->cmsView(), uri});
    }
    if (!session) return;
    session->expire();
    {
        // Every key of the session goes (a redirected session is filed
        // under its old and its new management server).
        MRWLock::WriteHold hold(*m_lock);
        bool filed = false;
        for (auto it = m_sessions.begin(); it != m_sessions.end();) {
            if (it->second == session) {
                it = m_sessions.erase(it);
                filed = true;
            } else {
                ++it;
            }
        }
        if (filed) SessionsOpen().add(-1);
    }
    if (m_sink->wanted()) {
        RoutingEvent event;
        event.kind = RoutingEvent::SessionExpired;
        event.spec = spec->toString();
        event.session = uri;
        event.reason = u"the session was expired";
        m_sink->emit(event);
    }
}

void ManagedSessions::remove(const SWCharString& id, const SWCharString& svc, const CSmartRefCountPtr<ServerSpec>& spec,
                             const SWCharString& uri) {
    CSmartRefCountPtr<ManagedSession> session = find(spec->getCMS(), uri);
    if (session) session->removeService(id, svc, spec);
}

void ManagedSessions::invalidate(const CSmartRefCountPtr<ServerSpec>& spec, ManagedSession& session,
                                 const SWCharString& reason, const SWCharString& reference) {
    lost(spec, session, reason, false, reference);
}

void ManagedSessions::suspect(const CSmartRefCountPtr<ServerSpec>& spec, ManagedSession& session,
                              const SWCharString& reason, const SWCharString& reference) {
    lost(spec, session, reason, true, reference);
}

void ManagedSessions::lost(const CSmartRefCountPtr<ServerSpec>& spec, ManagedSession& session,
                           const SWCharString& reason, bool suspectOnly, const SWCharString& reference) {
    [[maybe_unused]] JTCAdoptCurrentThread adopt;
    STraceFmt(1, QUIX_MODULE, suspectOnly ? u"Suspecting %1" : u"Invalidating %1", spec->toString());
    if (reference.empty()) {
        m_mgr->invalidateServer(spec);
    } else if (!m_mgr->invalidateServerAt(spec, reference)) {
        // An earlier instance of the server failed (it restarted
        // elsewhere): the server as it is now stays, and so do the other
        // services of the session bound to it.
        STraceFmt(1, QUIX_MODULE, u"%1: an earlier instance failed, the current one stays", spec->getName());
        return;
    }
    suspectOnly ? session.suspectServer(spec) : session.invalidateServer(spec);
    if (!m_sink->wanted()) return;
    RoutingEvent event;
    event.kind = RoutingEvent::ServerInvalidated;
    event.spec = spec->toString();
    event.server = spec->getName().empty() ? spec->getCMS() : spec->getName();
    event.serverKind = spec->getKind();
    event.session = session.getURI();
    event.reason = reason;
    m_sink->emit(event);
}

void ManagedSessions::validate(ManagedSession& session) {
    const ServiceKey key = sessionKey(session.getCMS(), session.getURI());
    CSmartRefCountPtr<ManagedSession> shared = CSmartRefCountPtr<ManagedSession>::Share(&session);
    MRWLock::WriteHold hold(*m_lock);
    m_sessions.insert_or_assign(key, shared);
}

// ---- redirection --------------------------------------------------------------------------------

bool ManagedSessions::canRedirectServer(const CSmartRefCountPtr<ServerSpec>& spec) const {
    if (isServerRedirected()) return false;
    if (spec->getKind().compareNoCase(ServerKinds::CMS) == 0) return false;
    return spec->wasReplaceAllowed() || spec->getName().empty();
}

bool ManagedSessions::isServerRedirected() const {
    return m_redirected >= 0 && JTCTSS::get(m_redirected) != nullptr;
}

void ManagedSessions::setServerRedirected(bool redirected) {
    if (m_redirected < 0) return;
    if (redirected || JTCTSS::get(m_redirected)) JTCTSS::set(m_redirected, redirected ? this : nullptr);
}

// ---- pacing -------------------------------------------------------------------------------------

void ManagedSessions::pulse() {
    // Every managed call comes here: the common answer (not due) is read
    // without a lock; of the callers that find the work due, one runs it.
    std::uint32_t current;
    if (m_ownTicks.load(std::memory_order_acquire)) {
        CS_Lock guard(m_pulseLock);
        current = now();
    } else {
        current = GetTickCount();
    }
    std::uint32_t last = m_lastPulse.load(std::memory_order_relaxed);
    if (TicksBetween(last, current) <= static_cast<std::uint32_t>(CACHEMGR_INTERVAL)) return;
    if (!m_lastPulse.compare_exchange_strong(last, current, std::memory_order_relaxed)) return;
    [[maybe_unused]] JTCAdoptCurrentThread adopt;
    try {
        m_mgr->pulse();
    } catch (const QUIXFrameworkException& e) {
        STraceFmt(0, QUIX_MODULE, u"pulse(): the periodic work failed: %1", e.toString());
    } catch (const CORBA::Exception& e) {
        STraceFmt(0, QUIX_MODULE, u"pulse(): the periodic work failed: %1", GenericClientException(e).get_ReasonLine());
    }
}

}  // namespace Roradirezozor301
