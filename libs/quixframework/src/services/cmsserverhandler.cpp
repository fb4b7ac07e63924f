// The management servers' handler: three-step look-up and the bootstrap
// through a CMS's port listener.
#define QUIX_MODULE "cmsserverhandler"

#include "quixframework/cmsserverhandler.h"

#include <chrono>

#include <tarnlib/diag.h>
#include <tarnlib/slog.h>
#include <tarnlib/strconv.h>

#include "outofmemory.h"
#include <quixlibhelper/clustercache.h>
#include <quixlibhelper/multiclusterexception.h>
#include <quixlibhelper/quixframeworkexception.h>

#include "quixframework/serverkinds.h"
#include "serverentry.h"

namespace Roradirezozor301 {

using namespace TarnLib301;
namespace E = ServerEntry;

namespace {

// Four cache indexes; the comparators below pair with them position by position.
ZOArray<std::int32_t> CMSIndexes() { return {E::ClusterName, E::ApsName, E::Server, E::Name}; }

// The ApsName index matches through CMSComparator and the other three ignore case, so the order
// here must stay in step with CMSIndexes.
ZOArray<QBComparator> CMSComparators() {
    return {CaseInsensComparator, CMSComparator, CaseInsensComparator, CaseInsensComparator};
}

// The arguments go in the order name, kind, cms, cluster. GuardAllocation wraps the allocation,
// and the spec is reference-counted.
CSmartRefCountPtr<ServerSpec> MakeSpec(const SWCharString& name, const SWCharString& kind, const SWCharString& cms,
                                       const SWCharString& cluster) {
    return GuardAllocation([&] { return MakeSmartRefCount<ServerSpec>(name, kind, cms, cluster); });
}

}  // namespace

// The cache of management-server entries is built from the paired indexes and comparators. The
// query properties are passed on every directory find this handler makes.
CMSServerHandler::CMSServerHandler() {
    m_servers = makeCache(CMSIndexes(), CMSComparators());
    m_queryProperties = CMS_QUERY_PROPERTIES;
}

// Tries the text as Server, then as Name, then as ApsName, each together with any terms the caller
// has already put on q, such as the cluster. The first field that yields a hit ends the search. If
// none does and the text is an address recorded in m_aliases, the name recorded for it is queried
// as Server. For example, with no field holding "X" but m_aliases mapping X to "cms2", the result
// is the entries whose Server is "cms2".
void CMSServerHandler::lookupByName(QBQuery& q, const SWCharString& text, BagSet& out) const {
    for (std::int32_t id : {E::Server, E::Name, E::ApsName}) {
        q.addTerm(id, text);
        if (m_servers->query(q, out)) return;
        // The term is removed so that the next field replaces this one instead of being added to
        // it. The caller's terms stay on q.
        q.removeTerm(id);
    }
    // An address of a management server that calls itself otherwise.
    const SWCharString name = nameAt(text);
    if (name.empty()) return;
    q.addTerm(E::Server, name);
    m_servers->query(q, out);
    // This leaves q as the caller passed it.
    q.removeTerm(E::Server);
}

// A linear scan of the self-names recorded by fetchServerInfo, matched by CMSComparator under
// m_provisionalLock. An unknown address gives an empty string.
SWCharString CMSServerHandler::selfNameAt(const SWCharString& address) const {
    std::lock_guard lock(m_provisionalLock);
    for (const auto& [at, name] : m_selfNames)
        if (CMSComparator(address, SWCharString(at)) == 0) return name;
    return SWCharString();
}

// The reverse of nameAt: it finds the address whose recorded name equals `name` ignoring case. A
// name with no alias comes back unchanged, so callers may pass either form.
SWCharString CMSServerHandler::addressOf(const SWCharString& name) const {
    std::lock_guard lock(m_provisionalLock);
    for (const auto& [at, self] : m_aliases)
        if (self.compareNoCase(name) == 0) return SWCharString(at);
    return name;
}

// Looks up the name the server at `address` gave for itself. It is empty when no alias has been
// recorded.
SWCharString CMSServerHandler::nameAt(const SWCharString& address) const {
    std::lock_guard lock(m_provisionalLock);
    for (const auto& [at, name] : m_aliases)
        if (CMSComparator(address, SWCharString(at)) == 0) return name;
    return SWCharString();
}

// In the bootstrap cluster, only entries parked by a running fetch are returned, looked up by the
// spec's name or else its CMS. In any other cluster, the cache is queried by name, else by CMS,
// else by cluster alone (or for everything when the cluster is empty too). With `filter` set, only
// usable servers are kept. The result is false when nothing is left.
bool CMSServerHandler::queryServer(const SpecPtr& spec, bool filter, BagSet& out) {
    out.clear();
    QBQuery q;
    const SWCharString cluster = spec->getCluster(), name = spec->getName(), cms = spec->getCMS();
    if (cluster.compareNoCase(BOOTSTRAP_CLUSTER) == 0)
        provisionalEntries(name.empty() ? cms : name, out);
    else {
        if (!cluster.empty()) q.addTerm(E::ClusterName, cluster);
        if (!name.empty())
            lookupByName(q, name, out);
        else if (!cms.empty())
            lookupByName(q, cms, out);
        else
            m_servers->query(q, out);
    }
    STraceFmt(2, QUIX_MODULE, u"queryServer(): results=%1", SWCharStringConv::ToString(static_cast<std::int64_t>(out.size())));
    // The trace above reports the count before this filter.
    if (filter) filterServers(out, STATE_USABLE);
    return !out.empty();
}

// Clearing name and CMS makes queryServer list every cached entry of the spec's cluster.
bool CMSServerHandler::queryCluster(const SpecPtr& spec, bool filter, BagSet& out) {
    return queryServer(MakeSpec(SWCharString(), spec->getKind(), SWCharString(), spec->getCluster()), filter, out);
}

void CMSServerHandler::buildServerInfo(const SpecPtr& spec, const SWCharString& text, const DirectoryPtr& directory) {
    AbstractServerHandler::buildServerInfo(spec, text, directory);
}

void CMSServerHandler::buildClusterInfo(const SpecPtr& spec, const SWCharString& text,
                                        const DirectoryPtr& directory) {
    // Cluster info is built in the same way as server info.
    AbstractServerHandler::buildServerInfo(spec, text, directory);
}

void CMSServerHandler::clearServerInfo(const SpecPtr& /*spec*/) {}

// Produces one spec per cached entry of the spec's cluster, unusable ones included, since no
// filter is applied. Each spec starts empty and is filled from its entry. The result is false,
// with `out` untouched, when the cluster has no entry.
bool CMSServerHandler::serversSpec(const SpecPtr& spec, const SWCharString& /*text*/,
                                   const DirectoryPtr& /*directory*/, ZOArray<SpecPtr>& out) {
    BagSet found;
    if (!queryCluster(spec, false, found)) return false;
    for (const BagPtr& entry : found) {
        CSmartRefCountPtr<ServerSpec> other = GuardAllocation(
            [] { return MakeSmartRefCount<ServerSpec>(SWCharString(), SWCharString(), SWCharString(), true); });
        fillServerSpec(entry, other);
        out.Add(other);
    }
    return true;
}

// The name is taken from Server only for CMS specs, so a spec of another kind keeps its own name.
void CMSServerHandler::fillServerSpec(const BagPtr& entry, const SpecPtr& spec) {
    spec->setCMS(E::Text(*entry, E::ApsName));
    spec->setCluster(E::Text(*entry, E::ClusterName));
    if (spec->getKind().empty()) spec->setKind(ServerKinds::CMS);
    if (spec->getKind() == ServerKinds::CMS) spec->setName(E::Text(*entry, E::Server));
}

// ---- bootstrap ----------------------------------------------------------------------------------

void CMSServerHandler::provisionalEntries(const SWCharString& name, BagSet& out) const {
    // In each slot, the first member is the parked entry and the second is the count of fetches
    // that parked it.
    std::lock_guard lock(m_provisionalLock);
    for (const auto& [cms, entry] : m_provisional)
        if (CMSComparator(name, SWCharString(cms)) == 0) out.insert(entry.first);
}

// The bootstrap directory shares m_provisionalLock with the parked entries. The getter hands back
// a counted copy, so callers use the directory outside the lock.
void CMSServerHandler::setBootstrapDirectory(const DirectoryPtr& directory) {
    std::lock_guard lock(m_provisionalLock);
    m_bootstrapDirectory = directory;
}

IServerHandler::DirectoryPtr CMSServerHandler::getBootstrapDirectory() const {
    std::lock_guard lock(m_provisionalLock);
    return m_bootstrapDirectory;
}

// Asks the bootstrap directory for the CMS at `cms` and takes the first answer. That entry is
// rewritten to stand under `cms` in the bootstrap cluster as alive, usable and stamped now. The
// result is null when nothing answers, and exceptions from the find pass to the caller.
IServerHandler::BagPtr CMSServerHandler::makeBootstrapEntry(const DirectoryPtr& bootstrap, const SWCharString& cms,
                                                            SWCharString* selfName) {
    ZOArray<BagPtr> answer;
    bootstrap->find(MakeSpec(cms, ServerKinds::CMS, cms, SWCharString()), DIRECTORY_LOCATOR,
                               m_queryProperties, 0, answer);
    if (answer.empty()) return nullptr;
    const BagPtr& entry = answer.front();
    // The self-name must be read here, before the line below overwrites ServerName with `cms`.
    if (selfName) *selfName = E::Text(*entry, E::ServerName);
    E::SetText(*entry, E::ServerKind, ServerKinds::CMS);
    E::SetText(*entry, E::ClusterName, BOOTSTRAP_CLUSTER);
    E::SetText(*entry, E::ApsName, cms);
    E::SetText(*entry, E::Server, cms);
    E::SetText(*entry, E::Name, cms);
    E::SetText(*entry, E::ServerName, cms);
    E::SetNumber(*entry, E::ServerIsAlive, 1);
    E::SetNumber(*entry, E::ServerValid, STATE_USABLE);
    E::SetNumber(*entry, E::ServerTimestamp, static_cast<std::int32_t>(now()));
    return entry;
}

// Resolves the spec's CMS to its address and makes a provisional entry for it, either from the
// bootstrap directory or from a cluster member standing in. It parks that entry while `directory`
// is asked for the management servers of the bootstrap cluster. Afterwards it records the name the
// server gave for itself and, when that name is listed, the alias from its address.
void CMSServerHandler::fetchServerInfo(const SpecPtr& spec, const DirectoryPtr& directory, Fetched& out) {
    // A name learnt at an address is bootstrapped at that address.
    const SWCharString cms = addressOf(spec->getCMS());
    // out.spec is set before the early return, so a caller always gets a spec even when no entries
    // are fetched.
    out.spec = MakeSpec(cms, ServerKinds::CMS, cms, BOOTSTRAP_CLUSTER);
    out.entries.clear();
    const DirectoryPtr bootstrap = getBootstrapDirectory();
    if (!directory || !bootstrap) return;
    STraceFmt(1, QUIX_MODULE, u"Find a CMS for the cluster, cms: %1", cms);
    const auto started = std::chrono::steady_clock::now();
    SWCharString selfName;
    BagPtr provisional;
    try {
        provisional = makeBootstrapEntry(bootstrap, cms, &selfName);
    } catch (const QUIXFrameworkException&) {
        // The other members of its cluster, as this machine knows them,
        // stand in for it; the failure stays when none answers.
        provisional = bootstrapThroughMembers(bootstrap, cms);
        // The bare throw rethrows the directory's own failure, not anything from the members.
        if (!provisional) throw;
    }
    // This is reached when the bootstrap directory gave no answer. The code below still copes with
    // a null entry: nothing is parked and the guard has nothing to undo.
    if (!provisional) QUIX_ASSERT_FAIL("buildBootstrapCMSInfo(): should find one");
    // The provisional entry lives only while the directory is asked, and
    // only look-ups in the bootstrap cluster see it.
    const SWCharStringCI key(cms);
    // A guard whose destructor runs on every exit, including a throw from directory->find. It
    // gives back this fetch's claim on the parked entry and erases the slot when no fetch is left.
    struct Aside {
        CMSServerHandler& self;
        const SWCharStringCI& key;
        bool kept;
        ~Aside() {
            if (!kept) return;
            std::lock_guard lock(self.m_provisionalLock);
            if (auto it = self.m_provisional.find(key); it != self.m_provisional.end() && --it->second.second == 0)
                self.m_provisional.erase(it);
        }
    } aside{*this, key, provisional != nullptr};
    if (provisional) {
        std::lock_guard lock(m_provisionalLock);
        // Concurrent fetches of one address share a slot. A newer entry replaces the older one,
        // but the count keeps every claim. For example, two fetches raise the count to 2; the
        // first to finish lowers it to 1 and the entry stays; the second lowers it to 0 and erases
        // it.
        auto [it, added] = m_provisional.try_emplace(key, provisional, 0);
        if (!added) it->second.first = provisional;
        ++it->second.second;
    }
    directory->find(MakeSpec(SWCharString(), ServerKinds::CMS, cms, BOOTSTRAP_CLUSTER), DIRECTORY_LOCATOR,
                    m_queryProperties, 0, out.entries);
    if (!selfName.empty()) {
        std::lock_guard lock(m_provisionalLock);
        // The self-name is recorded even when it equals the address. A later fetch at the same
        // address overwrites it.
        m_selfNames.insert_or_assign(SWCharStringCI(cms), selfName);
    }
    // The server reached at this address lists itself under its own name:
    // the address stands for that name from now on.
    if (!selfName.empty() && CMSComparator(selfName, cms) != 0)
        for (const BagPtr& entry : out.entries)
            if (E::Text(*entry, E::ServerName).compareNoCase(selfName) == 0) {
                std::lock_guard lock(m_provisionalLock);
                m_aliases.insert_or_assign(SWCharStringCI(cms), E::Text(*entry, E::ServerName));
                break;
            }
    // The time covers both the bootstrap step and the directory find.
    out.elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
}

// Reads the cached member list of the cluster that `cms` belongs to. A MultiClusterException, an
// empty cluster name or an unparsable list gives null. Members are tried in set order, skipping
// `cms` itself, and the first that answers is relabelled under `cms`. Members that throw or give
// no answer are passed over, and null comes back when none is left.
IServerHandler::BagPtr CMSServerHandler::bootstrapThroughMembers(const DirectoryPtr& bootstrap,
                                                                 const SWCharString& cms) {
    SWCharString cluster, list;
    try {
        CAPSClusterCacheManager().GetCachedMembers(cms, cluster, list);
    } catch (const MultiClusterException&) {
        return nullptr;
    }
    ClusterMemberSet members;
    if (cluster.empty() || !CAPSClusterCacheManager::ClusterListToSet(list, members)) return nullptr;
    for (const auto& member : members) {
        if (CMSComparator(SWCharString(member), cms) == 0) continue;
        try {
            BagPtr entry = makeBootstrapEntry(bootstrap, SWCharString(member));
            if (!entry) continue;
            STraceFmt(1, QUIX_MODULE, u"Find a CMS for the cluster: %1 does not answer, %2 of %3 stands in", cms,
                      SWCharString(member), cluster);
            // Kept aside under the address asked for: look-ups of it find it.
            E::SetText(*entry, E::ApsName, cms);
            E::SetText(*entry, E::Server, cms);
            E::SetText(*entry, E::Name, cms);
            E::SetText(*entry, E::ServerName, cms);
            // Kind, cluster, liveness and state stay as makeBootstrapEntry set them.
            return entry;
        } catch (const QUIXFrameworkException&) {
        }
    }
    return nullptr;
}

// No dead copies are reported for management servers.
void CMSServerHandler::findDeadCopies(const Fetched& /*fetched*/, ZOArray<DeadCopy>& out) { out.clear(); }

// Every fetched entry is filed with one shared timestamp. The refresh event is built only when a
// sink wants events, and it lists the candidates and their count.
void CMSServerHandler::applyServerInfo(const Fetched& fetched, const Probes& /*probes*/) {
    const std::uint32_t stamp = now();
    for (const BagPtr& entry : fetched.entries) addCMSEntry(entry, stamp);
    if (m_sink && m_sink->wanted()) {
        const SWCharString cms = fetched.spec->getCMS();
        RoutingEvent event;
        event.kind = RoutingEvent::CacheRefreshed;
        event.spec = fetched.spec->toString();
        event.serverKind = ServerKinds::CMS;
        event.server = cms;
        event.fromServer = cms;
        event.elapsedMs = fetched.elapsedMs;
        event.candidates = serverNames(BagSet(fetched.entries.begin(), fetched.entries.end()));
        event.reason = SWCharStringConv::ToString(static_cast<std::int64_t>(fetched.entries.size())) + u" management servers fetched";
        emit(event);
    }
}

// Normalises the entry in place: a fresh stamp, usable only when ServerIsAlive is present and
// equal to 1, ApsName and Server set from ServerName, and kind CMS. It then replaces the cached
// entry under that name, unless a usable one from another repository object holds it. For example,
// if usable "cms1" came from object A, a new entry from B is dropped, while one from A, or any new
// one when the old entry is unusable, replaces it.
void CMSServerHandler::addCMSEntry(const BagPtr& entry, std::uint32_t stamp) {
    E::SetNumber(*entry, E::ServerTimestamp, static_cast<std::int32_t>(stamp));
    const auto alive = E::Number(*entry, E::ServerIsAlive);
    E::SetNumber(*entry, E::ServerValid, alive && *alive == 1 ? STATE_USABLE : STATE_UNUSABLE);
    const SWCharString name = E::Text(*entry, E::ServerName);
    E::SetText(*entry, E::ApsName, name);
    E::SetText(*entry, E::Server, name);
    E::SetText(*entry, E::ServerKind, ServerKinds::CMS);

    // One cached entry per CMS name. A usable entry made from another
    // repository object (ZO_NAME) than the new one is kept: two objects
    // claiming one CMS must not make its entry flap; an unusable one gives
    // way.
    QBQuery q;
    q.addTerm(E::Server, name);
    BagSet cached;
    m_servers->query(q, cached);
    // The loops below still work through every entry found, even when the count is above one.
    if (cached.size() > 1) QUIX_ASSERT_FAIL("There should only one cms with the same name");
    const SWCharString objectName = E::Text(*entry, E::Name);
    for (const BagPtr& old : cached) {
        const auto state = E::State(*old);
        // The new entry is left out of the cache, although it was already modified above.
        if (state && *state == STATE_USABLE && E::Text(*old, E::Name).compareNoCase(objectName) != 0) return;
    }
    bool wasDead = false;
    // An entry without a state does not count as dead.
    for (const BagPtr& old : cached) wasDead = wasDead || E::State(*old) == STATE_DEAD;
    m_servers->removeAll(cached);
    m_servers->add(entry);
    // A restore is reported only when a dead entry gives way to a usable one.
    if (wasDead && E::State(*entry) == STATE_USABLE && m_sink && m_sink->wanted()) {
        RoutingEvent event;
        event.kind = RoutingEvent::ServerRestored;
        event.server = name;
        event.serverKind = ServerKinds::CMS;
        event.reason = u"found alive by a refresh of its cluster's management servers";
        emit(event);
    }
}

}  // namespace Roradirezozor301
