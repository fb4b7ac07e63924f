// The general server handler: the cache, its queries, refresh, ageing and
// round-robin selection.
#define QUIX_MODULE "serverhandler"

#include "quixframework/abstractserverhandler.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include <tarnlib/diag.h>
#include <tarnlib/slog.h>
#include <tarnlib/stime.h>
#include <tarnlib/strconv.h>

#include "outofmemory.h"
#include "quixframework/queryengine.h"
#include "quixframework/queryparser.h"
#include "report.h"
#include "serverentry.h"
#include "serverprobe.h"

namespace Roradirezozor301 {

using namespace TarnLib301;
namespace E = ServerEntry;

namespace {

/// Criteria texts remembered at most (a handler sees few distinct ones).
constexpr std::size_t kMaxCriteria = 256;

// Default cache indexes. Each position pairs with the comparator at the same position in
// DefaultComparators, so ApsName, the second, uses CMSComparator.
ZOArray<std::int32_t> DefaultIndexes() {
    return {E::ClusterName, E::ApsName, E::Server, E::Name, E::ServerKind, E::GroupId};
}

ZOArray<QBComparator> DefaultComparators() {
    return {defaultComparator, CMSComparator, defaultComparator, defaultComparator, defaultComparator,
            defaultComparator};
}

// Mixes the process id with the tick count to seed the random start position used by selectServer.
std::uint32_t Seed() {
    return static_cast<std::uint32_t>(::getpid()) ^ GetTickCount();
}

}  // namespace

AbstractServerHandler::AbstractServerHandler() : AbstractServerHandler(DefaultIndexes(), DefaultComparators()) {}

// Indexes and comparators pair by position. When the lengths differ, resize cuts or pads the
// comparators with defaultComparator to the index count: three indexes and one comparator give
// that one plus two defaults.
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

// Uses the injected tick source when one is set, else the system tick count; the refresh stamps
// and manageCache's ageing both read this clock.
std::uint32_t AbstractServerHandler::now() const { return m_tickSource ? m_tickSource() : GetTickCount(); }

// Events are dropped when no sink is attached.
void AbstractServerHandler::emit(RoutingEvent& event) const {
    if (m_sink) m_sink->emit(event);
}

// Names are the Server property in the set's iteration order; an entry without it contributes an
// empty name.
ZOArray<SWCharString> AbstractServerHandler::serverNames(const BagSet& set) {
    ZOArray<SWCharString> names;
    names.reserve(set.size());
    for (const auto& entry : set) names.push_back(E::Text(*entry, E::Server));
    return names;
}

// ---- configuration ----------------------------------------------------------------------------

bool AbstractServerHandler::addQueryProperty(const SWCharString& name) {
    // The name is appended to the comma-separated property list that fetchServerInfo passes to the
    // directory; a name already present is appended again.
    if (name.empty()) {
        QUIX_ASSERT_FAIL("addQueryProperty - the property name is empty");
        return false;
    }
    m_queryProperties += u", ";
    m_queryProperties += name;
    return true;
}

// Looks up the id's name in the wire-object table and appends it; an unknown id reports and leaves
// the list unchanged.
bool AbstractServerHandler::addQueryProperty(std::int32_t id) {
    SWCharStringCI name;
    if (!CWireObject::LookupProperty(id, name)) {
        QUIX_REPORT(u"Failed to find the property name for property id: %1", id);
        return false;
    }
    return addQueryProperty(SWCharString(name));
}

bool AbstractServerHandler::addIndexProperty(std::int32_t id, QBComparator comparator) {
    // A null comparator falls back to defaultComparator; the call returns true in every case.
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
    // Caches parse results by criteria text under m_criteriaLock, failures included. A text that
    // fails is stored with a null operator, so it is never reparsed and ok comes back false on
    // every call for it.
    std::lock_guard guard(m_criteriaLock);
    auto it = m_criteria.find(criteria);
    if (it == m_criteria.end()) {
        CSmartRefCountPtr<AbstractOperator> op;
        if (!QueryParser::parse(criteria, op)) {
            QUIX_ASSERT_FAIL("Failed to parse the criteria due to syntax error");
            op = nullptr;
        }
        // Once the map holds kMaxCriteria (256) texts it is emptied before the insert, so the
        // 257th distinct text starts a fresh map of one.
        if (m_criteria.size() >= kMaxCriteria) m_criteria.clear();
        it = m_criteria.emplace(criteria, op).first;
    }
    ok = it->second != nullptr;
    return it->second;
}

// Empty criteria add no terms. An operator already attached to the spec is used as is; otherwise
// the text goes through the parse cache, and the operator is then turned into query terms.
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

// Builds one query from the spec. With a name, it uses the server name and an optional kind;
// without one, it uses the kind plus the group id unless the group mode is unspecified. CMS,
// cluster and criteria narrow both cases. Returns true only when entries remain after the optional
// filter to usable ones.
bool AbstractServerHandler::queryServer(const SpecPtr& spec, bool filter, BagSet& out) {
    out.clear();
    QBQuery q;
    const SWCharString name = spec->getName(), kind = spec->getKind();
    if (name.empty()) {
        // With neither name nor kind, the assert fires but the query still runs on whatever other
        // terms exist.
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
    // Clearing the name switches queryServer to its kind and group branch.
    copy->setName(SWCharString());
    return queryServer(copy, filter, out);
}

// Each map pair becomes one term; the result is whatever the cache's query reports.
bool AbstractServerHandler::query(const ZOMap<std::int32_t, SWCharString>& terms, BagSet& out) const {
    out.clear();
    QBQuery q;
    for (const auto& [id, value] : terms) q.addTerm(id, value);
    return m_servers->query(q, out);
}

// Keeps only entries whose ServerValid equals state; an entry with no state is dropped too. erase
// returns the next iterator, so the loop advances by hand only when it keeps an entry.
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
    // The unfiltered query reaches every cached entry of the spec, dead and unusable ones
    // included.
    queryServer(spec, false, found);
    m_servers->removeAll(found);
}

// ---- refresh and ageing -----------------------------------------------------------------------

bool AbstractServerHandler::reportedUsable(const CPropWireObject& entry) {
    // The directory counts a server usable only when ServerIsAlive is 1 and Disabled is 0; a
    // missing value of either means not usable.
    const auto alive = E::Number(entry, E::ServerIsAlive);
    const auto disabled = E::Number(entry, E::Disabled);
    return alive && *alive == 1 && disabled && *disabled == 0;
}

void AbstractServerHandler::fetchServerInfo(const SpecPtr& spec, const DirectoryPtr& directory, Fetched& out) {
    out.spec = spec;
    out.entries.clear();
    const auto started = std::chrono::steady_clock::now();
    // The elapsed time is taken on the steady clock, so wall-clock changes do not skew the
    // milliseconds.
    directory->find(spec, DIRECTORY_LOCATOR, m_queryProperties, 0, out.entries);
    out.elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
}

IServerHandler::BagSet AbstractServerHandler::deadEntriesOf(const SWCharString& name, const SWCharString& kind,
                                                            const SWCharString& cms, const SWCharString& cluster) {
    // Gathers the entries this process holds dead for one server, identified by name, kind, CMS
    // and cluster.
    CSmartRefCountPtr<ServerSpec> self =
        GuardAllocation([&] { return MakeSmartRefCount<ServerSpec>(name, kind, cms, cluster); });
    BagSet cached;
    queryServer(self, false, cached);
    filterServers(cached, STATE_DEAD);
    return cached;
}

// Lists fetched entries that the directory calls usable while this process still holds them dead,
// keeping their fetch index, name and IOR. changed is true when no dead copy carries the same IOR
// as the fresh entry.
void AbstractServerHandler::findDeadCopies(const Fetched& fetched, ZOArray<DeadCopy>& out) {
    out.clear();
    const SWCharString cms = fetched.spec->getCMS(), cluster = fetched.spec->getCluster();
    for (std::size_t i = 0; i < fetched.entries.size(); ++i) {
        const CPropWireObject& entry = *fetched.entries[i];
        if (!reportedUsable(entry)) continue;
        const SWCharString name = E::Text(entry, E::Name);
        const BagSet cached = deadEntriesOf(name, E::Text(entry, E::ServerKind), cms, cluster);
        if (cached.empty()) continue;
        const SWCharString reference = E::Text(entry, E::ServerIor);
        bool changed = true;
        for (const auto& old : cached)
            if (E::Text(*old, E::ServerIor) == reference) changed = false;
        out.push_back(DeadCopy{i, name, reference, changed});
    }
}

void AbstractServerHandler::applyServerInfo(const Fetched& fetched, const Probes& probes) {
    // One now() stamp is shared by every entry of this refresh. Each entry takes cluster and CMS
    // from the spec and has Name copied into Server, which queryServer searches by.
    const std::uint32_t stamp = now();
    const SWCharString cms = fetched.spec->getCMS(), cluster = fetched.spec->getCluster();
    const bool reporting = m_sink && m_sink->wanted();
    std::int32_t usable = 0;
    for (std::size_t i = 0; i < fetched.entries.size(); ++i) {
        const BagPtr& entry = fetched.entries[i];
        E::SetNumber(*entry, E::ServerTimestamp, static_cast<std::int32_t>(stamp));
        E::SetText(*entry, E::ClusterName, cluster);
        E::SetText(*entry, E::ApsName, cms);
        const SWCharString name = E::Text(*entry, E::Name);
        E::SetText(*entry, E::Server, name);
        // Found dead by this process: back only when its object answers (the
        // dead state is looked at now, under the cache's lock), also when
        // the directory reports it down meanwhile; a disabled server is out.
        const auto disabled = E::Number(*entry, E::Disabled);
        const bool enabled = disabled && *disabled == 0;
        // Read before clearServerInfo below removes the old entries that hold the dead record.
        const bool deadHere =
            enabled && !deadEntriesOf(name, E::Text(*entry, E::ServerKind), cms, cluster).empty();
        const auto probe = probes.find(i);
        // Without a local dead record, the directory's word decides. With one, only a probe that
        // answered makes the entry usable. For example, alive 0 and disabled 0 while dead here,
        // with no probe, gives STATE_DEAD rather than STATE_UNUSABLE.
        std::int32_t state = reportedUsable(*entry) ? STATE_USABLE : STATE_UNUSABLE;
        if (deadHere) state = probe != probes.end() && probe->second.answered ? STATE_USABLE : STATE_DEAD;
        // Only probed entries raise an event, so a dead entry kept without a probe reports
        // nothing.
        if (deadHere && probe != probes.end() && reporting) {
            RoutingEvent event;
            event.kind = state == STATE_USABLE ? RoutingEvent::ServerRestored : RoutingEvent::ServerInvalidated;
            event.spec = fetched.spec->toString();
            event.server = name;
            event.serverKind = E::Text(*entry, E::ServerKind);
            event.reason = state == STATE_USABLE
                               ? SWCharString(u"found alive by a refresh and its object answers a probe")
                               : u"found alive by a refresh but still taken for dead: " + probe->second.reason;
            emit(event);
        }
        E::SetNumber(*entry, E::ServerValid, state);
        if (state == STATE_USABLE) ++usable;
        // The server's earlier entries make way for the new one.
        CSmartRefCountPtr<ServerSpec> self = GuardAllocation(
            [&] { return MakeSmartRefCount<ServerSpec>(name, E::Text(*entry, E::ServerKind), cms, cluster); });
        // Every older entry of the server, dead ones included, is removed before the new one goes
        // in, so each server keeps a single cached entry.
        clearServerInfo(self);
        m_servers->add(entry);
    }
    if (reporting) {
        RoutingEvent event;
        event.kind = RoutingEvent::CacheRefreshed;
        event.spec = fetched.spec->toString();
        event.serverKind = fetched.spec->getKind();
        // Candidates are all the fetched entries, usable or not.
        event.candidates = serverNames(BagSet(fetched.entries.begin(), fetched.entries.end()));
        event.reason = SWCharStringConv::ToString(static_cast<std::int64_t>(fetched.entries.size())) +
                       u" servers fetched, " + SWCharStringConv::ToString(usable) + u" usable";
        // The directory server that answered is reported when known, otherwise the CMS.
        event.fromServer = fetched.through.empty() ? cms : fetched.through;
        event.elapsedMs = fetched.elapsedMs;
        emit(event);
    }
}

// A refresh runs fetch, probe and apply in that order. Only references of entries held dead here
// but reported usable are probed, and applyServerInfo reads the outcomes by fetch index.
void AbstractServerHandler::buildServerInfo(const SpecPtr& spec, const SWCharString& /*text*/,
                                            const DirectoryPtr& directory) {
    Fetched fetched;
    fetchServerInfo(spec, directory, fetched);
    ZOArray<DeadCopy> dead;
    findDeadCopies(fetched, dead);
    Probes probes;
    if (!dead.empty()) {
        std::vector<SWCharString> references;
        for (const DeadCopy& d : dead) references.push_back(d.reference);
        const std::vector<ProbeOutcome> outcomes = ProbeServers(references, getProbeTimeout());
        // outcomes[i] is read for each dead copy, so it lines up with references[i] and is stored
        // under that copy's fetch index.
        for (std::size_t i = 0; i < dead.size(); ++i) probes.emplace(dead[i].index, outcomes[i]);
    }
    applyServerInfo(fetched, probes);
}

void AbstractServerHandler::buildClusterInfo(const SpecPtr& spec, const SWCharString& text,
                                             const DirectoryPtr& directory) {
    CSmartRefCountPtr<ServerSpec> copy = GuardAllocation([&] { return MakeSmartRefCount<ServerSpec>(*spec); });
    copy->setName(SWCharString());
    buildServerInfo(copy, text, directory);
}

// An entry with no dead copy in the cache counts as usable without a probe. Otherwise one probe of
// its IOR decides between usable and dead, with a trace line when the probe gets no answer.
std::int32_t AbstractServerHandler::checkServerAliveness(const BagPtr& entry) {
    const SWCharString name = E::Text(*entry, E::Server), cms = E::Text(*entry, E::ApsName);
    if (deadEntriesOf(name, E::Text(*entry, E::ServerKind), cms, E::Text(*entry, E::ClusterName)).empty())
        return STATE_USABLE;
    const ProbeOutcome outcome = ProbeServers({E::Text(*entry, E::ServerIor)}, getProbeTimeout()).front();
    if (!outcome.answered)
        STraceFmt(1, QUIX_MODULE, u"buildServerInfo(): server probably has crashed, cms=%1, name=%2, reason:%3", cms,
                  name, outcome.reason);
    if (m_sink && m_sink->wanted()) {
        RoutingEvent event;
        event.kind = outcome.answered ? RoutingEvent::ServerRestored : RoutingEvent::ServerInvalidated;
        event.server = name;
        event.serverKind = E::Text(*entry, E::ServerKind);
        event.reason = outcome.answered ? SWCharString(u"found alive by a refresh and its object answers a probe")
                                        : u"found alive by a refresh but still taken for dead: " + outcome.reason;
        emit(event);
    }
    return outcome.answered ? STATE_USABLE : STATE_DEAD;
}

// Ages usable entries only. One with no timestamp, or older than MAX_ENTRY_AGE ticks by now(), is
// marked unusable but stays cached; dead and unusable entries are left as they are.
void AbstractServerHandler::manageCache() {
    const std::uint32_t current = now();
    BagSet all;
    m_servers->bags(all);
    for (const BagPtr& entry : all) {
        const auto state = E::State(*entry);
        if (!state || *state != STATE_USABLE) continue;
        // The stamp was stored as int32 and is cast back to uint32 bit for bit. A stamp of
        // 0xFFFFFF00 read at 0x00000100 is therefore 512 ticks old.
        const auto stamp = E::Number(*entry, E::ServerTimestamp);
        // Unsigned difference: right across the wrap of the 32-bit clock.
        if (!stamp || TicksBetween(static_cast<std::uint32_t>(*stamp), current) > MAX_ENTRY_AGE)
            E::SetNumber(*entry, E::ServerValid, STATE_UNUSABLE);
    }
}

// ---- fallback, selection, specs ---------------------------------------------------------------

bool AbstractServerHandler::serversSpec(const SpecPtr& spec, const SWCharString& /*text*/,
                                        const DirectoryPtr& /*directory*/, ZOArray<SpecPtr>& out) {
    // Falls back only for a preferred group, adding one copy of the spec with the group mode
    // cleared. queryServer then adds no group term, so servers of any group match. Other modes add
    // nothing and return false.
    if (spec->getGroupMode() != ServerSpec::GROUP_PREFERRED) return false;
    CSmartRefCountPtr<ServerSpec> any = GuardAllocation([&] { return MakeSmartRefCount<ServerSpec>(*spec); });
    any->setGroupMode(ServerSpec::GROUP_UNSPECIFIED);
    out.Add(any);
    if (m_sink && m_sink->wanted()) {
        RoutingEvent event;
        event.kind = RoutingEvent::GroupSpilled;
        event.spec = spec->toString();
        event.serverKind = spec->getKind();
        event.reason = u"no usable server in preferred group " + SWCharStringConv::ToString(spec->getGroup()) +
                       u": any server of the kind may serve";
        emit(event);
    }
    return true;
}

IServerHandler::BagPtr AbstractServerHandler::selectServer(const BagSet& candidates) {
    const std::int32_t count = static_cast<std::int32_t>(candidates.size());
    // An empty set asserts and returns null.
    if (count <= 0) {
        QUIX_ASSERT_FAIL("the server count should greater than 0");
        return nullptr;
    }
    // The walk goes by server name, so that it stays in step when a refresh
    // brings new entries for the same servers.
    std::vector<std::pair<SWCharString, BagPtr>> ordered;
    ordered.reserve(candidates.size());
    for (const auto& entry : candidates) ordered.emplace_back(E::Text(*entry, E::Server), entry);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.first.compareNoCase(b.first) < 0; });
    // m_roundRobin stores the next position per server kind, compared case-insensitively. Taking
    // it modulo count keeps a shrunken set in range, and a kind seen for the first time starts at
    // a random position. With 3 candidates and a stored 5, index is 2 and 3 is stored.
    std::int32_t index = 0;
    if (count > 1) {
        const SWCharStringCI kind(E::Text(*ordered.front().second, E::ServerKind));
        CS_Lock lock(m_roundRobinLock);
        auto it = m_roundRobin.find(kind);
        if (it != m_roundRobin.end())
            index = it->second % count;
        else
            index = std::uniform_int_distribution<std::int32_t>(0, count - 1)(m_random);
        m_roundRobin[kind] = index + 1;
    }
    // With a single candidate, index stays 0 and the counter is not touched.
    BagPtr chosen = ordered[static_cast<std::size_t>(index)].second;
    if (m_sink && m_sink->wanted()) {
        RoutingEvent event;
        event.kind = RoutingEvent::ServerChosen;
        event.server = E::Text(*chosen, E::Server);
        event.serverKind = E::Text(*chosen, E::ServerKind);
        for (const auto& [name, entry] : ordered) event.candidates.push_back(name);
        event.position = index;
        event.reason = count == 1 ? SWCharString(u"the only candidate") : SWCharString(u"round robin");
        emit(event);
    }
    return chosen;
}

// Copies the chosen entry's name, cluster and CMS into the spec; a kind the caller already gave is
// kept.
void AbstractServerHandler::fillServerSpec(const BagPtr& entry, const SpecPtr& spec) {
    spec->setName(E::Text(*entry, E::Server));
    if (spec->getKind().empty()) spec->setKind(E::Text(*entry, E::ServerKind));
    spec->setCluster(E::Text(*entry, E::ClusterName));
    spec->setCMS(E::Text(*entry, E::ApsName));
}

}  // namespace Roradirezozor301
