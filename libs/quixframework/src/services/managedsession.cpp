// A user session's managed services: look-up, binding, re-binding after a
// lost server, and expiry.
#define QUIX_MODULE "managedsession"

#include "quixframework/managedsession.h"

#include <new>

#include <quixlibhelper/genericclientexception.h>
#include <quixlibhelper/messageids.h>
#include <quixlibhelper/quixframeworkexception.h>
#include <tarnlib/diag.h>
#include <tarnlib/slog.h>

#include "lockholds.h"
#include "outofmemory.h"
#include "quixframework/managedsessions.h"
#include "quixframework/serverkinds.h"
#include "report.h"

namespace Roradirezozor301 {

using namespace TarnLib301;

namespace {

/// How often one re-binding follows a server to its replacement (a
/// replacement lost meanwhile is followed again, but never in circles).
constexpr int kMaxReplacements = 3;

bool IsCMS(const ServerSpec& spec) { return spec.getKind().compareNoCase(ServerKinds::CMS) == 0; }

bool SameText(const SWCharString& a, const SWCharString& b) { return a.compareNoCase(b) == 0; }

std::unique_ptr<MRWLock> MakeLock() {
    try {
        return std::make_unique<MRWLock>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

CSmartRefCountPtr<ServerSpec> CopyOf(const ServerSpec& spec) {
    return GuardAllocation([&] { return MakeSmartRefCount<ServerSpec>(spec); });
}

ServiceKey KeyOf(const SWCharString& id, const SWCharString& svc, const ServerSpec& spec) {
    return ServiceKey(id, svc, spec.getName(), SWCharString(), SWCharString(), spec.getGroup(), spec.getGroupMode());
}

SWCharString ReasonOf(const QUIXFrameworkException& e) {
    const SWCharString details = e.details();
    return details.empty() ? e.toString() : details;
}

}  // namespace

ManagedSession::ManagedSession(IServiceRouter* mgr, ManagedSessions* sessions, const SWCharString& cms,
                               const SWCharString& uri, const SWCharString& token)
    : m_lock(MakeLock()), m_mgr(mgr), m_sessions(sessions), m_cms(cms), m_uri(uri), m_token(token) {
    if (!m_lock) ThrowOutOfMemory();
}

ManagedSession::~ManagedSession() = default;

// ---- references ---------------------------------------------------------------------------------

std::int32_t ManagedSession::addRef() const noexcept {
    SInterlockedIncrement(m_holders);
    return SInterlockedIncrement(m_users);
}

std::int32_t ManagedSession::release() const noexcept {
    const std::int32_t users = SInterlockedDecrement(m_users);
    if (SInterlockedDecrement(m_holders) == 0) delete this;
    return users;
}

void ManagedSession::addHolder() const noexcept { SInterlockedIncrement(m_holders); }

void ManagedSession::releaseHolder() const noexcept {
    if (SInterlockedDecrement(m_holders) == 0) delete this;
}

// ---- locking ------------------------------------------------------------------------------------

void ManagedSession::lock() const {
    try {
        m_lock->readLock(MRWLock::WAIT_FOREVER);
    } catch (const SynchronizationException& e) {
        QUIX_REPORT(u"lock(): should never happen, details: %1", SWCharString::FromUtf8(e.getText()));
        throw;
    }
}

void ManagedSession::lockModify() const {
    try {
        m_lock->writeLock(MRWLock::WAIT_FOREVER);
    } catch (const SynchronizationException& e) {
        QUIX_REPORT(u"lockModifiy(): should never happen, details: %1", SWCharString::FromUtf8(e.getText()));
        throw;
    }
}

void ManagedSession::releaseLock() const noexcept {
    try {
        m_lock->release();
    } catch (const SynchronizationException& e) {
        QUIX_REPORT(u"releaseLock(): should never happen, details: %1", SWCharString::FromUtf8(e.getText()));
    }
}

// ---- expiry -------------------------------------------------------------------------------------

void ManagedSession::throwExpired() const {
    throw QUIXFrameworkException(QUIXFrameworkException::SessionExpired, u"Session has expired",
                                 MessageIds::SessionExpired, m_cms.c_str());
}

void ManagedSession::checkExpiry() const {
    ReadHold hold(*this);
    if (getState() == STATE_EXPIRED || !m_sessions.load()) throwExpired();
}

void ManagedSession::expire() {
    Released released;  // the services go after the lock is released
    {
        WriteHold hold(*this);
        if (getState() == STATE_EXPIRED) return;
        m_state.store(STATE_EXPIRED, std::memory_order_release);
        for (auto& [key, svc] : m_services) released.push_back(std::move(svc));
        m_services.clear();
    }
}

void ManagedSession::detach() {
    expire();
    WriteHold hold(*this);
    m_sessions.store(nullptr);
    m_mgr.store(nullptr);
}

SWCharString ManagedSession::getCMS() const {
    ReadHold hold(*this);
    return m_cms;
}

std::int32_t ManagedSession::size() const {
    ReadHold hold(*this);
    return static_cast<std::int32_t>(m_services.size());
}

// ---- the service map ----------------------------------------------------------------------------

CSmartRefCountPtr<ManagedService> ManagedSession::findLocked(const ServiceKey& key, Released* released) {
    auto it = m_services.find(key);
    if (it == m_services.end()) return nullptr;
    if (!it->second->isDead()) return it->second;
    // A dead service is never handed out again: a new one takes its key.
    if (released) {
        released->push_back(std::move(it->second));
        m_services.erase(it);
    }
    return nullptr;
}

void ManagedSession::file(ManagedService& svc) {
    m_services.insert_or_assign(svc.m_key, CSmartRefCountPtr<ManagedService>::Share(&svc));
}

void ManagedSession::unfile(ManagedService& svc, Released& released) {
    auto it = m_services.find(svc.m_key);
    if (it == m_services.end() || it->second.get() != &svc) return;
    released.push_back(std::move(it->second));
    m_services.erase(it);
}

bool ManagedSession::removeService(const SWCharString& id, const SWCharString& svc,
                                   const CSmartRefCountPtr<ServerSpec>& spec) {
    const ServiceKey key = KeyOf(id, svc, *spec);
    {
        ReadHold hold(*this);
        if (m_services.find(key) == m_services.end()) return false;
    }
    Released released;
    WriteHold hold(*this);
    auto it = m_services.find(key);
    if (it == m_services.end()) return false;
    released.push_back(std::move(it->second));
    m_services.erase(it);
    return true;
}

// ---- look-up ------------------------------------------------------------------------------------

CSmartRefCountPtr<ServerSpec> ManagedSession::redirectRequest(const CSmartRefCountPtr<ServerSpec>& spec) {
    IServiceRouter* mgr = m_mgr.load();
    ManagedSessions* sessions = m_sessions.load();
    if (!mgr || !sessions) return spec;
    CSmartRefCountPtr<ServerSpec> copy = CopyOf(*spec);
    try {
        mgr->resolveServer(copy, m_uri);
        sessions->setServerRedirected(true);
        return copy;
    } catch (const QUIXFrameworkException& e) {
        const SWCharString reason = e.toString();
        if (e.errCode() == QUIXFrameworkException::AllServersDown && IsCMS(*spec))
            STraceFmt(0, QUIX_MODULE,
                      u"redirectServer: this will happen only if all the CMSes dies. Ignore since it is best effort: %1",
                      reason);
        else
            STraceFmt(0, QUIX_MODULE, u"redirectServer: best effort: %1", reason);
    } catch (const CORBA::Exception& e) {
        STraceFmt(0, QUIX_MODULE, u"redirectServer: best effort: %1", GenericClientException(e).get_Reason());
    }
    return spec;
}

CSmartRefCountPtr<ManagedService> ManagedSession::getService(const SWCharString& id, const SWCharString& svc,
                                                             const CSmartRefCountPtr<ServerSpec>& spec,
                                                             IManagedService::IHelperFactory& helperFactory) {
    CSmartRefCountPtr<ServerSpec> request = spec;
    ManagedSessions* sessions = m_sessions.load();
    if (sessions && id.compareNoCase(IManagedService::LB_ID) == 0 && sessions->canRedirectServer(spec))
        request = redirectRequest(spec);

    const ServiceKey key = KeyOf(id, svc, *request);
    {
        ReadHold hold(*this);
        if (getState() == STATE_EXPIRED || !m_sessions.load()) throwExpired();
        if (CSmartRefCountPtr<ManagedService> found = findLocked(key, nullptr)) return found;
    }

    Released released;  // goes after the lock is released
    WriteHold hold(*this);
    if (getState() == STATE_EXPIRED || !m_sessions.load()) throwExpired();
    if (CSmartRefCountPtr<ManagedService> found = findLocked(key, &released)) return found;

    CSmartRefCountPtr<IManagedService::IStubHelper> helper = helperFactory.makeHelper();
    if (!helper) ThrowOutOfMemory();
    CSmartRefCountPtr<ManagedService> service = GuardAllocation([&] {
        return CSmartRefCountPtr<ManagedService>::Adopt(
            new ManagedService(m_mgr.load(), this, id, svc, CopyOf(*request), helper));
    });
    file(*service);
    try {
        // A request that names no server may be served by any: when the
        // chosen one is found gone while binding (it is marked dead then),
        // another is chosen.
        const bool anyServer = request->getName().empty() && !IsCMS(*request);
        for (int tries = 1;; ++tries) {
            try {
                pinServer(*service);
                statelessPath(*service, false, released);
                break;
            } catch (const QUIXFrameworkException& e) {
                if (!anyServer || tries >= kMaxReplacements + 1 ||
                    e.errCode() != QUIXFrameworkException::ServerFailure)
                    throw;
                STraceFmt(1, QUIX_MODULE, u"get(): binding %1 on %2 failed, choosing another server: %3", svc,
                          service->m_server->getName(), e.toString());
                service->m_server = CopyOf(*request);
            }
        }
    } catch (...) {
        STraceFmt(0, QUIX_MODULE, u"Warning - get(): failed to validate new service, svc=%1, spec=%2, cms=%3, uri=%4",
                  svc, request->toString(), m_cms, m_uri);
        unfile(*service, released);
        throw;
    }
    return service;
}

// ---- binding ------------------------------------------------------------------------------------

void ManagedSession::validateService(ManagedService& svc, bool rebinding, Released& released) {
    if (!IsCMS(*svc.m_server) && svc.m_helper->isStateful())
        statefulPath(svc, released);
    else
        statelessPath(svc, rebinding, released);
}

void ManagedSession::statelessPath(ManagedService& svc, bool rebinding, Released& /*released*/) {
    const bool wasInvalid = getState() == STATE_INVALID;
    if (wasInvalid || rebinding) followLostServer(svc);
    if (wasInvalid) {
        m_state.store(STATE_VALID, std::memory_order_release);
        if (ManagedSessions* sessions = m_sessions.load()) sessions->validate(*this);
    }
    svc.bind();
    file(svc);
}

void ManagedSession::statefulPath(ManagedService& svc, Released& released) {
    // A stateful service comes back on its own server or not at all.
    file(svc);
    try {
        svc.bind();
    } catch (const QUIXFrameworkException& e) {
        handleConnectionError(svc.m_server->getName(), ReasonOf(e), released);
        throw;
    }
}

void ManagedSession::followLostServer(ManagedService& svc) {
    IServiceRouter* mgr = m_mgr.load();
    if (!mgr) return;
    for (int round = 0; round < kMaxReplacements; ++round) {
        const CSmartRefCountPtr<ServerSpec> spec = svc.m_server;
        if (mgr->isServerValid(spec)) return;
        const bool cms = IsCMS(*spec);
        const SWCharString lost = spec->getName().empty() && cms ? spec->getCMS() : spec->getName();
        // A spec without a server name is served by whichever server
        // binding finds; a named one moves only when it allows a replacement.
        if (lost.empty() || !spec->wasReplaceAllowed()) return;
        const SWCharString chosen = mgr->chooseServer(CopyOf(*spec), m_uri);
        if (chosen.empty() || SameText(chosen, lost)) return;
        if (cms) {
            redirectSession(chosen, svc);
        } else {
            CSmartRefCountPtr<ServerSpec> moved = CopyOf(*spec);
            moved->setName(chosen);
            svc.m_server = moved;
        }
    }
}

void ManagedSession::pinServer(ManagedService& svc) {
    IServiceRouter* mgr = m_mgr.load();
    const CSmartRefCountPtr<ServerSpec> spec = svc.m_server;
    if (!mgr || IsCMS(*spec) || !spec->getName().empty()) return;
    const SWCharString chosen = mgr->chooseServer(CopyOf(*spec), m_uri);
    if (chosen.empty()) return;
    CSmartRefCountPtr<ServerSpec> pinned = CopyOf(*spec);
    pinned->setName(chosen);
    svc.m_server = pinned;
}

void ManagedSession::redirectSession(const SWCharString& cms, ManagedService& current) {
    const SWCharString from = m_cms;
    m_cms = cms;
    auto move = [&](ManagedService& s) {
        if (!SameText(s.m_server->getCMS(), from)) return;
        CSmartRefCountPtr<ServerSpec> moved = CopyOf(*s.m_server);
        moved->setCMS(cms);
        if (IsCMS(*moved)) moved->setName(cms);
        s.m_server = moved;
        // Bound through the old CMS: bound again on next use.
        if (&s != &current && s.getState() == ManagedService::STATE_VALID) s.drop(ManagedService::STATE_INVALID);
    };
    move(current);
    for (auto& [key, s] : m_services)
        if (s.get() != &current) move(*s);
    ManagedSessions* sessions = m_sessions.load();
    if (!sessions) return;
    sessions->validate(*this);
    const CSmartRefCountPtr<RoutingEventSink> sink = sessions->getEventSink();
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
    Released affected;
    for (auto& [key, s] : m_services)
        if (SameText(s->m_server->getName(), server)) affected.push_back(s);
    for (const auto& s : affected) {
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
    Released released;  // goes after the lock is released
    WriteHold hold(*this);
    if (getState() == STATE_EXPIRED) return;
    m_state.store(STATE_INVALID, std::memory_order_release);
    Released stateful;
    for (auto& [key, s] : m_services) {
        const ServerSpec& bound = *s->m_server;
        const bool onServer = !name.empty() && SameText(bound.getName(), name);
        const bool onCMS = lostCMS && IsCMS(bound) && SameText(bound.getCMS(), cms);
        if (!(onServer || onCMS) || s->isDead()) continue;
        // A stateful service lost its state with its server: it is dead,
        // never bound again somewhere else or afresh.
        if (onServer && !IsCMS(bound) && s->m_helper->isStateful())
            stateful.push_back(s);
        else
            s->drop(ManagedService::STATE_INVALID);
    }
    for (const auto& s : stateful) {
        s->kill(u"its server was found unreachable");
        unfile(*s, released);
    }
}

}  // namespace Roradirezozor301
