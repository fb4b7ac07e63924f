// ManagedSessions: the service manager's table of user sessions, one
// ManagedSession per (management server, user URI). It hands out managed
// services through the sessions, expires, removes and re-files sessions,
// decides whether a request may be sent to another server than the one it
// names (the redirect rule, with a per-thread mark so that one request is
// redirected at most once), and paces the manager's periodic work to once a
// minute. Thread-safe: the table is guarded by a fair reader-writer lock
// (MRWLock); the table lock is never held while a session's lock is taken.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include <tarnlib/containers.h>
#include <tarnlib/jtc.h>
#include <tarnlib/locks.h>

#include "quixframework/managedsession.h"
#include "quixframework/routingevent.h"
#include "quixframework/sessiongate.h"
#include "quixframework/ticksource.h"

namespace Roradirezozor301 {

class ManagedSessions : public TarnLib301::CRefCount {
public:
    static constexpr std::int32_t PING_INTERVAL = 60000;
    /// The periodic work runs at most once per this many milliseconds.
    static constexpr std::int32_t CACHEMGR_INTERVAL = 60000;

    /// An empty table of `mgr` (not owned; it must outlive the table's
    /// use). Events go to `sink` (a new, silent sink when null). Throws
    /// QUIXFrameworkException OutOfMemory when its lock cannot be made.
    explicit ManagedSessions(IServiceRouter* mgr, CSmartRefCountPtr<RoutingEventSink> sink = nullptr);
    /// Closes the table (see close()).
    ~ManagedSessions() override;
    /// Ends the table's work before its manager goes: sessions and services
    /// stop reaching the manager (a re-validation still running finishes
    /// first: this waits for it), and every session expires (services
    /// callers still hold then raise "Session has expired").
    void close();
    ManagedSessions(const ManagedSessions&) = delete;
    ManagedSessions& operator=(const ManagedSessions&) = delete;

    /// The table lock: read, write, release (a misuse is reported; lock and
    /// lockModify raise it, releaseLock goes on).
    void lock() const;
    void lockModify() const;
    void releaseLock() const noexcept;

    /// The managed service `svc` (id NO_ID, LB_ID or the caller's) of the
    /// server `spec` describes, in the session of (spec's CMS, `uri`),
    /// created with the first request. A request without a URI whose spec
    /// allows a replacement has its server resolved first. The caller's
    /// spec is never changed. Throws QUIXFrameworkException.
    CSmartRefCountPtr<ManagedService> get(const SWCharString& id, const SWCharString& svc,
                                          const CSmartRefCountPtr<ServerSpec>& spec, const SWCharString& uri,
                                          const SWCharString& token, IManagedService::IHelperFactory& helperFactory);
    /// Expires the session of (spec's CMS, `uri`) and takes it out of the table.
    void expireSession(const SWCharString& uri, const CSmartRefCountPtr<ServerSpec>& spec);
    /// Takes the service (id, svc, spec's name and group settings) out of
    /// the session of (spec's CMS, `uri`).
    void remove(const SWCharString& id, const SWCharString& svc, const CSmartRefCountPtr<ServerSpec>& spec,
                const SWCharString& uri);
    /// The server of `spec` was found unreachable by a service of
    /// `session`: the manager marks it dead and the session invalid.
    void invalidate(const CSmartRefCountPtr<ServerSpec>& spec, ManagedSession& session,
                    const SWCharString& reason = u"a service found it unreachable",
                    const SWCharString& reference = SWCharString());
    /// A call of `session` to the server of `spec` ran out of time: the
    /// manager marks the server dead (it is probed in the background) and
    /// the session's stateless services on it are bound again on next use.
    /// With a `reference` (the one the call went through): nothing when it
    /// belongs to an earlier instance of the server that the manager no
    /// longer holds (the server restarted elsewhere).
    void suspect(const CSmartRefCountPtr<ServerSpec>& spec, ManagedSession& session, const SWCharString& reason,
                 const SWCharString& reference = SWCharString());
    /// Files `session` under its (current) CMS and URI.
    void validate(ManagedSession& session);

    /// Whether a request for `spec` may go to another server: never twice
    /// in one request (the calling thread's mark), never for a CMS; when
    /// the spec allows a replacement or names no server.
    bool canRedirectServer(const CSmartRefCountPtr<ServerSpec>& spec) const;
    bool isServerRedirected() const;
    void setServerRedirected(bool redirected);

    /// Runs the manager's periodic work when the last run is more than a
    /// minute ago (on the calling thread); otherwise nothing.
    void pulse();

    /// The session of (cms, uri), or null.
    CSmartRefCountPtr<ManagedSession> find(const SWCharString& cms, const SWCharString& uri) const;
    /// The number of table entries.
    std::int32_t size() const;
    IServiceRouter* getServiceMgr() const noexcept { return m_mgr; }
    CSmartRefCountPtr<RoutingEventSink> getEventSink() const { return m_sink; }
    /// The clock of the pulse pacing (GetTickCount when empty); set before use.
    void setTickSource(TickSource source);

private:
    friend class ManagedSession;
    CSmartRefCountPtr<SessionGate> gate() const { return m_gate; }
    static ServiceKey sessionKey(const SWCharString& cms, const SWCharString& uri);
    CSmartRefCountPtr<ManagedSession> findLocked(const ServiceKeyView& key) const;
    /// The server of `spec` is marked dead; the session's services on it
    /// are invalidated (only the stateless ones when `suspectOnly`).
    void lost(const CSmartRefCountPtr<ServerSpec>& spec, ManagedSession& session, const SWCharString& reason,
              bool suspectOnly, const SWCharString& reference);
    std::uint32_t now() const;

    IServiceRouter* m_mgr;
    TarnLib301::ZOMap<ServiceKey, CSmartRefCountPtr<ManagedSession>, ServiceKeyLess> m_sessions;
    std::atomic<std::uint32_t> m_lastPulse;
    std::unique_ptr<MRWLock> m_lock;
    TarnLib301::CS_Wrapper m_pulseLock;
    TarnLib301::JTCThreadKey m_redirected = -1;
    CSmartRefCountPtr<RoutingEventSink> m_sink;
    TickSource m_tickSource;
    CSmartRefCountPtr<SessionGate> m_gate;
    std::atomic<bool> m_closed{false};
    std::atomic<bool> m_ownTicks{false};  // a tick source was set (tests): read under m_pulseLock
};

}  // namespace Roradirezozor301
