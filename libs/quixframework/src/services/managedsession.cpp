// A user session's managed services: look-up, binding, re-binding after a
// lost server, and expiry. Remote calls (choosing a server, asking its
// factory for the service) are made without the session's lock.
#define QUIX_MODULE "managedsession"

#include "quixframework/managedsession.h"

#include <new>

#include <quixlibhelper/genericclientexception.h>
#include <quixlibhelper/messageids.h>
#include <quixlibhelper/quixframeworkexception.h>
#include <tarnlib/diag.h>
#include <tarnlib/jtc.h>
#include <tarnlib/slog.h>

#include "binding.h"
#include "outofmemory.h"
#include "quixframework/managedsessions.h"
#include "quixframework/serverkinds.h"
#include "report.h"
#include "servicemetrics.h"

namespace Roradirezozor301 {

using namespace TarnLib301;

namespace {

/// How often one re-binding follows a server to its replacement (a
/// replacement lost meanwhile is followed again, but never in circles).
constexpr int kMaxReplacements = 3;

// Server kinds are compared without regard to case, so a kind spelled in any case counts as a CMS.
bool IsCMS(const ServerSpec& spec) { return spec.getKind().compareNoCase(ServerKinds::CMS) == 0; }

// Server and CMS names are matched case-insensitively everywhere in this file; for example "Srv1"
// and "SRV1" name the same server.
bool SameText(const SWCharString& a, const SWCharString& b) { return a.compareNoCase(b) == 0; }

// Turns a failed allocation into a null pointer, so the constructor reports it through
// ThrowOutOfMemory and does not let std::bad_alloc escape.
std::unique_ptr<MRWLock> MakeLock() {
    try {
        return std::make_unique<MRWLock>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Specs in this file are changed only on copies made here, never in place. The caller's spec and
// the spec another service holds may be read by other threads.
CSmartRefCountPtr<ServerSpec> CopyOf(const ServerSpec& spec) {
    return GuardAllocation([&] { return MakeSmartRefCount<ServerSpec>(spec); });
}

// The key of a service, borrowing the texts (`spec` must outlive it).
ServiceKeyView KeyOf(const SWCharString& id, const SWCharString& svc, const ServerSpec& spec) {
    // The fourth and fifth fields stay empty; the session table fills those positions with CMS and
    // URI. Inside one session, services differ by id, service name, server name, group and group
    // mode.
    return ServiceKeyView{id, svc, spec.nameView(), {}, {}, spec.getGroup(), spec.getGroupMode()};
}

// Prefers the exception's details and falls back to its full text when there are none.
SWCharString ReasonOf(const QUIXFrameworkException& e) {
    const SWCharString details = e.details();
    return details.empty() ? e.toString() : details;
}

// Raised as a ServerFailure with the server's name, the same code the retry loop in getService
// reacts to.
[[noreturn]] void ThrowDead(const SWCharString& server) {
    throw QUIXFrameworkException(QUIXFrameworkException::ServerFailure, u"The service is dead", MessageIds::ServerFailure,
                                 server.c_str());
}

}  // namespace

// The lock is made first, so that every later step can rely on it.
ManagedSession::ManagedSession(IServiceRouter* mgr, ManagedSessions* sessions, const SWCharString& cms,
                               const SWCharString& uri, const SWCharString& token)
    : m_lock(MakeLock()), m_cms(cms), m_uri(uri), m_token(token) {
    // MakeLock reports a failed allocation as null, which becomes the framework's out-of-memory
    // error here.
    if (!m_lock) ThrowOutOfMemory();
    // A session in a table shares that table's gate. Without a table it gets a gate of its own
    // with no table, so use.table() is null: the session then neither redirects nor re-files
    // itself.
    m_gate = sessions ? sessions->gate()
                      : GuardAllocation([&] { return MakeSmartRefCount<SessionGate>(mgr, nullptr); });
}

ManagedSession::~ManagedSession() = default;

// ---- references ---------------------------------------------------------------------------------

std::int32_t ManagedSession::addRef() const noexcept {
    // Two counts are kept. m_users counts addRef/release pairs; m_holders counts those plus
    // addHolder holders. Only the holder count decides deletion, and the returned value is the
    // user count.
    SInterlockedIncrement(m_holders);
    return SInterlockedIncrement(m_users);
}

std::int32_t ManagedSession::release() const noexcept {
    // The user count is read before the holder decrement that may delete the object, so the
    // returned value never touches freed memory.
    const std::int32_t users = SInterlockedDecrement(m_users);
    if (SInterlockedDecrement(m_holders) == 0) delete this;
    return users;
}

void ManagedSession::addHolder() const noexcept { SInterlockedIncrement(m_holders); }

// A holder keeps the object alive without counting as a user.
void ManagedSession::releaseHolder() const noexcept {
    if (SInterlockedDecrement(m_holders) == 0) delete this;
}

// ---- locking ------------------------------------------------------------------------------------

void ManagedSession::lock() const { m_lock->readLockReported(); }

void ManagedSession::lockModify() const { m_lock->writeLockReported(); }

void ManagedSession::releaseLock() const noexcept { m_lock->releaseReported(); }

// ---- expiry -------------------------------------------------------------------------------------

void ManagedSession::throwExpired() const {
    throw QUIXFrameworkException(QUIXFrameworkException::SessionExpired, u"Session has expired",
                                 MessageIds::SessionExpired, m_cms.c_str());
}

// A detached session counts as expired even if its state was never set to STATE_EXPIRED.
bool ManagedSession::expiredLocked() const { return getState() == STATE_EXPIRED || m_detached.load(); }

void ManagedSession::checkExpiry() const {
    MRWLock::ReadHold hold(*m_lock);
    if (expiredLocked()) throwExpired();
}

void ManagedSession::expire() {
    // Destroyed after the inner block closes the write hold, so the services' last references drop
    // without the session lock held.
    Released released;  // the services go after the lock is released
    {
        MRWLock::WriteHold hold(*m_lock);
        // A second expire does nothing, which makes repeated expiry harmless.
        if (getState() == STATE_EXPIRED) return;
        m_state.store(STATE_EXPIRED, std::memory_order_release);
        // Every service leaves the map, so nothing can be looked up after expiry. Their references
        // move into `released`.
        for (auto& [key, svc] : m_services) released.push_back(std::move(svc));
        m_services.clear();
    }
}

void ManagedSession::detach() {
    // expire may return early on an already expired session; the detached mark is set in either
    // case.
    expire();
    m_detached.store(true);
}

SWCharString ManagedSession::getCMS() const {
    MRWLock::ReadHold hold(*m_lock);
    return m_cms;
}

std::int32_t ManagedSession::size() const {
    MRWLock::ReadHold hold(*m_lock);
    return static_cast<std::int32_t>(m_services.size());
}

// ---- the service map ----------------------------------------------------------------------------

CSmartRefCountPtr<ManagedService> ManagedSession::findLocked(const ServiceKeyView& key, Released* released) {
    // Callers that hold only the read lock pass null for `released`.
    auto it = m_services.find(key);
    if (it == m_services.end()) return nullptr;
    // A dead entry is never returned. It is removed only when the caller can modify the map, that
    // is, when it passed `released`.
    if (!it->second->isDead()) return it->second;
    // A dead service is never handed out again: a new one takes its key.
    if (released) {
        // The reference moves into `released` rather than dropping here, so the service is not
        // destroyed while the lock is held.
        released->push_back(std::move(it->second));
        m_services.erase(it);
    }
    return nullptr;
}

void ManagedSession::file(ManagedService& svc) {
    // Replaces any earlier service filed under the same key, and takes a new reference to `svc`.
    m_services.insert_or_assign(svc.m_key, CSmartRefCountPtr<ManagedService>::Share(&svc));
}

void ManagedSession::unfile(ManagedService& svc, Released& released) {
    auto it = m_services.find(svc.m_key);
    // Removes the entry only if it is this very service, so a newer service filed under the same
    // key stays.
    if (it == m_services.end() || it->second.get() != &svc) return;
    released.push_back(std::move(it->second));
    m_services.erase(it);
}

bool ManagedSession::removeService(const SWCharString& id, const SWCharString& svc,
                                   const CSmartRefCountPtr<ServerSpec>& spec) {
    // The key borrows the spec's name, and `spec` outlives this call.
    const ServiceKeyView key = KeyOf(id, svc, *spec);
    {
        // A cheap check under the read lock means an absent key never takes the write lock.
        MRWLock::ReadHold hold(*m_lock);
        if (m_services.find(key) == m_services.end()) return false;
    }
    // Declared before the hold, so it is destroyed after the hold is released and the service is
    // dropped outside the lock.
    Released released;
    MRWLock::WriteHold hold(*m_lock);
    // Looked up again, because the entry may have gone between the two locks.
    auto it = m_services.find(key);
    if (it == m_services.end()) return false;
    released.push_back(std::move(it->second));
    m_services.erase(it);
    return true;
}

// ---- look-up ------------------------------------------------------------------------------------

CSmartRefCountPtr<ServerSpec> ManagedSession::redirectRequest(const CSmartRefCountPtr<ServerSpec>& spec) {
    // Fails closed: a closed gate or a missing table leaves the caller's spec as it was.
    SessionGate::Use use(*m_gate);
    if (!use || !use.table()) return spec;
    // The router resolves into a copy, so the caller's spec is untouched.
    CSmartRefCountPtr<ServerSpec> copy = CopyOf(*spec);
    try {
        use.router()->resolveServer(copy, m_uri);
        // Marks this thread as redirected, so canRedirectServer refuses a second redirect for the
        // same request.
        use.table()->setServerRedirected(true);
        return copy;
    } catch (const QUIXFrameworkException& e) {
        const SWCharString reason = e.toString();
        // Failures are only traced and the original spec is used. When every CMS is down, a CMS
        // request gets a message of its own.
        if (e.errCode() == QUIXFrameworkException::AllServersDown && IsCMS(*spec))
            STraceFmt(0, QUIX_MODULE,
                      u"redirectServer: this will happen only if all the CMSes dies. Ignore since it is best effort: %1",
                      reason);
        else
            STraceFmt(0, QUIX_MODULE, u"redirectServer: best effort: %1", reason);
    } catch (const CORBA::Exception& e) {
        STraceFmt(0, QUIX_MODULE, u"redirectServer: best effort: %1", GenericClientException(e).get_ReasonLine());
    }
    return spec;
}

CSmartRefCountPtr<ManagedService> ManagedSession::getService(const SWCharString& id, const SWCharString& svc,
                                                             const CSmartRefCountPtr<ServerSpec>& spec,
                                                             IManagedService::IHelperFactory& helperFactory,
                                                             const SWCharString& chosen) {
    bool redirect = false;
    // Only requests with the load-balancing id may be redirected, and only when the table allows
    // it for this spec and thread.
    if (id.compareNoCase(IManagedService::LB_ID) == 0) {
        SessionGate::Use use(*m_gate);
        redirect = use && use.table() && use.table()->canRedirectServer(spec);
    }
    // The caller's spec unless redirected (no count taken on the common road).
    CSmartRefCountPtr<ServerSpec> redirected;
    if (redirect) redirected = redirectRequest(spec);
    const CSmartRefCountPtr<ServerSpec>& request = redirected ? redirected : spec;

    // Keyed on the redirected spec when there is one, so the service is found under the server it
    // was resolved to.
    const ServiceKeyView key = KeyOf(id, svc, *request);
    Released released;  // goes after the lock is released
    CSmartRefCountPtr<ManagedService> service;
    std::shared_ptr<ManagedService::Binding> mine;
    // Most requests end in the read-locked pass: a bound, live service goes straight back to the
    // caller.
    for (;;) {
        std::shared_ptr<ManagedService::Binding> theirs;
        CSmartRefCountPtr<ManagedService> found;
        {
            MRWLock::ReadHold hold(*m_lock);
            if (expiredLocked()) throwExpired();
            found = findLocked(key, nullptr);
            // No binding in progress and not dead means the service is ready.
            if (found && !found->m_binding) return found;
            if (found) theirs = found->m_binding;
        }
        // Nothing found, or only a dead entry: the write lock is taken, and the state is checked
        // again since another thread may have filed the key meanwhile.
        if (!theirs) {
            MRWLock::WriteHold hold(*m_lock);
            if (expiredLocked()) throwExpired();
            found = findLocked(key, &released);
            if (found && !found->m_binding) return found;
            if (found) {
                theirs = found->m_binding;
            } else {
                // The helper is made under the write lock, so only one request creates the service
                // for a key.
                CSmartRefCountPtr<IManagedService::IStubHelper> helper = helperFactory.makeHelper();
                if (!helper) ThrowOutOfMemory();
                SessionGate::Use use(*m_gate);
                service = GuardAllocation([&] {
                    return CSmartRefCountPtr<ManagedService>::Adopt(
                        new ManagedService(use.router(), this, id, svc, CopyOf(*request), helper));
                });
                // A binding marked as creating: requests waiting on it take its failure as their
                // own.
                mine = GuardAllocation([] { return std::make_shared<ManagedService::Binding>(true); });
                service->m_binding = mine;
                // Filed before binding, so concurrent requests for the key find it and wait on
                // `mine` and do not create a second service.
                file(*service);
                break;
            }
        }
        // Another request binds this service: its outcome is ours.
        std::exception_ptr failure;
        // A failed creation is rethrown to every waiter. After a re-binding by bind() that failed,
        // or after any success, the loop looks again.
        if (!theirs->wait(failure) && theirs->creating) std::rethrow_exception(failure);
    }

    try {
        // A request that names no server may be served by any: it is bound
        // to the server chosen for it (so that its server is known when it
        // fails); when that one is found gone while binding (it is marked
        // dead then), another is chosen.
        const bool anyServer = request->getName().empty() && !IsCMS(*request);
        // The server chosen by the table serves the first try only; it is cleared afterwards so
        // later tries choose afresh.
        SWCharString pin = chosen;
        // Up to kMaxReplacements + 1 tries, which is 4, and only on ServerFailure for requests
        // that may use any server.
        for (int tries = 1;; ++tries) {
            try {
                if (anyServer) {
                    if (pin.empty()) {
                        SessionGate::Use use(*m_gate);
                        // With the gate closed, no server is chosen and the service keeps its
                        // nameless spec.
                        if (use) pin = use.router()->chooseServer(CopyOf(*request), m_uri);
                    }
                    if (!pin.empty()) {
                        CSmartRefCountPtr<ServerSpec> pinned = CopyOf(*request);
                        pinned->setName(pin);
                        MRWLock::WriteHold hold(*m_lock);
                        // Written under the write lock because other threads read m_server under
                        // the session lock.
                        service->m_server = pinned;
                    }
                    pin = SWCharString();
                }
                // fresh is true, so a new service is never treated as stateful, and lost-server
                // handling does not kill it.
                bindMarked(*service, false, true);
                break;
            } catch (const QUIXFrameworkException& e) {
                if (!anyServer || tries >= kMaxReplacements + 1 || e.errCode() != QUIXFrameworkException::ServerFailure)
                    throw;
                STraceFmt(1, QUIX_MODULE, u"get(): binding %1 on %2 failed, choosing another server: %3", svc,
                          service->getSvr()->getName(), e.toString());
                MRWLock::WriteHold hold(*m_lock);
                // Back to the nameless spec, so the next round chooses a server again.
                service->m_server = CopyOf(*request);
            }
        }
    } catch (...) {
        STraceFmt(0, QUIX_MODULE, u"Warning - get(): failed to validate new service, svc=%1, spec=%2, cms=%3, uri=%4",
                  svc, request->toString(), getCMS(), m_uri);
        {
            MRWLock::WriteHold hold(*m_lock);
            // Unfiled and unmarked before the waiters are woken, so that on their next look they
            // do not meet this failed service.
            unfile(*service, released);
            service->m_binding.reset();
        }
        // Called after the lock is released. The waiters rethrow this failure because the binding
        // is marked as creating.
        mine->fail(std::current_exception());
        throw;
    }
    {
        MRWLock::WriteHold hold(*m_lock);
        // Reset before succeed(), so a woken waiter finds no binding and returns the service.
        service->m_binding.reset();
    }
    mine->succeed();
    return service;
}

// ---- binding ------------------------------------------------------------------------------------

void ManagedSession::bind(ManagedService& svc, bool rebinding) {
    // Loops until this thread either finds the service valid or has bound it itself.
    for (;;) {
        std::shared_ptr<ManagedService::Binding> theirs, mine;
        {
            MRWLock::WriteHold hold(*m_lock);
            if (expiredLocked()) throwExpired();
            // Another thread is binding this service, so this one waits for that outcome.
            if (svc.m_binding) {
                theirs = svc.m_binding;
            } else {
                const std::int32_t state = svc.getState();
                // A valid service needs nothing, and a dead one is never bound again.
                if (state == ManagedService::STATE_VALID) return;
                if (state == ManagedService::STATE_DEAD) ThrowDead(svc.m_server->getName());
                svc.m_state.store(ManagedService::STATE_INVALID, std::memory_order_release);
                // Not a creating binding. getService waiters retry on its failure rather than
                // rethrowing it.
                mine = GuardAllocation([] { return std::make_shared<ManagedService::Binding>(); });
                svc.m_binding = mine;
            }
        }
        if (theirs) {
            // Bound by another thread meanwhile: its failure is ours too.
            std::exception_ptr failure;
            if (!theirs->wait(failure)) std::rethrow_exception(failure);
            // After a successful wait the state is checked again; it is normally valid by then.
            continue;
        }
        try {
            bindMarked(svc, rebinding);
        } catch (...) {
            {
                MRWLock::WriteHold hold(*m_lock);
                // The binding is cleared before failing or succeeding, so a waiter that wakes sees
                // the settled state.
                svc.m_binding.reset();
            }
            mine->fail(std::current_exception());
            throw;
        }
        {
            MRWLock::WriteHold hold(*m_lock);
            svc.m_binding.reset();
        }
        mine->succeed();
        return;
    }
}

void ManagedSession::bindMarked(ManagedService& svc, bool rebinding, bool fresh) {
    CSmartRefCountPtr<ServerSpec> server;
    SWCharString name;
    bool sessionInvalid = false;
    {
        // A snapshot taken under the read lock; the remote calls below run without the lock.
        MRWLock::ReadHold hold(*m_lock);
        server = svc.m_server;
        name = svc.m_svc;
        sessionInvalid = getState() == STATE_INVALID;
    }
    // A stateful service comes back on its own server or not at all; a new
    // one has no state yet.
    const bool stateful = !fresh && !IsCMS(*server) && svc.m_helper->isStateful();
    // The router's invalidation count is read before the remote call and is stored with the new
    // stub once binding succeeds.
    std::uint64_t seen = 0;
    {
        SessionGate::Use use(*m_gate);
        if (use) seen = use.router()->invalidations();
    }
    Move move;
    // Only a stateless service, on an invalid session or when re-binding, may follow its lost
    // server to a replacement.
    if (!stateful && (sessionInvalid || rebinding)) move = followLostServer(server);
    const CSmartRefCountPtr<ServerSpec> target = move.server ? move.server : server;
    const SWCharString serverName = target->getName();

    // Owned here until it is stored in svc.m_stub or released on failure.
    CORBA::Object_ptr stub = CORBA::Object::_nil();
    try {
        try {
            [[maybe_unused]] JTCAdoptCurrentThread adopt;
            CORBA::Object_var object = svc.m_helper->getService(name, target, m_uri, m_token);
            if (CORBA::is_nil(object))
                throw QUIXFrameworkException(QUIXFrameworkException::NarrowFailed,
                                             u"The returned service object is null", MessageIds::NarrowFailed,
                                             name.c_str(), serverName.c_str());
            stub = svc.m_helper->narrowService(object.in());
            if (CORBA::is_nil(stub)) {
                QUIX_REPORT(u"validate(): failed to narrow object, serviceName: %1, make sure the stubhelper are the "
                            u"correct one",
                            name);
                throw QUIXFrameworkException(
                    QUIXFrameworkException::NarrowFailed,
                    u"Failed to narrow down the service, make sure the stubhelper is the right one",
                    MessageIds::NarrowFailed, name.c_str(), serverName.c_str());
            }
        } catch (const CORBA::Exception& e) {
            const SWCharString reason = GenericClientException(e).get_ReasonLine();
            STraceFmt(0, QUIX_MODULE,
                      u"validate(): catch system exception when get service %1 from server %2, reason: %3", name,
                      serverName, reason);
            throw QUIXFrameworkException(QUIXFrameworkException::ServerFailure, reason.c_str(),
                                         MessageIds::ServerFailure, serverName.c_str());
        }
    } catch (const QUIXFrameworkException& e) {
        // A stateful service cannot move. Losing its server kills the stateful services on it and
        // suspends the others.
        if (stateful) {
            Released released;
            MRWLock::WriteHold hold(*m_lock);
            handleConnectionError(serverName, ReasonOf(e), released);
        }
        throw;
    }

    // A move to another CMS changes the session's key, so the table must file the session again.
    bool refile = !move.cms.empty();
    {
        Released released;
        MRWLock::WriteHold hold(*m_lock);
        // The session expired or the service died during the remote call: the fresh stub is
        // released and never stored.
        if (expiredLocked() || svc.isDead()) {
            CORBA::release(stub);
            if (expiredLocked()) throwExpired();
            ThrowDead(serverName);
        }
        // Runs under the write lock, because redirectSession walks and changes the service map.
        if (!move.cms.empty()) redirectSession(move.cms, svc);
        if (move.server) svc.m_server = move.server;
        // The old stub is released before the new one is stored.
        svc.releaseStub();
        svc.m_stub = stub;
        // Metered under the kind and name of the server the service finally ended on.
        const ServerMeters& meters = MetersOf(svc.m_server->getKind(), svc.m_server->getName());
        svc.m_meters.store(&meters, std::memory_order_release);
        meters.bound.inc();
        meters.up.set(1);
        svc.m_checkedInvalidations.store(seen, std::memory_order_release);
        svc.m_state.store(ManagedService::STATE_VALID, std::memory_order_release);
        // The first successful binding after an invalidation makes the session valid again, and
        // the session is re-filed.
        if (getState() == STATE_INVALID) {
            m_state.store(STATE_VALID, std::memory_order_release);
            refile = true;
        }
        file(svc);
    }
    if (refile) {
        SessionGate::Use use(*m_gate);
        // Done outside the session lock. The table files the session under its current CMS and URI
        // by insert_or_assign.
        if (use && use.table()) use.table()->validate(*this);
    }
}

ManagedSession::Move ManagedSession::followLostServer(const CSmartRefCountPtr<ServerSpec>& server) {
    Move move;
    SessionGate::Use use(*m_gate);
    if (!use) return move;
    IServiceRouter* mgr = use.router();
    CSmartRefCountPtr<ServerSpec> spec = server;
    // At most kMaxReplacements rounds. For example, if A is invalid and B is chosen, the next
    // round checks B: a valid B ends with B as the move, while an invalid B may move on to a third
    // server.
    for (int round = 0; round < kMaxReplacements; ++round) {
        if (mgr->isServerValid(spec)) break;
        const bool cms = IsCMS(*spec);
        // A nameless CMS spec is known by its CMS name.
        const SWCharString lost = spec->getName().empty() && cms ? spec->getCMS() : spec->getName();
        // A spec without a server name is served by whichever server
        // binding finds; a named one moves only when it allows a replacement.
        if (lost.empty() || !spec->wasReplaceAllowed()) break;
        const SWCharString chosen = mgr->chooseServer(CopyOf(*spec), m_uri);
        // Nothing chosen, or the same server chosen again, ends the search.
        if (chosen.empty() || SameText(chosen, lost)) break;
        CSmartRefCountPtr<ServerSpec> moved = CopyOf(*spec);
        // For a CMS, both the CMS and the name change, and move.cms records the new CMS for the
        // session.
        if (cms) {
            moved->setCMS(chosen);
            moved->setName(chosen);
            move.cms = chosen;
        } else {
            moved->setName(chosen);
        }
        spec = moved;
        move.server = moved;
    }
    return move;
}

void ManagedSession::redirectSession(const SWCharString& cms, ManagedService& current) {
    const SWCharString from = m_cms;
    m_cms = cms;
    // Skips `current`, whose server the caller sets next. Other services bound through the old CMS
    // get copies of their specs that point at the new CMS.
    for (auto& [key, s] : m_services) {
        if (s.get() == &current || !SameText(s->m_server->getCMS(), from)) continue;
        CSmartRefCountPtr<ServerSpec> moved = CopyOf(*s->m_server);
        moved->setCMS(cms);
        if (IsCMS(*moved)) moved->setName(cms);
        s->m_server = moved;
        // Bound through the old CMS: bound again on next use.
        if (s->getState() == ManagedService::STATE_VALID) s->drop(ManagedService::STATE_INVALID);
    }
    SessionGate::Use use(*m_gate);
    // With the gate closed or no table there is no sink, and no event is sent.
    const CSmartRefCountPtr<RoutingEventSink> sink = use && use.table() ? use.table()->getEventSink() : nullptr;
    if (sink && sink->wanted()) {
        RoutingEvent event;
        event.kind = RoutingEvent::SessionRedirected;
        event.serverKind = ServerKinds::CMS;
        event.fromServer = from;
        event.toServer = cms;
        event.session = m_uri;
        event.reason = u"its management server was lost";
        sink->emit(event);
    }
}

void ManagedSession::handleConnectionError(const SWCharString& server, const SWCharString& reason,
                                           Released& released) {
    // The affected services are collected first, because unfile erases from the map and would
    // break the iteration.
    Released affected;
    for (auto& [key, s] : m_services)
        if (SameText(s->m_server->getName(), server)) affected.push_back(s);
    for (const auto& s : affected) {
        // A stateful service is killed and unfiled; a stateless one is only suspended.
        if (s->m_helper->isStateful()) {
            STraceFmt(0, QUIX_MODULE, u"(handleConnectionError:1):killing %1:", s->toString());
            s->kill(u"its server was lost: " + reason);
            unfile(*s, released);
        } else {
            STraceFmt(0, QUIX_MODULE, u"(handleConnectionError:2):suspending %1:", s->toString());
            s->suspend(u"its server was lost: " + reason);
        }
    }
}

void ManagedSession::invalidateServer(const CSmartRefCountPtr<ServerSpec>& spec) {
    const SWCharString name = spec->getName(), cms = spec->getCMS();
    const bool lostCMS = IsCMS(*spec);
    // Declared before the hold, so the unfiled services drop after the lock is released.
    Released released;  // goes after the lock is released
    MRWLock::WriteHold hold(*m_lock);
    // An expired session is left as it is.
    if (getState() == STATE_EXPIRED) return;
    // The session becomes invalid, so its next binding follows lost servers and validates it
    // again.
    m_state.store(STATE_INVALID, std::memory_order_release);
    Released stateful;
    for (auto& [key, s] : m_services) {
        const ServerSpec& bound = *s->m_server;
        // Matches by server name when the spec has one. A lost CMS also matches CMS-kind services
        // under the same CMS.
        const bool onServer = !name.empty() && SameText(bound.getName(), name);
        const bool onCMS = lostCMS && IsCMS(bound) && SameText(bound.getCMS(), cms);
        // Dead services and services being bound are left alone.
        if (!(onServer || onCMS) || s->isDead() || s->m_binding) continue;
        // A stateful service lost its state with its server: it is dead,
        // never bound again somewhere else or afresh.
        if (onServer && !IsCMS(bound) && s->m_helper->isStateful())
            stateful.push_back(s);
        else
            s->drop(ManagedService::STATE_INVALID);
    }
    // Killed in a second pass, because unfile would change the map while it is being iterated.
    for (const auto& s : stateful) {
        s->kill(u"its server was found unreachable");
        unfile(*s, released);
    }
}

void ManagedSession::suspectServer(const CSmartRefCountPtr<ServerSpec>& spec) {
    // Lighter than invalidateServer: the session state is kept, and only valid, stateless or CMS
    // services on the named server are marked for re-binding.
    const SWCharString name = spec->getName();
    // A nameless spec names no server, so nothing is suspected.
    if (name.empty()) return;
    MRWLock::WriteHold hold(*m_lock);
    if (getState() == STATE_EXPIRED) return;
    for (auto& [key, s] : m_services) {
        const ServerSpec& bound = *s->m_server;
        if (!SameText(bound.getName(), name) || s->m_binding || s->getState() != ManagedService::STATE_VALID) continue;
        if (!IsCMS(bound) && s->m_helper->isStateful()) continue;
        s->drop(ManagedService::STATE_INVALID);
    }
}

}  // namespace Roradirezozor301
