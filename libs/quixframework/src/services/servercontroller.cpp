// Which server serves a spec: the management server and cluster first, then
// the handler of the spec's kind. The caches are locked only while they are
// read or changed; refreshes ask the directory and probe servers without the
// lock and apply what they found under a short write hold.
#define QUIX_MODULE "servicemgr"

#include "quixframework/servercontroller.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include <quixlibhelper/messageids.h>
#include <quixlibhelper/parseior.h>
#include <quixlibhelper/quixframeworkexception.h>
#include <quixorb/orb.h>
#include <tarnlib/diag.h>
#include <tarnlib/slog.h>

#include "outofmemory.h"
#include "quixframework/abstractserverhandler.h"
#include "quixframework/qbcomparator.h"
#include "quixframework/serverkinds.h"
#include "refreshflights.h"
#include "serverentry.h"
#include "serverprobe.h"
#include "serverprober.h"

namespace Roradirezozor301 {

using namespace TarnLib301;
namespace E = ServerEntry;
using ReadHold = MRWLock::ReadHold;
using WriteHold = MRWLock::WriteHold;

/// A write hold on a cache: every change of a cache starts a new
/// generation, so that what was read from the caches under an earlier one
/// is known to be out of date.
class ServerController::CacheWrite {
public:
    CacheWrite(ServerController& owner, MRWLock& lock) : m_hold(lock) {
        owner.m_generation.fetch_add(1, std::memory_order_acq_rel);
    }

private:
    WriteHold m_hold;
};

namespace {

CSmartRefCountPtr<ServerSpec> CopyOf(const ServerSpec& spec) {
    return GuardAllocation([&] { return MakeSmartRefCount<ServerSpec>(spec); });
}

CSmartRefCountPtr<ServerSpec> CMSSpecOf(const SWCharString& cms) {
    return GuardAllocation([&] { return MakeSmartRefCount<ServerSpec>(cms, SWCharString(ServerKinds::CMS), cms); });
}

/// "All CMS are down" (or `details`), with why when known: the failure that
/// reached the management server `cms`.
QUIXFrameworkException CmsDown(const char16_t* details, const SWCharString& cms, const QUIXFrameworkException* why) {
    QUIXFrameworkException down(QUIXFrameworkException::AllServersDown, details, MessageIds::AllServersDown);
    if (why) {
        SWCharString cause = why->details();
        if (!why->cause().empty()) cause += u": " + why->cause();
        down.setCause(cms.empty() ? cause : cms + u": " + cause);
    }
    return down;
}

/// Runs a cache refresh from the management server's store. A store that
/// has no server for the spec is no failure here (the look-up after it
/// finds nothing and says so); a management server that cannot be reached
/// is down.
template <class F>
void Refresh(F&& build, const char16_t* cmsDown, const SWCharString& cms) {
    try {
        build();
    } catch (const QUIXFrameworkException& e) {
        if (e.errCode() == QUIXFrameworkException::ServerNotFound) return;
        if (e.errCode() == QUIXFrameworkException::AllServersDown) throw CmsDown(cmsDown, cms, &e);
        if (e.errCode() != QUIXFrameworkException::ServerFailure) throw;
        STraceFmt(0, QUIX_MODULE, u"getVESKFactoryIOR(): the CMS cannot be reached: %1", e.toString());
        throw CmsDown(cmsDown, cms, &e);
    }
}

/// What one refresh asks the directory: the handler and the spec's fields
/// that the directory's answer depends on (letter case aside).
std::u16string RefreshKey(const IServerHandler* handler, const ServerSpec& spec) {
    const std::string address = std::to_string(reinterpret_cast<std::uintptr_t>(handler));
    std::u16string key(address.begin(), address.end());
    for (SWCharString part : {spec.getKind(), spec.getName(), spec.getCMS(), spec.getCluster()}) {
        part.MakeUpperCase();
        key += u'\x1f';
        key += part;
    }
    SWCharString group;
    group << spec.getGroup() << u"/" << spec.getGroupMode();
    key += u'\x1f';
    key += group;
    return key;
}

CSmartRefCountPtr<ServerSpec> ServerOf(const ServerProber::Target& t) {
    return GuardAllocation([&] { return MakeSmartRefCount<ServerSpec>(t.name, t.kind, t.cms, t.cluster); });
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
        m_flights = std::make_unique<RefreshFlights>();
        ServerProber::Hooks hooks;
        hooks.deadReferences = [this](const ServerProber::Target& t) { return deadReferences(t.handler, ServerOf(t)); };
        hooks.restore = [this](const ServerProber::Target& t, const SWCharString& reason) {
            restore(t.handler, ServerOf(t), reason);
        };
        hooks.refresh = [this](const ServerProber::Target& t, const std::set<SWCharString>& failed,
                               std::chrono::milliseconds limit) { refreshDead(t.handler, ServerOf(t), failed, limit); };
        m_prober = std::make_unique<ServerProber>(std::move(hooks));
        m_prober->setInterval(DEFAULT_PROBE_INTERVAL);
        m_prober->setTimeout(AbstractServerHandler::DEFAULT_PROBE_TIMEOUT);
    });
}

ServerController::~ServerController() { stop(); }

void ServerController::stop() {
    if (m_prober) m_prober->stop();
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

MRWLock& ServerController::cacheLock(const IServerHandler& handler) {
    if (dynamic_cast<const AbstractServerHandler*>(&handler)) return m_lock;
    std::lock_guard lock(m_handlersLock);
    auto& own = m_foreignLocks[&handler];
    if (!own) own = GuardAllocation([] { return std::make_unique<MRWLock>(); });
    return *own;
}

void ServerController::setProbeTimeout(std::chrono::milliseconds timeout) {
    m_probeTimeout = timeout;
    m_prober->setTimeout(timeout);
    std::lock_guard lock(m_handlersLock);
    for (const auto& [kind, handler] : m_handlers)
        if (auto* h = dynamic_cast<AbstractServerHandler*>(handler.get())) h->setProbeTimeout(timeout);
}

void ServerController::setProbeInterval(std::chrono::milliseconds interval) { m_prober->setInterval(interval); }

std::chrono::milliseconds ServerController::getProbeInterval() const { return m_prober->getInterval(); }

void ServerController::setRefreshLimit(std::chrono::milliseconds limit) {
    m_refreshLimit = std::max(limit, std::chrono::milliseconds(1));
}

std::size_t ServerController::probedServers() const { return m_prober->watched(); }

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
    m_cmsHandler->setBootstrapDirectory(directory);
}

// ---- the cache ----------------------------------------------------------------------------------

bool ServerController::query(const HandlerPtr& handler, const CSmartRefCountPtr<ServerSpec>& spec, bool cluster,
                             bool filter, BagSet& found) {
    ReadHold hold(cacheLock(*handler));
    return cluster ? handler->queryCluster(spec, filter, found) : handler->queryServer(spec, filter, found);
}

void ServerController::refresh(const HandlerPtr& handler, const CSmartRefCountPtr<ServerSpec>& spec, bool cluster,
                               DeadProbes probes, std::chrono::milliseconds limit) {
    const CSmartRefCountPtr<IDirectory> directory = getDirectory();
    if (!directory) return;
    CSmartRefCountPtr<ServerSpec> asked = spec;
    if (cluster) {
        asked = CopyOf(*spec);
        asked->setName(SWCharString());
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    m_flights->run(RefreshKey(handler.get(), *asked), deadline, [&] {
        // Every remote call of the refresh ends by one deadline.
        QuixORB::ThreadCallDeadline callDeadline(deadline);
        if (auto* library = dynamic_cast<AbstractServerHandler*>(handler.get())) {
            refreshSteps(*library, asked, probes, limit);
            return;
        }
        // A handler of another make refreshes in one step, under its own lock.
        CacheWrite hold(*this, cacheLock(*handler));
        cluster ? handler->buildClusterInfo(asked, SWCharString(), directory)
                : handler->buildServerInfo(asked, SWCharString(), directory);
    });
}

void ServerController::noteFailed(const SWCharString& reference) {
    if (reference.empty()) return;
    const auto now = std::chrono::steady_clock::now();
    const auto window = m_prober->getInterval();
    std::lock_guard lock(m_failuresLock);
    for (auto it = m_failures.begin(); it != m_failures.end();)
        it = now - it->second > window ? m_failures.erase(it) : std::next(it);
    m_failures[reference] = now;
}

bool ServerController::failedLately(const SWCharString& reference) {
    const auto window = m_prober->getInterval();
    std::lock_guard lock(m_failuresLock);
    const auto it = m_failures.find(reference);
    return it != m_failures.end() && std::chrono::steady_clock::now() - it->second <= window;
}

void ServerController::refreshSteps(AbstractServerHandler& handler, const CSmartRefCountPtr<ServerSpec>& spec,
                                    DeadProbes probes, std::chrono::milliseconds limit) {
    AbstractServerHandler::Fetched fetched;
    if (&handler == m_cmsHandler.get())
        handler.fetchServerInfo(spec, getDirectory(), fetched);
    else
        fetchThroughCluster(handler, spec, fetched);

    ZOArray<AbstractServerHandler::DeadCopy> dead;
    {
        ReadHold hold(m_lock);
        handler.findDeadCopies(fetched, dead);
    }
    std::size_t reportedUsable = 0;
    for (const auto& entry : fetched.entries)
        if (AbstractServerHandler::reportedUsable(*entry)) ++reportedUsable;
    // A server found dead is probed here when it came back with a new
    // object (it restarted), or when the dead are all there is; otherwise
    // the others serve and the background prober brings it back. An object
    // that did not answer lately is not probed again: a silent server costs
    // a request one time-out at most, not one more for each probe.
    AbstractServerHandler::Probes outcomes;
    if (!dead.empty()) {
        const bool all = probes == DeadProbes::Always || reportedUsable == dead.size();
        std::vector<SWCharString> references;
        std::vector<std::size_t> places;
        for (const auto& d : dead) {
            if ((!all && !d.changed) || failedLately(d.reference)) continue;
            references.push_back(d.reference);
            places.push_back(d.index);
        }
        const auto timeout = std::min(handler.getProbeTimeout(), limit);
        const std::vector<ProbeOutcome> results = ProbeServers(references, timeout);
        for (std::size_t i = 0; i < results.size(); ++i) {
            outcomes.emplace(places[i], results[i]);
            if (!results[i].answered) noteFailed(references[i]);
        }
    }

    BagSet stillDead;
    {
        CacheWrite hold(*this, m_lock);
        handler.applyServerInfo(fetched, outcomes);
        for (const auto& entry : fetched.entries)
            if (E::State(*entry) == STATE_DEAD) stillDead.insert(entry);
    }
    watchDead(HandlerPtr::Share(&handler), stillDead);
}

std::vector<SWCharString> ServerController::directoryCMSes(const ServerSpec& spec) {
    const SWCharString own = spec.getCMS();
    std::vector<SWCharString> usable, lastResort;
    bool ownDead = false;
    ReadHold hold(m_lock);
    BagSet entries;
    const CSmartRefCountPtr<ServerSpec> ownSpec = CMSSpecOf(own);
    ownSpec->setCluster(spec.getCluster());
    m_cmsHandler->queryServer(ownSpec, false, entries);
    for (const auto& entry : entries) {
        if (E::State(*entry) != STATE_DEAD) continue;
        ownDead = true;
        if (!failedLately(E::Text(*entry, E::ServerIor))) lastResort.push_back(own);
    }
    if (!ownDead) usable.push_back(own);
    if (!spec.getCluster().empty()) {
        BagSet members;
        m_cmsHandler->queryCluster(ownSpec, true, members);
        for (const auto& member : members) {
            const SWCharString name = E::Text(*member, E::ApsName);
            if (name.empty() || entries.count(member) || CMSComparator(name, own) == 0 ||
                name.compareNoCase(m_cmsHandler->nameAt(own)) == 0)
                continue;
            usable.push_back(name);
        }
    }
    usable.insert(usable.end(), lastResort.begin(), lastResort.end());
    return usable;
}

void ServerController::fetchThroughCluster(AbstractServerHandler& handler, const CSmartRefCountPtr<ServerSpec>& spec,
                                           AbstractServerHandler::Fetched& fetched) {
    const std::vector<SWCharString> candidates = directoryCMSes(*spec);
    if (candidates.empty()) {
        // Its management server was found dead lately and none of its
        // cluster stands in: no time-out spent on it again.
        QUIXFrameworkException down(QUIXFrameworkException::AllServersDown, u"All CMS are down",
                                    MessageIds::AllServersDown);
        down.setCause(spec->getCMS() + u": found dead lately; no other management server of its cluster answers");
        throw down;
    }
    std::optional<QUIXFrameworkException> last;
    std::optional<AbstractServerHandler::Fetched> noneUsable;
    for (const SWCharString& cms : candidates) {
        CSmartRefCountPtr<ServerSpec> asked = spec;
        if (cms.compareNoCase(spec->getCMS()) != 0) {
            asked = CopyOf(*spec);
            asked->setCMS(cms);
            STraceFmt(1, QUIX_MODULE, u"refresh: %1 stands in for the management server %2", cms, spec->getCMS());
        }
        try {
            handler.fetchServerInfo(asked, getDirectory(), fetched);
            fetched.spec = spec;
            fetched.through = cms;
        } catch (const QUIXFrameworkException& e) {
            // Only a management server that cannot be reached makes way.
            if (e.errCode() != QUIXFrameworkException::ServerFailure &&
                e.errCode() != QUIXFrameworkException::AllServersDown)
                throw;
            last = e;
            continue;
        }
        // One that lists no usable server may not know better yet (it was
        // cut off itself): another of the cluster is asked too, and the
        // first answer stands when none knows better.
        const bool anyUsable = std::any_of(fetched.entries.begin(), fetched.entries.end(),
                                           [](const auto& e) { return AbstractServerHandler::reportedUsable(*e); });
        if (anyUsable) return;
        if (!noneUsable) noneUsable = fetched;
    }
    if (noneUsable) {
        fetched = *noneUsable;
        return;
    }
    throw *last;
}

// ---- look-ups -----------------------------------------------------------------------------------

bool ServerController::isServerValid(const CSmartRefCountPtr<ServerSpec>& spec) {
    BagSet found;
    return query(getHandler(spec->getKind()), spec, false, true, found);
}

bool ServerController::isServerDead(const CSmartRefCountPtr<ServerSpec>& spec) {
    BagSet found;
    query(getHandler(spec->getKind()), spec, false, false, found);
    for (const auto& entry : found)
        if (E::State(*entry) == STATE_DEAD) return true;
    return false;
}

void ServerController::findCMSAndCluster(const CSmartRefCountPtr<ServerSpec>& spec, const SWCharString& /*uri*/,
                                         bool resolving) {
    const SWCharString cms = spec->getCMS(), cluster = spec->getCluster();
    const HandlerPtr cmsHandler = m_cmsHandler;
    if (!cluster.empty() && cms.empty()) {
        const CSmartRefCountPtr<ServerSpec> cmsSpec = CMSSpecOf(SWCharString());
        {
            ReadHold hold(m_lock);
            BagSet found;
            if (!m_cmsHandler->queryCluster(spec, true, found))
                throw QUIXFrameworkException(QUIXFrameworkException::ClusterNotFound,
                                             u"Failed to find a CMS using given cluster", MessageIds::ClusterNotFound,
                                             cluster.c_str());
            m_cmsHandler->fillServerSpec(m_cmsHandler->selectServer(found), cmsSpec);
        }
        spec->setCMS(cmsSpec->getCMS());
    } else if (!cms.empty() && cluster.empty()) {
        // The cluster of a management server changes only with the caches.
        if (SWCharString known = knownCluster(cms); !known.empty()) {
            spec->setCluster(known);
            return;
        }
        const std::uint64_t generation = m_generation.load(std::memory_order_acquire);
        const CSmartRefCountPtr<ServerSpec> cmsSpec = CMSSpecOf(cms);
        BagSet found;
        bool any = query(cmsHandler, cmsSpec, false, false, found);
        std::optional<QUIXFrameworkException> why;
        if (!any) {
            // A management server that cannot be reached is down like one
            // that says so.
            try {
                refresh(cmsHandler, cmsSpec, false, DeadProbes::WhenNothingElse, m_refreshLimit.load());
            } catch (const QUIXFrameworkException& e) {
                STraceFmt(0, QUIX_MODULE, u"getVESKFactoryIOR(): the CMS %1 cannot be reached: %2", cms, e.toString());
                why = e;
            }
            any = query(cmsHandler, cmsSpec, false, false, found);
        }
        if (!any) {
            // A server that answered at the address under another name than
            // it lists itself by is no outage: say what happened.
            const SWCharString self = m_cmsHandler->selfNameAt(cms);
            if (!why && !self.empty() && CMSComparator(self, cms) != 0) {
                QUIXFrameworkException mismatch(QUIXFrameworkException::ServerNotFound, u"server not found",
                                                MessageIds::ServerNotFound, cms.c_str());
                mismatch.setCause(u"the management server at " + cms + u" calls itself " + self +
                                  u", a name its store does not list among the management servers");
                throw mismatch;
            }
            STraceFmt(0, QUIX_MODULE, u"getVESKFactoryIOR(): All the CMS are down via cms: %1, cluster name:%2", cms,
                      cluster);
            throw CmsDown(resolving ? u"All cms are down" : u"All CMS are down", cms, why ? &*why : nullptr);
        }
        {
            ReadHold hold(m_lock);
            m_cmsHandler->fillServerSpec(*found.begin(), cmsSpec);
        }
        spec->setCluster(cmsSpec->getCluster());
        rememberCluster(cms, spec->getCluster(), generation);
    }
    if (spec->getCMS().empty() || spec->getCluster().empty())
        QUIX_ASSERT_FAIL("getVESKFactoryIOR(): both cms and cluster must be specified at this point");
}

SWCharString ServerController::knownCluster(const SWCharString& cms) {
    const std::uint64_t generation = m_generation.load(std::memory_order_acquire);
    std::lock_guard lock(m_clustersLock);
    const auto it = m_clusters.find(SWCharStringCI(cms));
    return it != m_clusters.end() && it->second.second == generation ? it->second.first : SWCharString();
}

void ServerController::rememberCluster(const SWCharString& cms, const SWCharString& cluster,
                                       std::uint64_t generation) {
    if (cluster.empty()) return;
    std::lock_guard lock(m_clustersLock);
    // Management servers are few; a table grown past that starts again.
    if (m_clusters.size() >= 256) m_clusters.clear();
    m_clusters.insert_or_assign(SWCharStringCI(cms), std::make_pair(cluster, generation));
}

namespace {

/// The server a thread chose last (chooseServer) and its factory
/// reference: the request that follows the choice binds on that server,
/// and while the caches have not changed the look-up would find the same.
struct Choice {
    const ServerController* owner = nullptr;
    const IServerHandler* handler = nullptr;
    std::uint64_t generation = 0;
    SWCharString kind, server, cms, cluster, criteria, ior;
    std::int32_t group = 0, groupMode = 0;
};

thread_local Choice t_choice;

}  // namespace

SWCharString ServerController::takeChoice(const IServerHandler& handler, const ServerSpec& spec, SWCharString& server) {
    Choice& c = t_choice;
    if (c.owner != this) return SWCharString();
    c.owner = nullptr;
    if (c.handler != &handler || c.generation != m_generation.load(std::memory_order_acquire) ||
        c.server.compareNoCase(spec.getName()) != 0 || c.kind.compareNoCase(spec.getKind()) != 0 ||
        c.cms.compareNoCase(spec.getCMS()) != 0 || c.cluster.compareNoCase(spec.getCluster()) != 0 ||
        c.criteria != spec.getCriteria() || c.group != spec.getGroup() || c.groupMode != spec.getGroupMode())
        return SWCharString();
    server = c.server;
    return std::move(c.ior);
}

SWCharString ServerController::getVESKFactoryIOR(const CSmartRefCountPtr<ServerSpec>& spec, const SWCharString& uri,
                                                 SWCharString* server) {
    findCMSAndCluster(spec, uri, false);
    const HandlerPtr handler = getHandler(spec->getKind());
    if (SWCharString chosen, ior = takeChoice(*handler, *spec, chosen); !ior.empty()) {
        STraceFmt(1, QUIX_MODULE, u"getVESKFactoryIOR(), the server chosen: %1", chosen);
        if (server) *server = chosen;
        return ior;
    }
    BagSet found;
    bool any = query(handler, spec, false, true, found);
    if (!any) {
        Refresh([&] { refresh(handler, spec, false, DeadProbes::WhenNothingElse, m_refreshLimit.load()); },
                u"All CMS are down", spec->getCMS());
        any = query(handler, spec, false, true, found);
    }
    if (!any && spec->getGroupMode() == ServerSpec::GROUP_PREFERRED) {
        const CSmartRefCountPtr<ServerSpec> anyGroup = CopyOf(*spec);
        anyGroup->setGroupMode(ServerSpec::GROUP_UNSPECIFIED);
        any = query(handler, anyGroup, false, true, found);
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
    SWCharString picked, ior;
    {
        ReadHold hold(cacheLock(*handler));
        // A spec that names its server and finds it has nothing to choose.
        const IServerHandler::BagPtr entry =
            found.size() == 1 && !spec->getName().empty() ? *found.begin() : handler->selectServer(found);
        if (!entry) {
            STraceFmt(0, QUIX_MODULE,
                      u"getVESKFactoryIOR(): server IOR not found after calling into selectServer, spec=%1",
                      spec->toString());
            throw QUIXFrameworkException(QUIXFrameworkException::NoServerMatchesCriteria,
                                         u"No server satisfied select criterion", MessageIds::AllServersDown);
        }
        picked = E::Text(*entry, E::Server);
        ior = E::Text(*entry, E::ServerIor);
    }
    STraceFmt(1, QUIX_MODULE, u"getVESKFactoryIOR(), pick server:%1", picked);
    if (server) *server = picked;
    return ior;
}

void ServerController::resolveServer(const CSmartRefCountPtr<ServerSpec>& spec, const SWCharString& text) {
    findCMSAndCluster(spec, text, true);
    const HandlerPtr handler = getHandler(spec->getKind());
    if (!handler) QUIX_ASSERT_FAIL("handler shouldn't be null");
    BagSet found;
    bool any = query(handler, spec, true, true, found);
    if (!any) {
        Refresh([&] { refresh(handler, spec, true, DeadProbes::WhenNothingElse, m_refreshLimit.load()); },
                u"All cms are down", spec->getCMS());
        any = query(handler, spec, true, true, found);
    }
    if (!any && spec->getGroupMode() == ServerSpec::GROUP_PREFERRED) {
        spec->setGroupMode(ServerSpec::GROUP_UNSPECIFIED);
        any = query(handler, spec, true, true, found);
    }
    if (!any)
        throw QUIXFrameworkException(QUIXFrameworkException::AllServersDown, u"All servers are down",
                                     MessageIds::AllServersDown);
    ReadHold hold(cacheLock(*handler));
    handler->fillServerSpec(handler->selectServer(found), spec);
}

bool ServerController::chooseFrom(const HandlerPtr& handler, const CSmartRefCountPtr<ServerSpec>& spec,
                                  const SWCharString& uri, bool refreshing, BagSet& found, bool& cmsDown,
                                  bool& unlisted) {
    const CSmartRefCountPtr<IDirectory> directory = refreshing ? getDirectory() : nullptr;
    auto build = [&](const CSmartRefCountPtr<ServerSpec>& s, bool cluster) {
        if (!refreshing) return;
        try {
            refresh(handler, s, cluster, DeadProbes::WhenNothingElse, m_refreshLimit.load());
        } catch (const QUIXFrameworkException& e) {
            STraceFmt(0, QUIX_MODULE, u"validateServer(): exception caught when building cluster info for spec= %1, reason:%2",
                      s->toString(), e.toString());
            if (e.errCode() == QUIXFrameworkException::AllServersDown ||
                e.errCode() == QUIXFrameworkException::ServerFailure)
                cmsDown = true;
            // The directory lists no server of the spec's kind (and name).
            if (e.errCode() == QUIXFrameworkException::ServerNotFound && s == spec) unlisted = true;
        } catch (const CORBA::Exception& e) {
            STraceFmt(0, QUIX_MODULE, u"validateServer(): exception caught when building cluster info for spec= %1, reason:%2",
                      s->toString(), SWCharString::FromUtf8(e._name()));
        }
    };
    build(spec, false);
    if (query(handler, spec, false, true, found)) return true;
    // A spec without a name was fetched whole by the first refresh: asking
    // the directory again (and probing its dead servers again) would only
    // repeat it.
    const bool fetchedWhole = spec->getName().empty();
    if (spec->wasReplaceAllowed()) {
        if (!fetchedWhole) build(spec, true);
        if (query(handler, spec, true, true, found)) return true;
    }
    ZOArray<CSmartRefCountPtr<ServerSpec>> fallbacks;
    {
        ReadHold hold(cacheLock(*handler));
        handler->serversSpec(spec, uri, directory, fallbacks);
    }
    for (const auto& fallback : fallbacks) {
        if (!fetchedWhole || fallback->getGroupMode() != spec->getGroupMode() || fallback->getGroup() != spec->getGroup())
            build(fallback, true);
        if (query(handler, fallback, true, true, found)) return true;
    }
    return false;
}

SWCharString ServerController::chooseServer(const CSmartRefCountPtr<ServerSpec>& original, const SWCharString& uri) {
    // Completed on a copy like every other look-up, so that the entries it
    // fetches carry the cluster later look-ups ask for.
    const CSmartRefCountPtr<ServerSpec> spec = CopyOf(*original);
    findCMSAndCluster(spec, uri, true);
    const HandlerPtr handler = getHandler(spec->getKind());
    BagSet found;
    bool cmsDown = false, unlisted = false;
    const bool any = chooseFrom(handler, spec, uri, false, found, cmsDown, unlisted) ||
                     chooseFrom(handler, spec, uri, true, found, cmsDown, unlisted);
    if (!any) {
        // Nothing cached, and the management server could not be asked, or
        // knows no such server: that is what the caller needs to know.
        if (cmsDown)
            throw QUIXFrameworkException(QUIXFrameworkException::AllServersDown, u"All CMS are down",
                                         MessageIds::AllServersDown);
        if (unlisted) {
            const bool named = !spec->getName().empty();
            const SWCharString what = named ? spec->getName() : spec->getKind();
            QUIXFrameworkException unknown(QUIXFrameworkException::ServerNotFound, u"server not found",
                                           MessageIds::ServerNotFound, what.c_str());
            unknown.setCause((named ? u"no server named '" + spec->getName() + u"' of kind '" : SWCharString(u"no server of kind '")) +
                             spec->getKind() + u"' is known to the management server " + spec->getCMS());
            throw unknown;
        }
        throw QUIXFrameworkException(QUIXFrameworkException::AllServersDown, u"All servers are down",
                                     MessageIds::AllServersDown);
    }
    const std::uint64_t generation = m_generation.load(std::memory_order_acquire);
    ReadHold hold(cacheLock(*handler));
    const IServerHandler::BagPtr entry = handler->selectServer(found);
    SWCharString chosen = E::Text(*entry, E::Server);
    // Kept for the request that binds on it, when a look-up of the server
    // by its name would find this entry: usable, of the spec's management
    // server and cluster, in a cache of the library's make.
    t_choice.owner = nullptr;
    const auto state = E::State(*entry);
    if (state && *state == IServerHandler::STATE_USABLE && dynamic_cast<const AbstractServerHandler*>(handler.get()) &&
        CMSComparator(E::Text(*entry, E::ApsName), spec->getCMS()) == 0 &&
        E::Text(*entry, E::ClusterName).compareNoCase(spec->getCluster()) == 0) {
        Choice& c = t_choice;
        c.handler = handler.get();
        c.generation = generation;
        c.kind = spec->getKind();
        c.server = chosen;
        c.cms = spec->getCMS();
        c.cluster = spec->getCluster();
        c.criteria = spec->getCriteria();
        c.group = spec->getGroup();
        c.groupMode = spec->getGroupMode();
        c.ior = E::Text(*entry, E::ServerIor);
        if (!c.ior.empty()) c.owner = this;
    }
    return chosen;
}

// ---- cache changes ------------------------------------------------------------------------------

namespace {

/// The address (host and port) a stringified reference names; empty when it
/// names none that can be read.
std::string AddressOf(const SWCharString& reference) {
    if (reference.empty()) return {};
    try {
        SAnsiString host;
        int port = 0;
        ParseIOR(reference.toUtf8().c_str(), host, port);
        if (host.empty() || port <= 0) return {};
        return std::string(host) + ":" + std::to_string(port);
    } catch (...) {
        return {};
    }
}

/// AddressOf for the references the caches hold, read from their text
/// once: a cache holds a few factory references, each seen again at every
/// invalidation of its kind.
std::string CachedAddressOf(const SWCharString& reference) {
    static std::mutex lock;
    static auto* const known = new std::unordered_map<std::u16string, std::string, ExactTextHash, ExactTextEqual>;
    {
        std::lock_guard hold(lock);
        if (auto it = known->find(reference); it != known->end()) return it->second;
    }
    std::string address = AddressOf(reference);
    std::lock_guard hold(lock);
    if (known->size() >= 1024) known->clear();  // servers that restarted leave old references behind
    known->emplace(reference, address);
    return address;
}

}  // namespace

bool ServerController::invalidateServer(const CSmartRefCountPtr<ServerSpec>& spec, const SWCharString& reason,
                                        const SWCharString& reference) {
    const HandlerPtr handler = getHandler(spec->getKind());
    const std::string failedAt = AddressOf(reference);
    ZOArray<SWCharString> marked;
    BagSet dead;
    bool current = failedAt.empty();
    {
        CacheWrite hold(*this, cacheLock(*handler));
        BagSet found;
        handler->queryServer(spec, false, found);
        if (found.empty()) current = true;  // nothing cached to hold it against
        for (const auto& entry : found) {
            // An entry of another instance (another process, another
            // address) is not the one that failed.
            if (!failedAt.empty()) {
                const std::string at = CachedAddressOf(E::Text(*entry, E::ServerIor));
                if (!at.empty() && at != failedAt) continue;
            }
            current = true;
            if (E::State(*entry) == STATE_DEAD) continue;
            E::SetNumber(*entry, STATE_PROPERTY, STATE_DEAD);
            marked.push_back(E::Text(*entry, E::Server));
            dead.insert(entry);
        }
    }
    if (!marked.empty()) m_invalidations.fetch_add(1, std::memory_order_acq_rel);
    for (const auto& entry : dead) noteFailed(E::Text(*entry, E::ServerIor));
    watchDead(handler, dead);
    if (!reason.empty() && m_sink && m_sink->wanted())
        for (const auto& server : marked) {
            RoutingEvent event;
            event.kind = RoutingEvent::ServerInvalidated;
            event.spec = spec->toString();
            event.server = server;
            event.serverKind = spec->getKind();
            event.reason = reason;
            m_sink->emit(event);
        }
    return current;
}

void ServerController::clearServer(const CSmartRefCountPtr<ServerSpec>& spec) {
    const HandlerPtr handler = getHandler(spec->getKind());
    CacheWrite hold(*this, cacheLock(*handler));
    if (handler == HandlerPtr(m_cmsHandler) || !dynamic_cast<AbstractServerHandler*>(handler.get())) {
        handler->clearServerInfo(spec);  // the management servers' entries go only by a bootstrap
        return;
    }
    // The entries are no longer offered (the next request fetches them
    // anew), but they stay known: a server this process finds dead
    // meanwhile is marked so, and one found dead stays out until a probe
    // finds it answering.
    BagSet found;
    handler->queryServer(spec, false, found);
    for (const auto& entry : found)
        if (E::State(*entry) != STATE_DEAD) E::SetNumber(*entry, STATE_PROPERTY, STATE_INVALID);
}

void ServerController::pulse() {
    ZOArray<HandlerPtr> handlers;
    {
        std::lock_guard lock(m_handlersLock);
        for (const auto& [kind, handler] : m_handlers)
            if (std::find(handlers.begin(), handlers.end(), handler) == handlers.end()) handlers.push_back(handler);
    }
    for (const auto& handler : handlers) {
        CacheWrite hold(*this, cacheLock(*handler));
        handler->manageCache();
    }
}

// ---- servers found dead -------------------------------------------------------------------------

void ServerController::watchDead(const HandlerPtr& handler, const BagSet& entries) {
    for (const auto& entry : entries) {
        ServerProber::Target target;
        target.handler = handler;
        target.name = E::Text(*entry, E::Server);
        target.kind = E::Text(*entry, E::ServerKind);
        target.cms = E::Text(*entry, E::ApsName);
        target.cluster = E::Text(*entry, E::ClusterName);
        if (!target.name.empty()) m_prober->watch(target);
    }
}

std::vector<SWCharString> ServerController::deadReferences(const HandlerPtr& handler,
                                                           const CSmartRefCountPtr<ServerSpec>& server) {
    std::vector<SWCharString> references;
    ReadHold hold(cacheLock(*handler));
    BagSet found;
    handler->queryServer(server, false, found);
    for (const auto& entry : found) {
        if (E::State(*entry) != STATE_DEAD) continue;
        const SWCharString ior = E::Text(*entry, E::ServerIor);
        if (std::find(references.begin(), references.end(), ior) == references.end()) references.push_back(ior);
    }
    return references;
}

void ServerController::restore(const HandlerPtr& handler, const CSmartRefCountPtr<ServerSpec>& server,
                               const SWCharString& reason) {
    ZOArray<SWCharString> restored;
    {
        CacheWrite hold(*this, cacheLock(*handler));
        BagSet found;
        handler->queryServer(server, false, found);
        for (const auto& entry : found) {
            if (E::State(*entry) != STATE_DEAD) continue;
            E::SetNumber(*entry, STATE_PROPERTY, STATE_VALID);
            restored.push_back(E::Text(*entry, E::Server));
        }
    }
    if (!m_sink || !m_sink->wanted()) return;
    for (const auto& name : restored) {
        RoutingEvent event;
        event.kind = RoutingEvent::ServerRestored;
        event.spec = server->toString();
        event.server = name;
        event.serverKind = server->getKind();
        event.reason = u"found alive by " + reason;
        m_sink->emit(event);
    }
}

void ServerController::refreshDead(const HandlerPtr& handler, const CSmartRefCountPtr<ServerSpec>& server,
                                   const std::set<SWCharString>& failed, std::chrono::milliseconds limit) {
    // The whole kind: a restarted server is listed with its new object.
    const CSmartRefCountPtr<ServerSpec> kind = CopyOf(*server);
    kind->setName(SWCharString());
    for (const auto& reference : failed) noteFailed(reference);
    try {
        refresh(handler, kind, false, DeadProbes::Always, limit);
    } catch (const QUIXFrameworkException& e) {
        STraceFmt(1, QUIX_MODULE, u"refreshDead(): the directory could not be asked for %1: %2", server->toString(),
                  e.toString());
    }
}

}  // namespace Roradirezozor301
