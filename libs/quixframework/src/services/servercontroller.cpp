// Which server serves a spec: the management server and cluster first, then
// the handler of the spec's kind, with the cache refreshed from the
// directory only under the write lock and only when a look-up found nothing.
#define QUIX_MODULE "servicemgr"

#include "quixframework/servercontroller.h"

#include <quixlibhelper/messageids.h>
#include <quixlibhelper/quixframeworkexception.h>
#include <tarnlib/diag.h>
#include <tarnlib/slog.h>

#include "outofmemory.h"
#include "quixframework/abstractserverhandler.h"
#include "quixframework/serverkinds.h"
#include "serverentry.h"

namespace Roradirezozor301 {

using namespace TarnLib301;
namespace E = ServerEntry;

/// A hold of the controller lock that starts in read mode and may switch to
/// write mode (releasing the read hold first: the lock has no upgrade).
/// A thread that already holds the lock for writing keeps it throughout.
class ServerController::Hold {
public:
    explicit Hold(MRWLock& lock, bool write = false) : m_lock(lock) {
        write ? m_lock.writeLock() : m_lock.readLock();
        m_mode = write ? 2 : 1;
    }
    ~Hold() {
        if (m_mode) m_lock.release();
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    /// True when the switch happened now (the caller repeats its look-up).
    bool write() {
        if (m_mode == 2) return false;
        m_lock.release();
        m_mode = 0;
        m_lock.writeLock();
        m_mode = 2;
        return true;
    }

private:
    MRWLock& m_lock;
    int m_mode = 0;
};

namespace {

CSmartRefCountPtr<ServerSpec> CopyOf(const ServerSpec& spec) {
    return GuardAllocation([&] { return MakeSmartRefCount<ServerSpec>(spec); });
}

/// Runs a cache refresh from the management server's store. A store that
/// has no server for the spec is no failure here (the look-up after it
/// finds nothing and says so); a management server that cannot be reached
/// is down.
template <class F>
void Refresh(F&& build, const char16_t* cmsDown) {
    try {
        build();
    } catch (const QUIXFrameworkException& e) {
        if (e.errCode() == QUIXFrameworkException::ServerNotFound) return;
        if (e.errCode() == QUIXFrameworkException::AllServersDown)
            throw QUIXFrameworkException(QUIXFrameworkException::AllServersDown, cmsDown, MessageIds::AllServersDown);
        if (e.errCode() != QUIXFrameworkException::ServerFailure) throw;
        STraceFmt(0, QUIX_MODULE, u"getVESKFactoryIOR(): the CMS cannot be reached: %1", e.toString());
        throw QUIXFrameworkException(QUIXFrameworkException::AllServersDown, cmsDown, MessageIds::AllServersDown);
    }
}

CSmartRefCountPtr<ServerSpec> CMSSpecOf(const SWCharString& cms) {
    return GuardAllocation([&] { return MakeSmartRefCount<ServerSpec>(cms, SWCharString(ServerKinds::CMS), cms); });
}

}  // namespace

ServerController::ServerController(CSmartRefCountPtr<RoutingEventSink> sink) : m_sink(std::move(sink)) {
    GuardAllocation([&] {
        m_cmsHandler = MakeSmartRefCount<CMSServerHandler>();
        auto fallback = MakeSmartRefCount<AbstractServerHandler>();
        m_cmsHandler->setEventSink(m_sink);
        fallback->setEventSink(m_sink);
        m_defaultHandler = fallback;
        m_handlers.insert_or_assign(SWCharStringCI(ServerKinds::CMS), m_cmsHandler);
        m_handlers.insert_or_assign(SWCharStringCI(ServerKinds::UNSPECIFIED), m_defaultHandler);
    });
}

// ---- registry -----------------------------------------------------------------------------------

CSmartRefCountPtr<IServerHandler> ServerController::getHandler(const SWCharString& kind) {
    std::lock_guard lock(m_handlersLock);
    const SWCharStringCI key(kind);
    if (auto it = m_handlers.find(key); it != m_handlers.end()) return it->second;
    // Kinds without a handler of their own share the default one (its
    // round robin stays per kind).
    GuardAllocation([&] { m_handlers.insert_or_assign(key, m_defaultHandler); });
    return m_defaultHandler;
}

void ServerController::setProbeTimeout(std::chrono::milliseconds timeout) {
    m_probeTimeout = timeout;
    std::lock_guard lock(m_handlersLock);
    for (const auto& [kind, handler] : m_handlers)
        if (auto* h = dynamic_cast<AbstractServerHandler*>(handler.get())) h->setProbeTimeout(timeout);
}

void ServerController::registerHandler(const SWCharString& kind, const CSmartRefCountPtr<IServerHandler>& handler) {
    if (!handler) return;
    if (auto* h = dynamic_cast<AbstractServerHandler*>(handler.get())) {
        if (!h->getEventSink()) h->setEventSink(m_sink);
        h->setProbeTimeout(m_probeTimeout.load());
    }
    std::lock_guard lock(m_handlersLock);
    GuardAllocation([&] { m_handlers.insert_or_assign(SWCharStringCI(kind), handler); });
}

void ServerController::setDirectory(const CSmartRefCountPtr<IDirectory>& directory) {
    std::lock_guard lock(m_directoryLock);
    m_directory = directory;
}

CSmartRefCountPtr<IDirectory> ServerController::getDirectory() const {
    std::lock_guard lock(m_directoryLock);
    return m_directory;
}

void ServerController::setBootstrapDirectory(const CSmartRefCountPtr<IDirectory>& directory) {
    Hold hold(m_lock, true);
    m_cmsHandler->setBootstrapDirectory(directory);
}

// ---- look-ups -----------------------------------------------------------------------------------

bool ServerController::isServerValid(const CSmartRefCountPtr<ServerSpec>& spec) {
    const CSmartRefCountPtr<IServerHandler> handler = getHandler(spec->getKind());
    Hold hold(m_lock);
    BagSet found;
    return handler->queryServer(spec, true, found);
}

void ServerController::findCMSAndCluster(const CSmartRefCountPtr<ServerSpec>& spec, const SWCharString& uri,
                                         bool resolving) {
    const SWCharString cms = spec->getCMS(), cluster = spec->getCluster();
    if (!cluster.empty() && cms.empty()) {
        Hold hold(m_lock);
        BagSet found;
        if (!m_cmsHandler->queryCluster(spec, true, found))
            throw QUIXFrameworkException(QUIXFrameworkException::ClusterNotFound,
                                         u"Failed to find a CMS using given cluster", MessageIds::ClusterNotFound,
                                         cluster.c_str());
        const auto entry = m_cmsHandler->selectServer(found);
        const CSmartRefCountPtr<ServerSpec> cmsSpec = CMSSpecOf(SWCharString());
        m_cmsHandler->fillServerSpec(entry, cmsSpec);
        spec->setCMS(cmsSpec->getCMS());
    } else if (!cms.empty() && cluster.empty()) {
        const CSmartRefCountPtr<ServerSpec> cmsSpec = CMSSpecOf(cms);
        Hold hold(m_lock);
        BagSet found;
        bool any = m_cmsHandler->queryServer(cmsSpec, false, found);
        if (!any && hold.write()) any = m_cmsHandler->queryServer(cmsSpec, false, found);
        if (!any) {
            // A management server that cannot be reached is down like one
            // that says so.
            try {
                m_cmsHandler->buildServerInfo(cmsSpec, uri, getDirectory());
            } catch (const QUIXFrameworkException& e) {
                STraceFmt(0, QUIX_MODULE, u"getVESKFactoryIOR(): the CMS %1 cannot be reached: %2", cms, e.toString());
            }
            any = m_cmsHandler->queryServer(cmsSpec, false, found);
        }
        if (!any) {
            STraceFmt(0, QUIX_MODULE, u"getVESKFactoryIOR(): All the CMS are down via cms: %1, cluster name:%2", cms,
                      cluster);
            throw QUIXFrameworkException(QUIXFrameworkException::AllServersDown,
                                         resolving ? u"All cms are down" : u"All CMS are down",
                                         MessageIds::AllServersDown);
        }
        m_cmsHandler->fillServerSpec(*found.begin(), cmsSpec);
        spec->setCluster(cmsSpec->getCluster());
    }
    if (spec->getCMS().empty() || spec->getCluster().empty())
        QUIX_ASSERT_FAIL("getVESKFactoryIOR(): both cms and cluster must be specified at this point");
}

SWCharString ServerController::getVESKFactoryIOR(const CSmartRefCountPtr<ServerSpec>& spec, const SWCharString& uri,
                                                 SWCharString* server) {
    findCMSAndCluster(spec, uri, false);
    const CSmartRefCountPtr<IServerHandler> handler = getHandler(spec->getKind());
    Hold hold(m_lock);
    BagSet found;
    bool any = handler->queryServer(spec, true, found);
    if (!any && hold.write()) any = handler->queryServer(spec, true, found);
    if (!any) {
        Refresh([&] { handler->buildServerInfo(spec, uri, getDirectory()); }, u"All CMS are down");
        any = handler->queryServer(spec, true, found);
    }
    if (!any && spec->getGroupMode() == ServerSpec::GROUP_PREFERRED) {
        const CSmartRefCountPtr<ServerSpec> anyGroup = CopyOf(*spec);
        anyGroup->setGroupMode(ServerSpec::GROUP_UNSPECIFIED);
        any = handler->queryServer(anyGroup, true, found);
    }
    if (!any) {
        STraceFmt(0, QUIX_MODULE, u"getVESKFactoryIOR(): server IOR not found, spec=%1", spec->toString());
        // A management server not found (its port listener does not answer)
        // is down for the caller.
        if (spec->getKind().compareNoCase(ServerKinds::CMS) == 0)
            throw QUIXFrameworkException(QUIXFrameworkException::AllServersDown, u"All CMS are down",
                                         MessageIds::AllServersDown);
        const SWCharString what = spec->getName().empty() ? spec->getKind() : spec->getName();
        throw QUIXFrameworkException(QUIXFrameworkException::ServerNotFound, u"server not found",
                                     MessageIds::ServerNotFound, what.c_str());
    }
    const IServerHandler::BagPtr entry = handler->selectServer(found);
    if (!entry) {
        STraceFmt(0, QUIX_MODULE, u"getVESKFactoryIOR(): server IOR not found after calling into selectServer, spec=%1",
                  spec->toString());
        throw QUIXFrameworkException(QUIXFrameworkException::NoServerMatchesCriteria,
                                     u"No server satisfied select criterion", MessageIds::AllServersDown);
    }
    const SWCharString picked = E::Text(*entry, E::Server);
    STraceFmt(1, QUIX_MODULE, u"getVESKFactoryIOR(), pick server:%1", picked);
    if (server) *server = picked;
    return E::Text(*entry, E::ServerIor);
}

void ServerController::resolveServer(const CSmartRefCountPtr<ServerSpec>& spec, const SWCharString& text) {
    findCMSAndCluster(spec, text, true);
    const CSmartRefCountPtr<IServerHandler> handler = getHandler(spec->getKind());
    if (!handler) QUIX_ASSERT_FAIL("handler shouldn't be null");
    Hold hold(m_lock);
    BagSet found;
    bool any = handler->queryCluster(spec, true, found);
    if (!any && hold.write()) any = handler->queryCluster(spec, true, found);
    if (!any) {
        Refresh([&] { handler->buildClusterInfo(spec, text, getDirectory()); }, u"All cms are down");
        any = handler->queryCluster(spec, true, found);
    }
    if (!any && spec->getGroupMode() == ServerSpec::GROUP_PREFERRED) {
        spec->setGroupMode(ServerSpec::GROUP_UNSPECIFIED);
        any = handler->queryCluster(spec, true, found);
    }
    if (!any)
        throw QUIXFrameworkException(QUIXFrameworkException::AllServersDown, u"All servers are down",
                                     MessageIds::AllServersDown);
    handler->fillServerSpec(handler->selectServer(found), spec);
}

bool ServerController::chooseFrom(IServerHandler& handler, const CSmartRefCountPtr<ServerSpec>& spec,
                                  const SWCharString& uri, bool refresh, BagSet& found, bool& cmsDown) {
    const CSmartRefCountPtr<IDirectory> directory = refresh ? getDirectory() : nullptr;
    auto build = [&](const CSmartRefCountPtr<ServerSpec>& s, bool cluster) {
        if (!refresh) return;
        try {
            cluster ? handler.buildClusterInfo(s, uri, directory) : handler.buildServerInfo(s, uri, directory);
        } catch (const QUIXFrameworkException& e) {
            STraceFmt(0, QUIX_MODULE, u"validateServer(): exception caught when building cluster info for spec= %1, reason:%2",
                      s->toString(), e.toString());
            if (e.errCode() == QUIXFrameworkException::AllServersDown ||
                e.errCode() == QUIXFrameworkException::ServerFailure)
                cmsDown = true;
        } catch (const CORBA::Exception& e) {
            STraceFmt(0, QUIX_MODULE, u"validateServer(): exception caught when building cluster info for spec= %1, reason:%2",
                      s->toString(), SWCharString::FromUtf8(e._name()));
        }
    };
    build(spec, false);
    if (handler.queryServer(spec, true, found)) return true;
    // A spec without a name was fetched whole by the first refresh: asking
    // the directory again (and probing its dead servers again) would only
    // repeat it.
    const bool fetchedWhole = spec->getName().empty();
    if (spec->wasReplaceAllowed()) {
        if (!fetchedWhole) build(spec, true);
        if (handler.queryCluster(spec, true, found)) return true;
    }
    ZOArray<CSmartRefCountPtr<ServerSpec>> fallbacks;
    handler.serversSpec(spec, uri, directory, fallbacks);
    for (const auto& fallback : fallbacks) {
        if (!fetchedWhole || fallback->getGroupMode() != spec->getGroupMode() || fallback->getGroup() != spec->getGroup())
            build(fallback, true);
        if (handler.queryCluster(fallback, true, found)) return true;
    }
    return false;
}

SWCharString ServerController::chooseServer(const CSmartRefCountPtr<ServerSpec>& original, const SWCharString& uri) {
    // Completed on a copy like every other look-up, so that the entries it
    // fetches carry the cluster later look-ups ask for.
    const CSmartRefCountPtr<ServerSpec> spec = CopyOf(*original);
    findCMSAndCluster(spec, uri, true);
    const CSmartRefCountPtr<IServerHandler> handler = getHandler(spec->getKind());
    Hold hold(m_lock);
    BagSet found;
    bool cmsDown = false;
    bool any = chooseFrom(*handler, spec, uri, false, found, cmsDown);
    if (!any) {
        hold.write();
        any = chooseFrom(*handler, spec, uri, false, found, cmsDown) ||
              chooseFrom(*handler, spec, uri, true, found, cmsDown);
    }
    // Nothing cached, and the management server could not be asked: that
    // is what the caller needs to know.
    if (!any)
        throw QUIXFrameworkException(QUIXFrameworkException::AllServersDown,
                                     cmsDown ? u"All CMS are down" : u"All servers are down",
                                     MessageIds::AllServersDown);
    return E::Text(*handler->selectServer(found), E::Server);
}

// ---- cache changes ------------------------------------------------------------------------------

void ServerController::invalidateServer(const CSmartRefCountPtr<ServerSpec>& spec, const SWCharString& reason) {
    const CSmartRefCountPtr<IServerHandler> handler = getHandler(spec->getKind());
    ZOArray<SWCharString> marked;
    {
        Hold hold(m_lock, true);
        BagSet found;
        handler->queryServer(spec, false, found);
        for (const auto& entry : found) {
            if (E::State(*entry) == STATE_DEAD) continue;
            E::SetNumber(*entry, STATE_PROPERTY, STATE_DEAD);
            marked.push_back(E::Text(*entry, E::Server));
        }
    }
    if (reason.empty() || !m_sink || !m_sink->wanted()) return;
    for (const auto& server : marked) {
        RoutingEvent event;
        event.kind = RoutingEvent::ServerInvalidated;
        event.spec = spec->toString();
        event.server = server;
        event.serverKind = spec->getKind();
        event.reason = reason;
        m_sink->emit(event);
    }
}

void ServerController::clearServer(const CSmartRefCountPtr<ServerSpec>& spec) {
    const CSmartRefCountPtr<IServerHandler> handler = getHandler(spec->getKind());
    Hold hold(m_lock, true);
    handler->clearServerInfo(spec);
}

void ServerController::pulse() {
    ZOArray<CSmartRefCountPtr<IServerHandler>> handlers;
    {
        std::lock_guard lock(m_handlersLock);
        for (const auto& [kind, handler] : m_handlers)
            if (std::find(handlers.begin(), handlers.end(), handler) == handlers.end()) handlers.push_back(handler);
    }
    Hold hold(m_lock, true);
    for (const auto& handler : handlers) handler->manageCache();
}

}  // namespace Roradirezozor301
