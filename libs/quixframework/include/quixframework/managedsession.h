// ManagedSession: the managed services of one user session on one
// management server (CMS), filed by ServiceKey (id, service name, server
// name, group settings; letter case ignored). It finds or creates and binds
// a service, re-binds services whose server was lost (moving a stateless
// service to another server, or the whole session to another CMS),
// invalidates, kills or suspends the services of a failed server, and
// expires: every later use then raises "Session has expired".
//
// The session's lock guards its map and its services' bindings, and is never
// held across a remote call: binding a service marks it as being bound,
// asks for the server and the service without the lock, and files the
// result under a short write hold; requests that want the same service
// meanwhile wait for that binding and share its outcome.
//
// References are counted twice: holders (every reference, including one per
// managed service) and users (callers' references). The session lives while
// either a caller or one of its services refers to it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <tarnlib/containers.h>
#include <tarnlib/locks.h>

#include "quixframework/iservicerouter.h"
#include "quixframework/managedservice.h"
#include "quixframework/mrwlock.h"
#include "quixframework/servicekey.h"
#include "quixframework/sessiongate.h"

namespace Roradirezozor301 {

class ManagedSessions;

class ManagedSession : public TarnLib301::CRefCount {
public:
    enum State : std::int32_t {
        STATE_VALID = 1,
        STATE_INVALID = 2,  ///< a server of the session was lost: its services look for theirs again
        STATE_EXPIRED = 3,  ///< final
    };

    /// Throws QUIXFrameworkException OutOfMemory when its lock cannot be made.
    ManagedSession(IServiceRouter* mgr, ManagedSessions* sessions, const SWCharString& cms, const SWCharString& uri,
                   const SWCharString& token);
    ManagedSession(const ManagedSession&) = delete;
    ManagedSession& operator=(const ManagedSession&) = delete;

    /// A caller's reference: both counters; returns the users count.
    std::int32_t addRef() const noexcept override;
    /// Drops a caller's reference; the session goes with its last holder.
    std::int32_t release() const noexcept override;
    std::int32_t getUsers() const noexcept { return m_users.load(); }
    std::int32_t getHolders() const noexcept { return m_holders.load(); }

    /// The service filed under (id, svc, the spec's name and group
    /// settings), created and bound when there is none. With LB_ID the
    /// spec's server is chosen again first (when the redirect rule allows;
    /// best effort). A new service of a spec that names no server is bound
    /// to `chosen` when given (a server just chosen for the request), else
    /// to one the manager chooses now. Throws "Session has expired" and
    /// what binding throws (the new service is then dropped).
    CSmartRefCountPtr<ManagedService> getService(const SWCharString& id, const SWCharString& svc,
                                                 const CSmartRefCountPtr<ServerSpec>& spec,
                                                 IManagedService::IHelperFactory& helperFactory,
                                                 const SWCharString& chosen = SWCharString());
    /// Takes out the service filed under (id, svc, the spec's name and
    /// group settings); false when there is none.
    bool removeService(const SWCharString& id, const SWCharString& svc, const CSmartRefCountPtr<ServerSpec>& spec);

    /// Throws QUIXFrameworkException SessionExpired ("Session has
    /// expired", 61300, the CMS) when the session has expired.
    void checkExpiry() const;
    /// Ends the session: state 3, services dropped (callers' references stay
    /// usable objects whose use raises "Session has expired").
    void expire();
    /// The server of `spec` was lost: the session becomes invalid and its
    /// services on that server (for a CMS spec: on that CMS) are
    /// invalidated, so that their next use binds them again (a stateful one
    /// is killed).
    void invalidateServer(const CSmartRefCountPtr<ServerSpec>& spec);
    /// The server of `spec` is suspect (a call to it ran out of time): the
    /// session's stateless services on it are bound again on their next
    /// use; stateful ones stay where they are.
    void suspectServer(const CSmartRefCountPtr<ServerSpec>& spec);

    std::int32_t getState() const noexcept { return m_state.load(std::memory_order_acquire); }
    /// The session's CMS (changes when the session is redirected).
    SWCharString getCMS() const;
    SWCharString getURI() const { return m_uri; }
    SWCharString getToken() const { return m_token; }
    /// The number of filed services.
    std::int32_t size() const;

    /// The session's lock: read (lock), write (lockModify), release. A
    /// misuse (an upgrade from read to write) is reported and raised.
    void lock() const;
    void lockModify() const;
    void releaseLock() const noexcept;

protected:
    ~ManagedSession() override;

private:
    friend class ManagedService;
    friend class ManagedSessions;
    using Released = std::vector<CSmartRefCountPtr<ManagedService>>;
    /// Where a lost server's service goes: a server of the same kind, or
    /// for a management server the whole session to another CMS.
    struct Move {
        CSmartRefCountPtr<ServerSpec> server;  ///< the service's new server spec (null: stays)
        SWCharString cms;                      ///< the session's new CMS (empty: stays)
    };

    void addHolder() const noexcept;
    void releaseHolder() const noexcept;
    [[noreturn]] void throwExpired() const;
    bool expiredLocked() const;
    /// A copy of `spec` whose server was chosen again; `spec` itself when
    /// that fails (traced: redirection is best effort).
    CSmartRefCountPtr<ServerSpec> redirectRequest(const CSmartRefCountPtr<ServerSpec>& spec);
    /// The filed service of `key` (null when none, or dead: taken out).
    CSmartRefCountPtr<ManagedService> findLocked(const ServiceKeyView& key, Released* released);
    void file(ManagedService& svc);
    void unfile(ManagedService& svc, Released& released);

    // Binding, without the session's lock except where it says so.
    /// Binds `svc` (invalid or suspended) unless it is valid; when another
    /// thread binds it, waits for that binding and shares its outcome.
    /// `rebinding`: the service lost its server (a stateless one may move).
    void bind(ManagedService& svc, bool rebinding);
    /// The binding proper, by the thread that marked `svc` as being bound.
    /// A `fresh` service (bound for the first time) holds no state yet: it
    /// may go to another server even when it is stateful.
    void bindMarked(ManagedService& svc, bool rebinding, bool fresh = false);
    /// Where the service of `server` goes when its server is lost (router
    /// calls, no lock); empty when it stays.
    Move followLostServer(const CSmartRefCountPtr<ServerSpec>& server);
    /// Under the write lock: the session moves to the management server `cms`.
    void redirectSession(const SWCharString& cms, ManagedService& current);
    void handleConnectionError(const SWCharString& server, const SWCharString& reason, Released& released);
    /// Expires and forgets the table and the manager (the table is going).
    void detach();

    mutable TarnLib301::SInterlockedInt32s m_holders{1};
    mutable TarnLib301::SInterlockedInt32s m_users{1};
    std::unique_ptr<MRWLock> m_lock;
    CSmartRefCountPtr<SessionGate> m_gate;
    std::atomic<bool> m_detached{false};
    std::atomic<std::int32_t> m_state{STATE_VALID};
    SWCharString m_cms;  // guarded by m_lock
    const SWCharString m_uri;
    const SWCharString m_token;
    TarnLib301::ZOMap<ServiceKey, CSmartRefCountPtr<ManagedService>, ServiceKeyLess> m_services;
};

}  // namespace Roradirezozor301
