// ManagedService: one service of a platform server held for a user session
// (ManagedSession). It keeps the service's stub, the server it is bound to
// and a state: 1 valid (bound), 2 invalid (to be bound), 5 failed (a call on
// the stub failed), 6 dead (never bound again: ask for a new service), 7
// suspended (its server was lost; bound again on next use).
//
// Use: before a call, `if (!svc->checkState()) svc->reValidate();`, then
// call a duplicate of the stub (duplicateStub(); CallManaged in
// <quixframework/managedcall.h> does all this). After a failed call that the
// helper calls recoverable, markFailedState() and reValidate(): a stateless
// service is bound again (on another server when its own is no longer
// offered and the spec allows a replacement), a stateful one is killed
// (QUIXFrameworkException ServerFailure). The operations that change the
// service take the session's write lock themselves, so they must not be
// called while the calling thread holds the session lock for reading; no
// remote call is made while the session's lock is held.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include <quixorb/corba.h>

#include "quixframework/imanagedservice.h"
#include "quixframework/iservicerouter.h"
#include "quixframework/servicekey.h"

namespace Roradirezozor301 {

class ManagedSession;
struct ServerMeters;

class ManagedService : public IManagedService {
public:
    enum State : std::int32_t {
        STATE_VALID = 1,
        STATE_INVALID = 2,
        STATE_FAILED = 5,
        STATE_DEAD = 6,
        STATE_SUSPENDED = 7,
    };

    /// A service of `session` (which it keeps alive), not bound yet (state 2).
    ManagedService(IServiceRouter* mgr, ManagedSession* session, const SWCharString& id, const SWCharString& svc,
                   const CSmartRefCountPtr<ServerSpec>& server, const CSmartRefCountPtr<IStubHelper>& helper);
    ManagedService(const ManagedService&) = delete;
    ManagedService& operator=(const ManagedService&) = delete;

    // ---- IManagedService -------------------------------------------------------
    SWCharString getSvc() const override;
    CSmartRefCountPtr<ServerSpec> getSvr() const override;
    SWCharString getCMS() const override;
    SWCharString getURI() const override;
    SWCharString getID() const override { return m_id; }
    CSmartRefCountPtr<IStubHelper> getHelper() const override { return m_helper; }
    SWCharString getToken() const override;

    /// The stub (not duplicated; nil while not valid). It stays valid while
    /// the caller holds the session lock (getSessionLock).
    CORBA::Object_ptr getStub() const noexcept { return m_stub; }
    /// A new reference to the stub while the service is valid (nil
    /// otherwise): it stays usable after the service is bound elsewhere,
    /// and is released by the caller.
    CORBA::Object_ptr duplicateStub() const;
    /// False when the server the service is bound to has been found dead
    /// since the service last looked (one atomic read while nothing was
    /// found dead anywhere).
    bool keepsItsServer();
    CSmartRefCountPtr<ManagedSession> getSession() const;
    CSmartRefCountPtr<ManagedService> getManagedService();
    void setSvc(const SWCharString& svc);
    void setSvr(const CSmartRefCountPtr<ServerSpec>& server);
    /// The metrics of the server the service was last bound to (null before
    /// its first binding); one atomic read.
    const ServerMeters* meters() const noexcept { return m_meters.load(std::memory_order_acquire); }
    /// The key the service is filed under in its session.
    const ServiceKey& getKey() const noexcept { return m_key; }

    /// Binds the stub through the helper. Throws QUIXFrameworkException:
    /// NarrowFailed (no object, or not of the helper's interface),
    /// ServerFailure (a system exception on the way).
    void validate();
    /// Binds a failed, invalid or suspended service again (see above);
    /// nothing for a valid one. Throws "Session has expired"
    /// (SessionExpired) for an expired session, ServerFailure for a dead
    /// or stateful failed service, and what binding throws.
    void reValidate();
    /// Drops the stub: 2 invalid, 6 dead, 7 suspended. `reason` goes to the
    /// routing event.
    void invalidate();
    void kill(const SWCharString& reason);
    void suspend(const SWCharString& reason);
    /// A call on the stub failed: state 5 (the stub is kept until re-validation).
    void markFailedState();
    /// A call on the stub failed with `e`: state 5; when the connection to
    /// the server was lost, the server is also marked dead at once (no
    /// other session is sent to it until it answers again) and the other
    /// services of the session on it are bound again on their next use.
    void markFailedState(const CORBA::SystemException& e);
    /// A call on the stub ran out of time (`e`): its server may have carried
    /// it out, so nothing is done again, but the server becomes suspect: it
    /// is marked dead until a background probe finds it answering, and the
    /// session's stateless services on it (this one too) are bound again on
    /// their next use. A stateful service stays bound.
    void markTimedOut(const CORBA::SystemException& e);
    /// Hands the stub to the helper's disposeService (its exceptions are
    /// ignored) and releases it.
    void releaseStub() noexcept;

    /// True when valid; throws "Session has expired" for an expired session.
    bool checkState() const;
    std::int32_t getState() const noexcept { return m_state.load(std::memory_order_acquire); }
    bool isDead() const noexcept { return getState() == STATE_DEAD; }
    bool isSuspended() const noexcept { return getState() == STATE_SUSPENDED; }
    bool isRecoverable(const CORBA::SystemException& e) const { return m_helper->isRecoverable(e); }

    /// The session's lock for reading, held while the stub is used.
    void getSessionLock() const;
    void releaseSessionLock() const;
    /// Lets the session table run the service manager's periodic work (at
    /// most once a minute).
    void pulse();
    /// "ManagedService()<state>,<svc>, <server>, <cms>, <uri>, <token>)";
    /// the logon token is shown as "****" (never in the clear).
    SWCharString toString() const;
    /// For tests of callers: raises COMM_FAILURE or OBJECT_NOT_EXIST with a
    /// chance of one in ten each, never twice in a row.
    void triggerTestExceptions();

protected:
    ~ManagedService() override;

private:
    friend class ManagedSession;
    /// A binding in progress (outside the session's lock): who waits for
    /// it learns its outcome.
    struct Binding;

    void drop(std::int32_t state) noexcept;
    /// The stub's stringified reference (empty without one).
    SWCharString stubReference() const;
    void emitEvent(std::int32_t kind, const SWCharString& from, const SWCharString& to,
                   const SWCharString& reason) const;

    IServiceRouter* m_mgr;
    ManagedSession* m_session;
    SWCharString m_svc;
    CSmartRefCountPtr<ServerSpec> m_server;
    SWCharString m_id;
    CORBA::Object_ptr m_stub = CORBA::Object::_nil();
    CSmartRefCountPtr<IStubHelper> m_helper;
    std::atomic<std::int32_t> m_state{STATE_INVALID};
    std::atomic<bool> m_testFaultFlag{false};
    ServiceKey m_key;
    std::shared_ptr<Binding> m_binding;  // guarded by the session's lock
    /// The router's count of servers found dead when the service last
    /// checked its server.
    std::atomic<std::uint64_t> m_checkedInvalidations{0};
    std::atomic<const ServerMeters*> m_meters{nullptr};
};

}  // namespace Roradirezozor301
