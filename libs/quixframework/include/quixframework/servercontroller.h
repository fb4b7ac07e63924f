// ServerController: the service manager's part that knows the servers. It
// holds one server handler per kind of server (a default one for kinds
// without their own, one for the management servers) and the directories
// servers are found in, and answers which server serves a spec. All cache
// work of the handlers is serialised by one fair reader-writer lock.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include <tarnlib/containers.h>
#include <tarnlib/locks.h>
#include <tarnlib/sstring.h>

#include "quixframework/abstractserverhandler.h"
#include "quixframework/cmsserverhandler.h"
#include "quixframework/idirectory.h"
#include "quixframework/iserverhandler.h"
#include "quixframework/mrwlock.h"
#include "quixframework/routingevent.h"
#include "quixframework/serverspec.h"

namespace Roradirezozor301 {

class ServerController {
public:
    /// The property ids of a cache entry's server name and state, and the
    /// states (usable, unusable, found dead).
    static constexpr std::int32_t NAME_PROPERTY = 80;    // ZO_SERVER
    static constexpr std::int32_t STATE_PROPERTY = 697;  // ZO_SERVER_VALID
    static constexpr std::int32_t STATE_VALID = 0;
    static constexpr std::int32_t STATE_INVALID = 1;
    static constexpr std::int32_t STATE_DEAD = 2;

    /// Files the management servers' handler under "aps" and the default
    /// handler under the empty kind; events go to `sink`.
    explicit ServerController(CSmartRefCountPtr<RoutingEventSink> sink);
    ServerController(const ServerController&) = delete;
    ServerController& operator=(const ServerController&) = delete;

    /// Whether the handler of the spec's kind offers the spec's server now.
    bool isServerValid(const CSmartRefCountPtr<ServerSpec>& spec);
    /// Completes the spec's management server, cluster and server name with
    /// a server chosen among the usable ones. Throws QUIXFrameworkException
    /// (ClusterNotFound, AllServersDown).
    void resolveServer(const CSmartRefCountPtr<ServerSpec>& spec, const SWCharString& text);
    /// A server for a new session (its name); the spec is not changed.
    /// Throws QUIXFrameworkException when none can serve it.
    SWCharString chooseServer(const CSmartRefCountPtr<ServerSpec>& spec, const SWCharString& uri);
    /// The factory reference text of a usable server of `spec` (whose
    /// management server and cluster are completed). Throws
    /// QUIXFrameworkException: ClusterNotFound, AllServersDown,
    /// ServerNotFound, NoServerMatchesCriteria. `server`, when given,
    /// receives the chosen server's name.
    SWCharString getVESKFactoryIOR(const CSmartRefCountPtr<ServerSpec>& spec, const SWCharString& uri,
                                   SWCharString* server = nullptr);
    /// Marks the cached entries of the spec's server dead; with a `reason`,
    /// reports a ServerInvalidated event for each entry marked now.
    void invalidateServer(const CSmartRefCountPtr<ServerSpec>& spec, const SWCharString& reason = SWCharString());
    /// Forgets the cached entries of the spec.
    void clearServer(const CSmartRefCountPtr<ServerSpec>& spec);
    /// Ages every handler's cache.
    void pulse();

    /// The handler of `kind` (the default one, filed on the spot, for a
    /// kind without its own).
    CSmartRefCountPtr<IServerHandler> getHandler(const SWCharString& kind);
    void registerHandler(const SWCharString& kind, const CSmartRefCountPtr<IServerHandler>& handler);
    void setDirectory(const CSmartRefCountPtr<IDirectory>& directory);
    CSmartRefCountPtr<IDirectory> getDirectory() const;
    void setBootstrapDirectory(const CSmartRefCountPtr<IDirectory>& directory);
    CSmartRefCountPtr<CMSServerHandler> getCMSHandler() const { return m_cmsHandler; }
    /// The time limit of the existence probe of servers found dead, for
    /// every handler of the library's kind (those registered later too).
    void setProbeTimeout(std::chrono::milliseconds timeout);

private:
    using BagSet = IServerHandler::BagSet;
    class Hold;

    /// Completes the spec's management server and cluster (steps taken in
    /// read mode first, then in write mode when the cache must change).
    void findCMSAndCluster(const CSmartRefCountPtr<ServerSpec>& spec, const SWCharString& uri, bool resolving);
    /// `cmsDown` is set when a refresh found the management server down.
    bool chooseFrom(IServerHandler& handler, const CSmartRefCountPtr<ServerSpec>& spec, const SWCharString& uri,
                    bool refresh, BagSet& found, bool& cmsDown);

    TarnLib301::ZOMap<TarnLib301::SWCharStringCI, CSmartRefCountPtr<IServerHandler>> m_handlers;
    mutable TarnLib301::CS_Wrapper m_handlersLock;
    CSmartRefCountPtr<CMSServerHandler> m_cmsHandler;
    CSmartRefCountPtr<IServerHandler> m_defaultHandler;
    MRWLock m_lock;
    CSmartRefCountPtr<IDirectory> m_directory;
    mutable TarnLib301::CS_Wrapper m_directoryLock;
    CSmartRefCountPtr<RoutingEventSink> m_sink;
    std::atomic<std::chrono::milliseconds> m_probeTimeout{AbstractServerHandler::DEFAULT_PROBE_TIMEOUT};
};

}  // namespace Roradirezozor301
