// The service manager: plain services through a server's factory, managed
// services through the session table, and the routing operations the
// session table calls, each on the calling thread (adopted).
#define QUIX_MODULE "servicemgr"

#include "quixframework/servicemgr.h"

#include <quixidl/flat.h>
#include <quixlibhelper/genericclientexception.h>
#include <quixlibhelper/veskfactory.h>
#include <quixorb/orb.h>
#include <quixorb/squixstring.h>
#include <tarnlib/diag.h>
#include <tarnlib/jtc.h>
#include <tarnlib/slog.h>

#include <algorithm>
#include <optional>

#include "connectionlost.h"
#include "quixframework/abstractserverhandler.h"
#include "quixframework/directorycalltimeout.h"
#include "outofmemory.h"
#include "quixframework/serverkinds.h"

namespace Roradirezozor301 {

using namespace TarnLib301;

namespace {

/// At most this many servers are tried for one plain service.
constexpr int kMaxServerTries = 8;

/// The existence probes of servers found dead end within this at most.
constexpr std::chrono::milliseconds kMaxProbeTimeout = AbstractServerHandler::DEFAULT_PROBE_TIMEOUT;

}  // namespace

// The sink is made first, because the sessions and the controller both take it; the sessions also
// keep a pointer to this manager.
ServiceMgr::ServiceMgr() {
    GuardAllocation([&] {
        m_sink = MakeSmartRefCount<RoutingEventSink>();
        m_sessions = MakeSmartRefCount<ManagedSessions>(this, m_sink);
        m_controller = std::make_unique<ServerController>(m_sink);
    });
}

ServiceMgr::~ServiceMgr() {
    // The sessions are closed before the controller stops.
    if (m_sessions) m_sessions->close();
    if (m_controller) m_controller->stop();
}

std::chrono::milliseconds ServiceMgr::ownCallLimit() const {
    const auto timeout = m_callTimeout.load();
    // A timeout of 0 means ManagerCallLimit; any other value is capped by it. Example: 0 gives
    // ManagerCallLimit, and a value above it gives the cap.
    return timeout.count() > 0 ? std::min(timeout, ManagerCallLimit) : ManagerCallLimit;
}

void ServiceMgr::setCallTimeout(std::chrono::milliseconds timeout) {
    // Negative values become 0, which means the default limit.
    m_callTimeout = std::max(timeout, std::chrono::milliseconds(0));
    const auto limit = ownCallLimit();
    // Probes end within the call limit, and never later than kMaxProbeTimeout.
    m_controller->setProbeTimeout(std::min(limit, kMaxProbeTimeout));
    // Room for one management server that does not answer and another of
    // its cluster that does.
    m_controller->setRefreshLimit(2 * limit);
    std::lock_guard lock(m_directoriesLock);
    // The directories receive the timeout as given, not the capped limit, under the lock that
    // setBootstrapDirectory and setDirectory also take.
    for (const auto& d : {m_bootstrapDirectory, m_directory})
        if (d) LimitDirectoryCallTimeout(*d, timeout);
}

void ServiceMgr::setProbeInterval(std::chrono::milliseconds interval) { m_controller->setProbeInterval(interval); }

std::chrono::milliseconds ServiceMgr::getProbeInterval() const { return m_controller->getProbeInterval(); }

CORBA::ORB_ptr ServiceMgr::getORB() {
    // The process ORB is fetched on the first call and kept; each caller gets its own duplicate to
    // release.
    if (CORBA::is_nil(m_orb)) m_orb = QuixORB::ProcessORB::Instance();
    return CORBA::ORB::_duplicate(m_orb);
}

// ---- routing --------------------------------------------------------------------------------------

bool ServiceMgr::isServerValid(const CSmartRefCountPtr<ServerSpec>& spec) {
    // These routing operations adopt the calling thread and hand the work to the controller.
    [[maybe_unused]] JTCAdoptCurrentThread adopt;
    return m_controller->isServerValid(spec);
}

bool ServiceMgr::isServerDead(const CSmartRefCountPtr<ServerSpec>& spec) {
    [[maybe_unused]] JTCAdoptCurrentThread adopt;
    return m_controller->isServerDead(spec);
}

std::uint64_t ServiceMgr::invalidations() const { return m_controller->invalidations(); }

void ServiceMgr::resolveServer(const CSmartRefCountPtr<ServerSpec>& spec, const SWCharString& uri) {
    [[maybe_unused]] JTCAdoptCurrentThread adopt;
    m_controller->resolveServer(spec, uri);
}

SWCharString ServiceMgr::chooseServer(const CSmartRefCountPtr<ServerSpec>& spec, const SWCharString& uri) {
    [[maybe_unused]] JTCAdoptCurrentThread adopt;
    return m_controller->chooseServer(spec, uri);
}

void ServiceMgr::invalidateServer(const CSmartRefCountPtr<ServerSpec>& spec) {
    [[maybe_unused]] JTCAdoptCurrentThread adopt;
    m_controller->invalidateServer(spec);
    // Forgets the server's cached service list, so that it is asked again once the server is back.
    forgetServices(spec->getName());
}

bool ServiceMgr::invalidateServerAt(const CSmartRefCountPtr<ServerSpec>& spec, const SWCharString& reference) {
    [[maybe_unused]] JTCAdoptCurrentThread adopt;
    // When the controller does not invalidate the server at this reference, the cached service
    // lists are kept, and false is returned.
    if (!m_controller->invalidateServer(spec, SWCharString(), reference)) return false;
    forgetServices(spec->getName());
    return true;
}

bool ServiceMgr::serverUnreachable(const CSmartRefCountPtr<ServerSpec>& spec, const CORBA::SystemException& e) {
    // Only failures that FactoryUnreachable accepts invalidate the server; for any other failure,
    // false is returned and the caller handles the exception.
    if (!FactoryUnreachable(e)) return false;
    // The server is gone: no request waits for its entry to age.
    [[maybe_unused]] JTCAdoptCurrentThread adopt;
    m_controller->invalidateServer(spec, u"its factory did not answer (" + GenericClientException(e).get_ReasonLine() +
                                             u"): offered again when it answers");
    forgetServices(spec->getName());
    return true;
}

void ServiceMgr::pulse() {
    [[maybe_unused]] JTCAdoptCurrentThread adopt;
    m_controller->pulse();
}

SWCharString ServiceMgr::getVESKFactoryIOR(const CSmartRefCountPtr<ServerSpec>& spec, const SWCharString& uri) {
    [[maybe_unused]] JTCAdoptCurrentThread adopt;
    STraceFmt(1, QUIX_MODULE, u"getVESKFactoryIOR(): spec=%1, uri=%2", spec->toString(), uri);
    return m_controller->getVESKFactoryIOR(spec, uri);
}

CORBA::Object_ptr ServiceMgr::narrowFactory(const SWCharString& ior) {
    // A factory's reference is read from its text once: reading an object
    // reference costs more than the new service asked of it.
    {
        std::lock_guard hold(m_factoriesLock);
        // A hit returns a duplicate of the cached factory without reading the text again.
        if (auto it = m_factories.find(ior); it != m_factories.end())
            return CORBA::Object::_duplicate(it->second.in());
    }
    CORBA::ORB_var orb = getORB();
    // The limit covers reading the reference and the `_narrow` below, which may ask the server
    // remotely.
    QuixORB::ThreadCallTimeout limit(ownCallLimit());
    CORBA::Object_var object = orb->string_to_object(ior.toUtf8().c_str());
    // A local type test first; the remote _is_a only when that cannot tell.
    CORBA::Object_var factory = ImplServ_VESKFactory::_narrow(object);
    if (!CORBA::is_nil(factory)) {
        std::lock_guard hold(m_factoriesLock);
        // Servers that restarted leave old references behind: a full table
        // starts again.
        if (m_factories.size() >= kMaxKeptFactories) m_factories.clear();
        // The table keeps its own duplicate; the reference returned below passes to the caller.
        m_factories.insert_or_assign(ior, CORBA::Object::_duplicate(factory.in()));
    }
    return factory._retn();
}

CORBA::Object_ptr ServiceMgr::getFactory(const CSmartRefCountPtr<ServerSpec>& spec, const SWCharString& uri) {
    [[maybe_unused]] JTCAdoptCurrentThread adopt;
    return narrowFactory(getVESKFactoryIOR(spec, uri));
}

// ---- plain services -------------------------------------------------------------------------------

std::optional<ServiceMgr::Names> ServiceMgr::listedServices(const SWCharString& server, CORBA::Object_ptr factory,
                                                            const std::function<bool(const Names&)>& enough) {
    // Returns `std::nullopt` for a server that does not list its services; that mark lasts until
    // forgetServices. A cached list is returned only when `enough` accepts it.
    const SWCharStringCI key(server);
    {
        MRWLock::ReadHold hold(m_lock);
        if (m_unlisted.count(key)) return std::nullopt;
        if (auto it = m_services.find(key); it != m_services.end() && enough(it->second)) return it->second;
    }
    // Not known yet, or not enough when last asked: ask again (a restarted
    // server may offer more).
    Names listed;
    bool unlisted = false;
    try {
        // Two callers may both ask at once; the later write replaces the earlier one.
        QuixORB::ThreadCallTimeout limit(ownCallLimit());
        ImplServ_VESKFactory_var typed = ImplServ_VESKFactory::_unchecked_narrow(factory);
        QUIX_SeqNames_var names = typed->getServices();
        for (CORBA::ULong i = 0; i < names->length(); ++i)
            listed.insert(SWCharStringCI(QuixORB::SQUIXString::ToSWCharString(names[i])));
    } catch (const ImplServ_VESKFactory_connection_failure&) {
        // Only a connection failure of getServices marks the server as unlisted; other exceptions
        // propagate, and nothing is cached.
        unlisted = true;  // a factory that does not list its services may offer any
    }
    MRWLock::WriteHold hold(m_lock);
    if (unlisted) {
        m_unlisted.insert(key);
        return std::nullopt;
    }
    m_services.insert_or_assign(key, listed);
    return listed;
}

void ServiceMgr::forgetServices(const SWCharString& server) {
    // An empty name is ignored.
    if (server.empty()) return;
    MRWLock::WriteHold hold(m_lock);
    m_services.erase(SWCharStringCI(server));
    m_unlisted.erase(SWCharStringCI(server));
}

// Asks the controller for a factory, then runs `use` on it. Only a system exception that marks the
// server unreachable leads to another try, on another server, and only when the caller named no
// server and the kind is not CMS. At most kMaxServerTries attempts are made: attempt 8 rethrows.
CORBA::Object_ptr ServiceMgr::throughFactory(const SWCharString& what, const SWCharString& svc,
                                             const CSmartRefCountPtr<ServerSpec>& spec,
                                             const SWCharString& uri, const FactoryUse& use) {
    const bool cms = spec->getKind().compareNoCase(ServerKinds::CMS) == 0;
    // Only CMS factories get the caller's uri as their session; other kinds get an empty one.
    const SWCharString session = cms ? uri : SWCharString();
    // The caller's spec may be shared: completed on a copy.
    const CSmartRefCountPtr<ServerSpec> request = GuardAllocation([&] { return MakeSmartRefCount<ServerSpec>(*spec); });
    for (int attempt = 1;; ++attempt) {
        SWCharString server;
        const SWCharString ior = m_controller->getVESKFactoryIOR(request, uri, &server);
        try {
            ImplServ_VESKFactory_var factory = ImplServ_VESKFactory::_narrow(CORBA::Object_var(narrowFactory(ior)));
            if (CORBA::is_nil(factory)) {
                STraceFmt(0, QUIX_MODULE, u"%1(): stub is null!, svc=%2, server=%3, session=%4", what, svc, server,
                          session);
                // A nil factory is not retried.
                return CORBA::Object::_nil();
            }
            return use(factory, server, session);
        } catch (const CORBA::SystemException& e) {
            const CSmartRefCountPtr<ServerSpec> lost =
                GuardAllocation([&] { return MakeSmartRefCount<ServerSpec>(*request); });
            // For other kinds, the lost spec names the server that failed rather than the one
            // asked for; a CMS spec keeps its own name.
            if (!cms) lost->setName(server);
            if (!serverUnreachable(lost, e)) throw;
            // An empty name in the caller's spec means the caller left the choice of server to the
            // controller.
            const bool another = spec->getName().empty() && !cms && attempt < kMaxServerTries;
            if (!another) throw;
            STraceFmt(0, QUIX_MODULE, u"%1(): server %2 does not answer (%3), trying another", what, server,
                      GenericClientException(e).get_ReasonLine());
        }
    }
}

// The token is unused. A nil service from the factory is returned as it is, after a log line.
CORBA::Object_ptr ServiceMgr::getUnmanagedService(const SWCharString& svc, const CSmartRefCountPtr<ServerSpec>& spec,
                                                  const SWCharString& uri, const SWCharString& /*token*/) {
    [[maybe_unused]] JTCAdoptCurrentThread adopt;
    STraceFmt(1, QUIX_MODULE, u"getUnmanagedService:: svc = %1, server = %2, uri = %3", svc, spec->getName(), uri);
    // The factory itself tells whether its server offers the service: it
    // gives nil for one it does not (asking for the list first would cost a
    // round trip on every server's first use).
    return throughFactory(u"getUnmanagedService", svc, spec, uri,
                          [&](ImplServ_VESKFactory_ptr factory, const SWCharString& server, const SWCharString& session) {
                              // The call limit covers newService only.
                              QuixORB::ThreadCallTimeout limit(ownCallLimit());
                              CORBA::Object_ptr service =
                                  factory->newService(QuixORB::SQUIXString(svc), QuixORB::SQUIXString(session));
                              if (CORBA::is_nil(service))
                                  STraceFmt(0, QUIX_MODULE,
                                            u"getUnmanagedService(): service not found, svc=%1, server=%2 ,session=%3",
                                            svc, server, session);
                              return service;
                          });
}

namespace {

/// The first administration service of a list, by name (administration
/// services are named "<something>.aps"); null when there is none.
const SWCharStringCI* FirstAdminService(const std::set<SWCharStringCI>& names) {
    // The suffix match ignores letter case, and the name must be longer than the suffix, so ".aps"
    // by itself does not match. The first name in the set's order wins.
    static const SWCharString suffix = u".aps";
    for (const auto& n : names)
        if (n.size() > suffix.size() && SWCharString(n.substr(n.size() - suffix.size())).compareNoCase(suffix) == 0)
            return &n;
    return nullptr;
}

}  // namespace

QUIX::QUIXa::QUIXAdministrator_ptr ServiceMgr::getAdminService(const CSmartRefCountPtr<ServerSpec>& spec,
                                                               const SWCharString& uri) {
    [[maybe_unused]] JTCAdoptCurrentThread adopt;
    STraceFmt(1, QUIX_MODULE, u"getAdminService(): spec=%1, uri=%2", spec->toString(), uri);
    CORBA::Object_var admin = throughFactory(
        u"getAdminService", u"*.aps", spec, uri,
        [&](ImplServ_VESKFactory_ptr factory, const SWCharString& server,
            const SWCharString& session) -> CORBA::Object_ptr {
            const auto listed =
                listedServices(server, factory, [](const Names& names) { return FirstAdminService(names) != nullptr; });
            // A server that does not list its services is treated like one that lists no
            // administration service.
            const SWCharStringCI* name = listed ? FirstAdminService(*listed) : nullptr;
            if (!name) {
                QUIX_ASSERT_FAIL("Server should have at least one admin service");
                STraceFmt(0, QUIX_MODULE, u"getAdminService(): server %1 lists no administration service (*.aps)",
                          server);
                return CORBA::Object::_nil();
            }
            CORBA::Object_var object;
            {
                QuixORB::ThreadCallTimeout limit(ownCallLimit());
                // Each remote call of this block runs under its own call limit.
                object = factory->newService(QuixORB::SQUIXString(*name), QuixORB::SQUIXString(session));
            }
            if (CORBA::is_nil(object)) {
                QUIX_ASSERT_FAIL("admin service object is null");
                STraceFmt(0, QUIX_MODULE, u"getAdminService(): server %1 handed out nil for %2", server, *name);
                return CORBA::Object::_nil();
            }
            QuixORB::ThreadCallTimeout limit(ownCallLimit());
            QUIX::QUIXa::QUIXAdministrator_var typed = QUIX::QUIXa::QUIXAdministrator::_narrow(object);
            if (CORBA::is_nil(typed)) {
                QUIX_ASSERT_FAIL("failed to narrow admin object");
                STraceFmt(0, QUIX_MODULE, u"getAdminService(): %1 of server %2 is no administrator", *name, server);
                return CORBA::Object::_nil();
            }
            return typed._retn();
        });
    // Narrowed above: the type test is local now.
    return QUIX::QUIXa::QUIXAdministrator::_narrow(admin);
}

// ---- managed services -----------------------------------------------------------------------------

CSmartRefCountPtr<IManagedService> ServiceMgr::getService(const SWCharString& id, const SWCharString& svc,
                                                          const CSmartRefCountPtr<ServerSpec>& spec,
                                                          const SWCharString& uri, const SWCharString& token,
                                                          IManagedService::IHelperFactory& helperFactory) {
    [[maybe_unused]] JTCAdoptCurrentThread adopt;
    // Managed services go through the session table rather than the controller.
    return m_sessions->get(id, svc, spec, uri, token, helperFactory);
}

void ServiceMgr::removeService(const SWCharString& id, const SWCharString& svc,
                               const CSmartRefCountPtr<ServerSpec>& spec, const SWCharString& uri) {
    [[maybe_unused]] JTCAdoptCurrentThread adopt;
    m_sessions->remove(id, svc, spec, uri);
}

void ServiceMgr::expireSession(const SWCharString& uri, const CSmartRefCountPtr<ServerSpec>& spec) {
    [[maybe_unused]] JTCAdoptCurrentThread adopt;
    m_sessions->expireSession(uri, spec);
}

// ---- configuration --------------------------------------------------------------------------------

void ServiceMgr::clearServer(const CSmartRefCountPtr<ServerSpec>& spec) {
    [[maybe_unused]] JTCAdoptCurrentThread adopt;
    m_controller->clearServer(spec);
}

void ServiceMgr::setBootstrapDirectory(const CSmartRefCountPtr<IDirectory>& directory) {
    [[maybe_unused]] JTCAdoptCurrentThread adopt;
    {
        // A caller's own directory keeps its limit until the call time-out changes.
        std::lock_guard lock(m_directoriesLock);
        // Kept so that setCallTimeout can limit this directory's calls later.
        m_bootstrapDirectory = directory;
    }
    m_controller->setBootstrapDirectory(directory);
}

void ServiceMgr::setDirectory(const CSmartRefCountPtr<IDirectory>& directory) {
    [[maybe_unused]] JTCAdoptCurrentThread adopt;
    {
        std::lock_guard lock(m_directoriesLock);
        m_directory = directory;
    }
    m_controller->setDirectory(directory);
}

void ServiceMgr::registerHandler(const SWCharString& kind, const CSmartRefCountPtr<IServerHandler>& handler) {
    [[maybe_unused]] JTCAdoptCurrentThread adopt;
    // Registers the handler for this kind with the controller.
    m_controller->registerHandler(kind, handler);
}

}  // namespace Roradirezozor301
