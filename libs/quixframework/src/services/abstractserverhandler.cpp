// The general server handler: the cache, its queries, refresh, ageing and
// round-robin selection.
#define QUIX_MODULE "serverhandler"

#include "quixframework/abstractserverhandler.h"

#include <unistd.h>

#include <chrono>

#include <quixorb/orb.h>
#include <quixlibhelper/genericclientexception.h>
#include <tarnlib/diag.h>
#include <tarnlib/jtc.h>
#include <tarnlib/slog.h>
#include <tarnlib/stime.h>

#include "outofmemory.h"
#include "quixframework/queryengine.h"
#include "quixframework/queryparser.h"
#include "report.h"
#include "serverentry.h"

namespace Roradirezozor301 {

using namespace TarnLib301;
namespace E = ServerEntry;

namespace {

/// Criteria texts remembered at most (a handler sees few distinct ones).
constexpr std::size_t kMaxCriteria = 256;

ZOArray<std::int32_t> DefaultIndexes() {
    return {E::ClusterName, E::ApsName, E::Server, E::Name, E::ServerKind, E::GroupId};
}

ZOArray<QBComparator> DefaultComparators() {
    return {defaultComparator, CMSComparator, defaultComparator, defaultComparator, defaultComparator,
            defaultComparator};
}

std::uint32_t Seed() {
    return static_cast<std::uint32_t>(::getpid()) ^ GetTickCount();
}

SWCharString Decimal(std::int64_t n) {
    SWCharString text;
    text << n;
    return text;
}

}  // namespace

AbstractServerHandler::AbstractServerHandler() : AbstractServerHandler(DefaultIndexes(), DefaultComparators()) {}

AbstractServerHandler::AbstractServerHandler(const ZOArray<std::int32_t>& indexes,
                                             const ZOArray<QBComparator>& comparators)
    : m_queryProperties(DEFAULT_QUERY_PROPERTIES), m_random(Seed()) {
    ZOArray<QBComparator> used = comparators;
    if (used.size() != indexes.size()) {
        QUIX_ASSERT_FAIL("Length should be equal");
        used.resize(indexes.size(), defaultComparator);
    }
    m_servers = makeCache(indexes, used);
}

CSmartRefCountPtr<QBSet> AbstractServerHandler::makeCache(const ZOArray<std::int32_t>& indexes,
                                                          const ZOArray<QBComparator>& comparators) {
    return GuardAllocation([&] { return MakeSmartRefCount<QBSet>(indexes, comparators); });
}

std::uint32_t AbstractServerHandler::now() const { return m_tickSource ? m_tickSource() : GetTickCount(); }

void AbstractServerHandler::emit(RoutingEvent& event) const {
    if (m_sink) m_sink->emit(event);
}

ZOArray<SWCharString> AbstractServerHandler::serverNames(const BagSet& set) {
    ZOArray<SWCharString> names;
    names.reserve(set.size());
    for (const auto& entry : set) names.push_back(E::Text(*entry, E::Server));
    return names;
}

// ---- configuration ----------------------------------------------------------------------------

bool AbstractServerHandler::addQueryProperty(const SWCharString& name) {
    if (name.empty()) {
        QUIX_ASSERT_FAIL("addQueryProperty - the property name is empty");
        return false;
    }
    m_queryProperties += u", ";
    m_queryProperties += name;
    return true;
}

bool AbstractServerHandler::addQueryProperty(std::int32_t id) {
    SWCharStringCI name;
    if (!CWireObject::LookupProperty(id, name)) {
        QUIX_REPORT(u"Failed to find the property name for property id: %1", id);
        return false;
    }
    return addQueryProperty(SWCharString(name));
}

bool AbstractServerHandler::addIndexProperty(std::int32_t id, QBComparator comparator) {
    m_servers->addIndex(id, comparator ? comparator : defaultComparator);
    return true;
}

bool AbstractServerHandler::addIndexProperty(std::int32_t id) { return addIndexProperty(id, defaultComparator); }

bool AbstractServerHandler::addIndexProperty(const SWCharString& name) {
    return addIndexProperty(name, defaultComparator);
}

bool AbstractServerHandler::addIndexProperty(const SWCharString& name, QBComparator comparator) {
    if (name.empty()) {
        QUIX_ASSERT_FAIL("addIndexProperty - the property name is empty");
        return false;
    }
    return addIndexProperty(CWireObject::LookupProperty(name), comparator);
}

void AbstractServerHandler::addServer(const BagPtr& entry) { m_servers->add(entry); }

// ---- queries ----------------------------------------------------------------------------------

CSmartRefCountPtr<AbstractOperator> AbstractServerHandler::parsedCriteria(const SWCharString& criteria, bool& ok) {
    std::lock_guard guard(m_criteriaLock);
    auto it = m_criteria.find(criteria);
    if (it == m_criteria.end()) {
        CSmartRefCountPtr<AbstractOperator> op;
        if (!QueryParser::parse(criteria, op)) {
            QUIX_ASSERT_FAIL("Failed to parse the criteria due to syntax error");
            op = nullptr;
        }
        if (m_criteria.size() >= kMaxCriteria) m_criteria.clear();
        it = m_criteria.emplace(criteria, op).first;
    }
    ok = it->second != nullptr;
    return it->second;
}

bool AbstractServerHandler::processCriteria(const SpecPtr& spec, QBQuery& query) {
    const SWCharString criteria = spec->getCriteria();
    if (criteria.empty()) return true;
    CSmartRefCountPtr<AbstractOperator> op = spec->getOperator();
    if (!op) {
        bool ok = false;
        op = parsedCriteria(criteria, ok);
        if (!ok) return false;
    }
    if (!QueryEngine::evaluate(op, query)) {
        QUIX_ASSERT_FAIL("Failed to excute the parsing result");
        return false;
    }
    return true;
}

bool AbstractServerHandler::queryServer(const SpecPtr& spec, bool filter, BagSet& out) {
    out.clear();
    QBQuery q;
    const SWCharString name = spec->getName(), kind = spec->getKind();
    if (name.empty()) {
        if (kind.empty())
            QUIX_ASSERT_FAIL("queryServer(): either name or kind must be specified");
        else
            q.addTerm(E::ServerKind, kind);
        if (spec->getGroupMode() != ServerSpec::GROUP_UNSPECIFIED) q.addTerm(E::GroupId, spec->getGroup());
    } else {
        q.addTerm(E::Server, name);
        if (!kind.empty()) q.addTerm(E::ServerKind, kind);
    }
    const SWCharString cms = spec->getCMS(), cluster = spec->getCluster();
    if (!cms.empty()) q.addTerm(E::ApsName, cms);
    if (!cluster.empty()) q.addTerm(E::ClusterName, cluster);
    // Criteria that cannot be applied match nothing: a wider answer would
    // offer servers the caller excluded.
    if (!processCriteria(spec, q)) return false;
    m_servers->query(q, out);
    if (filter) filterServers(out, STATE_USABLE);
    return !out.empty();
}

bool AbstractServerHandler::queryCluster(const SpecPtr& spec, bool filter, BagSet& out) {
    // The copy shares the parsed criteria.
    CSmartRefCountPtr<ServerSpec> copy = GuardAllocation([&] { return MakeSmartRefCount<ServerSpec>(*spec); });
    copy->setName(SWCharString());
    return queryServer(copy, filter, out);
}

bool AbstractServerHandler::query(const ZOMap<std::int32_t, SWCharString>& terms, BagSet& out) const {
    out.clear();
    QBQuery q;
    for (const auto& [id, value] : terms) q.addTerm(id, value);
    return m_servers->query(q, out);
}

void AbstractServerHandler::filterServers(BagSet& set, std::int32_t state) {
    for (auto it = set.begin(); it != set.end();) {
        const auto s = E::State(**it);
        if (s && *s == state)
            ++it;
        else
            it = set.erase(it);
    }
}

void AbstractServerHandler::clearServerInfo(const SpecPtr& spec) {
    BagSet found;
    queryServer(spec, false, found);
    m_servers->removeAll(found);
}

// ---- refresh and ageing -----------------------------------------------------------------------

void AbstractServerHandler::buildServerInfo(const SpecPtr& spec, const SWCharString& /*text*/,
                                            const DirectoryPtr& directory) {
    ZOArray<BagPtr> results;
    const auto started = std::chrono::steady_clock::now();
    directory->find(spec, DIRECTORY_LOCATOR, m_queryProperties, 0, results);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    const std::uint32_t stamp = now();
    const SWCharString cms = spec->getCMS(), cluster = spec->getCluster();
    std::int32_t usable = 0;
    for (const BagPtr& entry : results) {
        E::SetNumber(*entry, E::ServerTimestamp, static_cast<std::int32_t>(stamp));
        E::SetText(*entry, E::ClusterName, cluster);
        E::SetText(*entry, E::ApsName, cms);
        const SWCharString name = E::Text(*entry, E::Name);
        E::SetText(*entry, E::Server, name);
        const auto alive = E::Number(*entry, E::ServerIsAlive);
        const auto disabled = E::Number(*entry, E::Disabled);
        const std::int32_t state = (!alive || *alive != 1 || !disabled || *disabled != 0)
                                       ? STATE_UNUSABLE
                                       : checkServerAliveness(entry);
        E::SetNumber(*entry, E::ServerValid, state);
        if (state == STATE_USABLE) ++usable;
        // The server's earlier entries make way for the new one.
        CSmartRefCountPtr<ServerSpec> self = GuardAllocation(
            [&] { return MakeSmartRefCount<ServerSpec>(name, E::Text(*entry, E::ServerKind), cms, cluster); });
        clearServerInfo(self);
        m_servers->add(entry);
    }
    if (m_sink && m_sink->wanted()) {
        RoutingEvent event;
        event.kind = RoutingEvent::CacheRefreshed;
        event.spec = spec->toString();
        event.serverKind = spec->getKind();
        event.candidates = serverNames(BagSet(results.begin(), results.end()));
        event.reason = Decimal(static_cast<std::int64_t>(results.size())) + u" servers fetched, " + Decimal(usable) +
                       u" usable";
        event.fromServer = cms;
        event.elapsedMs = elapsed.count();
        emit(event);
    }
}

void AbstractServerHandler::buildClusterInfo(const SpecPtr& spec, const SWCharString& text,
                                             const DirectoryPtr& directory) {
    CSmartRefCountPtr<ServerSpec> copy = GuardAllocation([&] { return MakeSmartRefCount<ServerSpec>(*spec); });
    copy->setName(SWCharString());
    buildServerInfo(copy, text, directory);
}

std::int32_t AbstractServerHandler::checkServerAliveness(const BagPtr& entry) {
    const SWCharString name = E::Text(*entry, E::Server), cms = E::Text(*entry, E::ApsName);
    CSmartRefCountPtr<ServerSpec> self = GuardAllocation([&] {
        return MakeSmartRefCount<ServerSpec>(name, E::Text(*entry, E::ServerKind), cms,
                                             E::Text(*entry, E::ClusterName));
    });
    BagSet cached;
    queryServer(self, false, cached);
    filterServers(cached, STATE_DEAD);
    if (cached.empty()) return STATE_USABLE;

    std::int32_t state = STATE_DEAD;
    SWCharString reason = u"no object reference";
    const SWCharString ior = E::Text(*entry, E::ServerIor);
    if (!ior.empty()) {
        [[maybe_unused]] JTCAdoptCurrentThread adopt;
        try {
            CORBA::Object_var object = QuixORB::ProcessORB::StringToObject(ior.toUtf8());
            QuixORB::ThreadCallTimeout limit(m_probeTimeout);
            if (!object->_non_existent())
                state = STATE_USABLE;
            else
                reason = u"its object no longer exists";
        } catch (const CORBA::SystemException& e) {
            reason = GenericClientException(e).get_Reason();
            STraceFmt(1, QUIX_MODULE, u"buildServerInfo(): server probably has crashed, cms=%1, name=%2, reason:%3", cms,
                      name, reason);
        } catch (const CORBA::Exception&) {
            reason = u"the probe failed";
        }
    }
    if (m_sink && m_sink->wanted()) {
        RoutingEvent event;
        event.kind = state == STATE_USABLE ? RoutingEvent::ServerRestored : RoutingEvent::ServerInvalidated;
        event.spec = self->toString();
        event.server = name;
        event.serverKind = self->getKind();
        event.reason = state == STATE_USABLE
                           ? SWCharString(u"found alive by a refresh and its object answers")
                           : u"found alive by a refresh but still taken for dead: " + reason;
        emit(event);
    }
    return state;
}

void AbstractServerHandler::manageCache() {
    const std::uint32_t current = now();
    BagSet all;
    m_servers->bags(all);
    for (const BagPtr& entry : all) {
        const auto state = E::State(*entry);
        if (!state || *state != STATE_USABLE) continue;
        const auto stamp = E::Number(*entry, E::ServerTimestamp);
        // Unsigned difference: right across the wrap of the 32-bit clock.
        if (!stamp || TicksBetween(static_cast<std::uint32_t>(*stamp), current) > MAX_ENTRY_AGE)
            E::SetNumber(*entry, E::ServerValid, STATE_UNUSABLE);
    }
}

// ---- fallback, selection, specs ---------------------------------------------------------------

bool AbstractServerHandler::serversSpec(const SpecPtr& spec, const SWCharString& /*text*/,
                                        const DirectoryPtr& /*directory*/, ZOArray<SpecPtr>& out) {
    if (spec->getGroupMode() != ServerSpec::GROUP_PREFERRED) return false;
    CSmartRefCountPtr<ServerSpec> any = GuardAllocation([&] { return MakeSmartRefCount<ServerSpec>(*spec); });
    any->setGroupMode(ServerSpec::GROUP_UNSPECIFIED);
    out.Add(any);
    if (m_sink && m_sink->wanted()) {
        RoutingEvent event;
        event.kind = RoutingEvent::GroupSpilled;
        event.spec = spec->toString();
        event.serverKind = spec->getKind();
        event.reason = u"no usable server in preferred group " + Decimal(spec->getGroup()) +
                       u": any server of the kind may serve";
        emit(event);
    }
    return true;
}

IServerHandler::BagPtr AbstractServerHandler::selectServer(const BagSet& candidates) {
    const std::int32_t count = static_cast<std::int32_t>(candidates.size());
    if (count <= 0) {
        QUIX_ASSERT_FAIL("the server count should greater than 0");
        return nullptr;
    }
    std::int32_t index = 0;
    SWCharStringCI kind;
    if (count > 1) {
        kind = SWCharStringCI(E::Text(**candidates.begin(), E::ServerKind));
        CS_Lock lock(m_roundRobinLock);
        auto it = m_roundRobin.find(kind);
        if (it != m_roundRobin.end())
            index = it->second % count;
        else
            index = std::uniform_int_distribution<std::int32_t>(0, count - 1)(m_random);
        m_roundRobin[kind] = index + 1;
    }
    BagPtr chosen = *std::next(candidates.begin(), index);
    if (m_sink && m_sink->wanted()) {
        RoutingEvent event;
        event.kind = RoutingEvent::ServerChosen;
        event.server = E::Text(*chosen, E::Server);
        event.serverKind = E::Text(*chosen, E::ServerKind);
        event.candidates = serverNames(candidates);
        event.position = index;
        event.reason = count == 1 ? SWCharString(u"the only candidate") : SWCharString(u"round robin");
        emit(event);
    }
    return chosen;
}

void AbstractServerHandler::fillServerSpec(const BagPtr& entry, const SpecPtr& spec) {
    spec->setName(E::Text(*entry, E::Server));
    if (spec->getKind().empty()) spec->setKind(E::Text(*entry, E::ServerKind));
    spec->setCluster(E::Text(*entry, E::ClusterName));
    spec->setCMS(E::Text(*entry, E::ApsName));
}

}  // namespace Roradirezozor301
