// The management servers' handler: three-step look-up and the bootstrap
// through a CMS's port listener.
#define QUIX_MODULE "cmsserverhandler"

#include "quixframework/cmsserverhandler.h"

#include <chrono>

#include <tarnlib/diag.h>
#include <tarnlib/slog.h>

#include "outofmemory.h"
#include "quixframework/serverkinds.h"
#include "serverentry.h"

namespace Roradirezozor301 {

using namespace TarnLib301;
namespace E = ServerEntry;

namespace {

ZOArray<std::int32_t> CMSIndexes() { return {E::ClusterName, E::ApsName, E::Server, E::Name}; }

ZOArray<QBComparator> CMSComparators() {
    return {CaseInsensComparator, CMSComparator, CaseInsensComparator, CaseInsensComparator};
}

CSmartRefCountPtr<ServerSpec> MakeSpec(const SWCharString& name, const SWCharString& kind, const SWCharString& cms,
                                       const SWCharString& cluster) {
    return GuardAllocation([&] { return MakeSmartRefCount<ServerSpec>(name, kind, cms, cluster); });
}

SWCharString Decimal(std::int64_t n) {
    SWCharString text;
    text << n;
    return text;
}

}  // namespace

CMSServerHandler::CMSServerHandler() {
    m_servers = makeCache(CMSIndexes(), CMSComparators());
    m_queryProperties = CMS_QUERY_PROPERTIES;
}

void CMSServerHandler::lookupByName(QBQuery& q, const SWCharString& text, BagSet& out) const {
    for (std::int32_t id : {E::Server, E::Name, E::ApsName}) {
        q.addTerm(id, text);
        if (m_servers->query(q, out)) return;
        q.removeTerm(id);
    }
}

bool CMSServerHandler::queryServer(const SpecPtr& spec, bool filter, BagSet& out) {
    out.clear();
    QBQuery q;
    const SWCharString cluster = spec->getCluster(), name = spec->getName(), cms = spec->getCMS();
    if (!cluster.empty()) q.addTerm(E::ClusterName, cluster);
    if (!name.empty())
        lookupByName(q, name, out);
    else if (!cms.empty())
        lookupByName(q, cms, out);
    else
        m_servers->query(q, out);
    STraceFmt(2, QUIX_MODULE, u"queryServer(): results=%1", Decimal(static_cast<std::int64_t>(out.size())));
    if (filter) filterServers(out, STATE_USABLE);
    return !out.empty();
}

bool CMSServerHandler::queryCluster(const SpecPtr& spec, bool filter, BagSet& out) {
    return queryServer(MakeSpec(SWCharString(), spec->getKind(), SWCharString(), spec->getCluster()), filter, out);
}

void CMSServerHandler::buildServerInfo(const SpecPtr& spec, const SWCharString& /*text*/,
                                       const DirectoryPtr& directory) {
    bootstrap(spec->getCMS(), directory);
}

void CMSServerHandler::buildClusterInfo(const SpecPtr& spec, const SWCharString& /*text*/,
                                        const DirectoryPtr& directory) {
    bootstrap(spec->getCMS(), directory);
}

void CMSServerHandler::clearServerInfo(const SpecPtr& /*spec*/) {}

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

void CMSServerHandler::fillServerSpec(const BagPtr& entry, const SpecPtr& spec) {
    spec->setCMS(E::Text(*entry, E::ApsName));
    spec->setCluster(E::Text(*entry, E::ClusterName));
    if (spec->getKind().empty()) spec->setKind(ServerKinds::CMS);
    if (spec->getKind() == ServerKinds::CMS) spec->setName(E::Text(*entry, E::Server));
}

// ---- bootstrap ----------------------------------------------------------------------------------

bool CMSServerHandler::makeBootstrapEntry(const SWCharString& cms) {
    BagSet cached;
    if (queryServer(MakeSpec(cms, ServerKinds::CMS, cms, BOOTSTRAP_CLUSTER), false, cached)) return true;
    ZOArray<BagPtr> answer;
    m_bootstrapDirectory->find(MakeSpec(cms, ServerKinds::CMS, cms, SWCharString()), DIRECTORY_LOCATOR,
                               m_queryProperties, 0, answer);
    if (answer.empty()) return false;
    const BagPtr& entry = answer.front();
    E::SetText(*entry, E::ServerKind, ServerKinds::CMS);
    E::SetText(*entry, E::ClusterName, BOOTSTRAP_CLUSTER);
    E::SetText(*entry, E::ApsName, cms);
    E::SetText(*entry, E::Server, cms);
    E::SetText(*entry, E::Name, cms);
    E::SetText(*entry, E::ServerName, cms);
    E::SetNumber(*entry, E::ServerIsAlive, 1);
    E::SetNumber(*entry, E::ServerValid, STATE_USABLE);
    E::SetNumber(*entry, E::ServerTimestamp, static_cast<std::int32_t>(now()));
    m_servers->add(entry);
    return true;
}

void CMSServerHandler::bootstrap(const SWCharString& cms, const DirectoryPtr& directory) {
    if (!directory || !m_bootstrapDirectory) return;
    STraceFmt(1, QUIX_MODULE, u"Find a CMS for the cluster, cms: %1", cms);
    const CSmartRefCountPtr<ServerSpec> provisional = MakeSpec(cms, ServerKinds::CMS, cms, BOOTSTRAP_CLUSTER);
    // The provisional entry lives only while the directory is asked: it
    // must never stand for the cluster's own entries afterwards.
    struct DropProvisional {
        CMSServerHandler& self;
        const CSmartRefCountPtr<ServerSpec>& spec;
        ~DropProvisional() {
            try {
                BagSet found;
                self.queryServer(spec, false, found);
                self.m_servers->removeAll(found);
            } catch (...) {
                // Out of memory: the entry stays until the next bootstrap.
            }
        }
    };
    ZOArray<BagPtr> answer;
    const auto started = std::chrono::steady_clock::now();
    {
        DropProvisional drop{*this, provisional};
        if (!makeBootstrapEntry(cms)) QUIX_ASSERT_FAIL("buildBootstrapCMSInfo(): should find one");
        directory->find(MakeSpec(SWCharString(), ServerKinds::CMS, cms, BOOTSTRAP_CLUSTER), DIRECTORY_LOCATOR,
                        m_queryProperties, 0, answer);
    }
    const std::uint32_t stamp = now();
    for (const BagPtr& entry : answer) addCMSEntry(entry, stamp);
    if (m_sink && m_sink->wanted()) {
        RoutingEvent event;
        event.kind = RoutingEvent::CacheRefreshed;
        event.spec = provisional->toString();
        event.serverKind = ServerKinds::CMS;
        event.server = cms;
        event.fromServer = cms;
        event.elapsedMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
        event.candidates = serverNames(BagSet(answer.begin(), answer.end()));
        event.reason = Decimal(static_cast<std::int64_t>(answer.size())) + u" management servers fetched";
        emit(event);
    }
}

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
    if (cached.size() > 1) QUIX_ASSERT_FAIL("There should only one cms with the same name");
    const SWCharString objectName = E::Text(*entry, E::Name);
    for (const BagPtr& old : cached) {
        const auto state = E::State(*old);
        if (state && *state == STATE_USABLE && E::Text(*old, E::Name).compareNoCase(objectName) != 0) return;
    }
    m_servers->removeAll(cached);
    m_servers->add(entry);
}

}  // namespace Roradirezozor301
