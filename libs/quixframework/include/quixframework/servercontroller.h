// ServerController: the service manager's part that knows the servers. It
// holds one server handler per kind of server (a default one for kinds
// without their own, one for the management servers) and the directories
// servers are found in, and answers which server serves a spec.
//
// No request waits behind a slow peer here: the handlers' caches are
// guarded by a reader-writer lock that is only ever held for work on the
// cache itself, never across a remote call. A refresh asks the directory
// and probes servers without the lock, then applies what it found under a
// short write hold; one refresh per kind and management server is in
// flight, and requests that find nothing usable meanwhile wait for it
// rather than asking again. A server found dead is probed in the
// background and offered again as soon as its object answers.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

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

class RefreshFlights;
class ServerProber;

class ServerController {
public:
    /// The property ids of a cache entry's server name and state, and the
    /// states (usable, unusable, found dead).
    static constexpr std::int32_t NAME_PROPERTY = 80;    // ZO_SERVER
    static constexpr std::int32_t STATE_PROPERTY = 697;  // ZO_SERVER_VALID
    static constexpr std::int32_t STATE_VALID = 0;
    static constexpr std::int32_t STATE_INVALID = 1;
    static constexpr std::int32_t STATE_DEAD = 2;
    /// How long one refresh (directory and probes together; a management
    /// server that does not answer, then another of its cluster) may take
    /// unless set otherwise, and how often a server found dead is probed.
    static constexpr std::chrono::milliseconds DEFAULT_REFRESH_LIMIT{60000};
    static constexpr std::chrono::milliseconds DEFAULT_PROBE_INTERVAL{10000};

    /// Files the management servers' handler under "aps" and the default
    /// handler under the empty kind; events go to `sink`.
    explicit ServerController(CSmartRefCountPtr<RoutingEventSink> sink);
    /// Stops the background prober.
    ~ServerController();
    ServerController(const ServerController&) = delete;
    ServerController& operator=(const ServerController&) = delete;

    /// Whether the handler of the spec's kind offers the spec's server now.
    bool isServerValid(const CSmartRefCountPtr<ServerSpec>& spec);
    /// Whether the spec's server is marked dead in its handler's cache.
    bool isServerDead(const CSmartRefCountPtr<ServerSpec>& spec);
    /// Completes the spec's management server, cluster and server name with
    /// a server chosen among the usable ones. Throws QUIXFrameworkException
    /// (ClusterNotFound, AllServersDown).
    void resolveServer(const CSmartRefCountPtr<ServerSpec>& spec, const SWCharString& text);
    /// A server for a new session (its name); the spec is not changed.
    /// Throws QUIXFrameworkException when none can serve it: AllServersDown
    /// ("All CMS are down" when the management server cannot be asked, "All
    /// servers are down" when none of its servers is usable), ServerNotFound
    /// when it lists no server of the spec's kind (and name).
    SWCharString chooseServer(const CSmartRefCountPtr<ServerSpec>& spec, const SWCharString& uri);
    /// The factory reference text of a usable server of `spec` (whose
    /// management server and cluster are completed). Throws
    /// QUIXFrameworkException: ClusterNotFound, AllServersDown,
    /// ServerNotFound, NoServerMatchesCriteria. `server`, when given,
    /// receives the chosen server's name.
    SWCharString getVESKFactoryIOR(const CSmartRefCountPtr<ServerSpec>& spec, const SWCharString& uri,
                                   SWCharString* server = nullptr);
    /// Marks the cached entries of the spec's server dead and has them
    /// probed in the background; with a `reason`, reports a
    /// ServerInvalidated event for each entry marked now. With a
    /// `reference` (the one a call failed through), only entries of the
    /// instance at that reference's address are marked: a failure of an
    /// earlier instance (the server restarted elsewhere) marks nothing, and
    /// gives false.
    bool invalidateServer(const CSmartRefCountPtr<ServerSpec>& spec, const SWCharString& reason = SWCharString(),
                          const SWCharString& reference = SWCharString());
    /// Forgets the cached entries of the spec: none is offered until a
    /// refresh fetches it anew. They stay known meanwhile, so that a server
    /// found dead is marked so and stays out until a probe finds it
    /// answering.
    void clearServer(const CSmartRefCountPtr<ServerSpec>& spec);
    /// Ages every handler's cache.
    void pulse();
    /// Counts the servers marked dead so far: a holder of a bound service
    /// that sees it change asks whether its server is still usable.
    std::uint64_t invalidations() const noexcept { return m_invalidations.load(std::memory_order_acquire); }

    /// The handler of `kind` (the default one, filed on the spot, for a
    /// kind without its own).
    CSmartRefCountPtr<IServerHandler> getHandler(const SWCharString& kind);
    /// Files `handler` under `kind`. A handler not derived from
    /// AbstractServerHandler refreshes through buildServerInfo under a lock
    /// of its own: a slow refresh of it holds up only its own kinds.
    void registerHandler(const SWCharString& kind, const CSmartRefCountPtr<IServerHandler>& handler);
    void setDirectory(const CSmartRefCountPtr<IDirectory>& directory);
    CSmartRefCountPtr<IDirectory> getDirectory() const;
    void setBootstrapDirectory(const CSmartRefCountPtr<IDirectory>& directory);
    CSmartRefCountPtr<CMSServerHandler> getCMSHandler() const { return m_cmsHandler; }
    /// The time limit of the existence probes of servers found dead, for
    /// every handler of the library's kind (those registered later too),
    /// and of one round of the background prober.
    void setProbeTimeout(std::chrono::milliseconds timeout);
    /// How often a server found dead is probed in the background.
    void setProbeInterval(std::chrono::milliseconds interval);
    std::chrono::milliseconds getProbeInterval() const;
    /// The time one refresh (the directory's answer and the probes) may
    /// take in all.
    void setRefreshLimit(std::chrono::milliseconds limit);
    /// The number of servers being probed in the background.
    std::size_t probedServers() const;
    /// Stops the background prober (no server comes back by a probe any more).
    void stop();

private:
    using BagSet = IServerHandler::BagSet;
    using HandlerPtr = CSmartRefCountPtr<IServerHandler>;
    enum class DeadProbes { WhenNothingElse, Always };
    class CacheWrite;

    /// The cluster of the management server `cms` as last found in the
    /// caches, when they have not changed since; empty otherwise.
    SWCharString knownCluster(const SWCharString& cms);
    void rememberCluster(const SWCharString& cms, const SWCharString& cluster, std::uint64_t generation);
    /// The factory reference of the server this thread chose last for
    /// `spec` (which now names it), when the caches have not changed since;
    /// empty otherwise. Taken once.
    SWCharString takeChoice(const IServerHandler& handler, const ServerSpec& spec, SWCharString& server);

    /// The lock of `handler`'s cache.
    MRWLock& cacheLock(const IServerHandler& handler);
    /// Completes the spec's management server and cluster.
    void findCMSAndCluster(const CSmartRefCountPtr<ServerSpec>& spec, const SWCharString& uri, bool resolving);
    /// `cmsDown` is set when a refresh found the management server down,
    /// `unlisted` when the directory lists no server of the spec.
    bool chooseFrom(const HandlerPtr& handler, const CSmartRefCountPtr<ServerSpec>& spec, const SWCharString& uri,
                    bool refresh, BagSet& found, bool& cmsDown, bool& unlisted);
    /// A filtered (`filter`) query of the handler's cache under its lock.
    bool query(const HandlerPtr& handler, const CSmartRefCountPtr<ServerSpec>& spec, bool cluster, bool filter,
               BagSet& found);
    /// Brings the handler's entries for `spec` (without its name when
    /// `cluster`) up to date from the directory; one refresh per key is in
    /// flight, and a request that comes meanwhile waits for it. Throws what
    /// the directory throws.
    void refresh(const HandlerPtr& handler, const CSmartRefCountPtr<ServerSpec>& spec, bool cluster,
                 DeadProbes probes, std::chrono::milliseconds limit);
    void refreshSteps(AbstractServerHandler& handler, const CSmartRefCountPtr<ServerSpec>& spec, DeadProbes probes,
                      std::chrono::milliseconds limit);
    /// Asks the directory for `spec` through its management server or,
    /// when that one is found dead or does not answer, through another
    /// usable one of its cluster; the entries count as fetched through the
    /// spec's own. Throws the last failure when none answers.
    void fetchThroughCluster(AbstractServerHandler& handler, const CSmartRefCountPtr<ServerSpec>& spec,
                             AbstractServerHandler::Fetched& fetched);
    /// The management servers a refresh of `spec` may ask, best first: the
    /// spec's own unless it is found dead, the other usable members of the
    /// spec's cluster, then the spec's own when it is dead but did not fail
    /// lately.
    std::vector<SWCharString> directoryCMSes(const ServerSpec& spec);
    /// Objects that did not answer lately (a failed call or probe): a
    /// refresh does not probe them again within one probe interval.
    void noteFailed(const SWCharString& reference);
    bool failedLately(const SWCharString& reference);
    /// Watches the dead entries among `entries` with the prober.
    void watchDead(const HandlerPtr& handler, const BagSet& entries);
    // The prober's hooks, for one server (named by `server`) of a handler.
    std::vector<SWCharString> deadReferences(const HandlerPtr& handler, const CSmartRefCountPtr<ServerSpec>& server);
    void restore(const HandlerPtr& handler, const CSmartRefCountPtr<ServerSpec>& server, const SWCharString& reason);
    void refreshDead(const HandlerPtr& handler, const CSmartRefCountPtr<ServerSpec>& server,
                     const std::set<SWCharString>& failed, std::chrono::milliseconds limit);

    TarnLib301::ZOMap<TarnLib301::SWCharStringCI, CSmartRefCountPtr<IServerHandler>> m_handlers;
    mutable TarnLib301::CS_Wrapper m_handlersLock;
    /// The locks of handlers not derived from AbstractServerHandler (under m_handlersLock).
    std::map<const IServerHandler*, std::unique_ptr<MRWLock>> m_foreignLocks;
    CSmartRefCountPtr<CMSServerHandler> m_cmsHandler;
    CSmartRefCountPtr<IServerHandler> m_defaultHandler;
    MRWLock m_lock;
    CSmartRefCountPtr<IDirectory> m_directory;
    mutable TarnLib301::CS_Wrapper m_directoryLock;
    CSmartRefCountPtr<RoutingEventSink> m_sink;
    std::atomic<std::chrono::milliseconds> m_probeTimeout{AbstractServerHandler::DEFAULT_PROBE_TIMEOUT};
    std::atomic<std::chrono::milliseconds> m_refreshLimit{DEFAULT_REFRESH_LIMIT};
    std::atomic<std::uint64_t> m_invalidations{0};
    /// Counts the changes of the caches (CacheWrite).
    std::atomic<std::uint64_t> m_generation{0};
    std::mutex m_clustersLock;
    /// The cluster of each management server as found, and the caches' generation then.
    std::map<TarnLib301::SWCharStringCI, std::pair<SWCharString, std::uint64_t>> m_clusters;
    std::unique_ptr<RefreshFlights> m_flights;
    std::mutex m_failuresLock;
    std::unordered_map<std::u16string, std::chrono::steady_clock::time_point, TarnLib301::ExactTextHash,
                       TarnLib301::ExactTextEqual>
        m_failures;
    std::unique_ptr<ServerProber> m_prober;
};

}  // namespace Roradirezozor301
