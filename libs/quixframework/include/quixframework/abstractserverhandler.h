// AbstractServerHandler: the general server handler. Its cache is a QBSet of
// directory entries indexed by cluster (ZO_CLUSTER_NAME), management server
// (ZO_APS_NAME, compared with CMSComparator), server name (ZO_SERVER and
// ZO_NAME), kind (ZO_SERVER_KIND) and group (ZO_GROUP_ID). A refresh stamps
// each entry with the fetch time and a state (ZO_SERVER_VALID: 0 usable, 1
// not, 2 found dead); a server found dead stays out until a refresh finds it
// alive and its object answers. Selection walks the candidates of a kind
// round robin from a random start.
//
// Not synchronised, except the round-robin counters and the criteria cache:
// the service manager serialises refreshes, queries and ageing.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <random>

#include <tarnlib/locks.h>

#include "quixframework/iserverhandler.h"
#include "quixframework/qbcomparator.h"
#include "quixframework/relationaloperator.h"
#include "quixframework/routingevent.h"
#include "quixframework/ticksource.h"

namespace Roradirezozor301 {

class AbstractServerHandler : public IServerHandler {
public:
    /// What a directory query returns by default.
    static constexpr const char16_t* DEFAULT_QUERY_PROPERTIES =
        u"ZO_SERVER_NAME, ZO_SERVER_KIND, ZO_SERVER_IS_ALIVE, ZO_SERVER_IOR, ZO_TIMESTAMP, ZO_DISABLED";
    /// The user URI a handler fetches with.
    static constexpr const char16_t* DIRECTORY_LOCATOR = u"vesk:iiop://;S2SDSCVRY=true";
    /// A usable entry older than this (milliseconds) is aged to unusable.
    static constexpr std::uint32_t MAX_ENTRY_AGE = 30000;
    /// The time limit of the existence probe of a server found dead.
    static constexpr std::chrono::milliseconds DEFAULT_PROBE_TIMEOUT{5000};

    /// The six default indexes.
    AbstractServerHandler();
    /// One index per id with the comparator of the same position; lists of
    /// different lengths are reported ("Length should be equal") and the
    /// missing comparators are defaultComparator.
    AbstractServerHandler(const ZOArray<std::int32_t>& indexes, const ZOArray<QBComparator>& comparators);
    ~AbstractServerHandler() override = default;

    // ---- IServerHandler ------------------------------------------------------
    void manageCache() override;
    bool queryServer(const SpecPtr& spec, bool filter, BagSet& out) override;
    bool queryCluster(const SpecPtr& spec, bool filter, BagSet& out) override;
    void buildServerInfo(const SpecPtr& spec, const SWCharString& text, const DirectoryPtr& directory) override;
    void buildClusterInfo(const SpecPtr& spec, const SWCharString& text, const DirectoryPtr& directory) override;
    void clearServerInfo(const SpecPtr& spec) override;
    /// A preferred group (GROUP_PREFERRED) falls back once to any server of
    /// the kind: one spec, the same without group mode. A forced group or
    /// none has no fallback.
    bool serversSpec(const SpecPtr& spec, const SWCharString& text, const DirectoryPtr& directory,
                     TarnLib301::ZOArray<SpecPtr>& out) override;
    /// Round robin per server kind (that of the first candidate): the first
    /// selection of a kind starts at a random candidate, each later one
    /// takes the next, counting on modulo the current number of candidates.
    /// One candidate is returned as it is.
    BagPtr selectServer(const BagSet& candidates) override;
    void fillServerSpec(const BagPtr& entry, const SpecPtr& spec) override;

    /// Adds the spec's criteria to `query`: true when there are none or they
    /// were added. A criteria text is parsed once (the parsed form, or the
    /// syntax error, is remembered per text); the spec's own operator is
    /// used when it has one. A spec whose criteria cannot be applied
    /// matches no server.
    virtual bool processCriteria(const SpecPtr& spec, QBQuery& query);

    // ---- further operations --------------------------------------------------
    /// Runs a query of property id to text on the cache.
    bool query(const ZOMap<std::int32_t, SWCharString>& terms, BagSet& out) const;
    /// Keeps in `set` only the entries whose ZO_SERVER_VALID is `state`.
    static void filterServers(BagSet& set, std::int32_t state);
    /// 0 unless the cache holds the entry's server as found dead (2); then 2
    /// unless the server's object answers the existence probe (then 0).
    std::int32_t checkServerAliveness(const BagPtr& entry);

    /// Appends ", name" to the query properties; false for an empty name.
    bool addQueryProperty(const SWCharString& name);
    /// The same by property id; false for an id without a name.
    bool addQueryProperty(std::int32_t id);
    SWCharString getQueryProperties() const { return m_queryProperties; }
    /// Adds an index to the cache (defaultComparator unless given).
    bool addIndexProperty(std::int32_t id, QBComparator comparator);
    bool addIndexProperty(std::int32_t id);
    bool addIndexProperty(const SWCharString& name);
    bool addIndexProperty(const SWCharString& name, QBComparator comparator);
    CSmartRefCountPtr<QBSet> getServers() const { return m_servers; }
    void setServers(const CSmartRefCountPtr<QBSet>& servers) { m_servers = servers; }
    /// Adds `entry` unless an equal entry is cached.
    void addServer(const BagPtr& entry);

    /// Where routing events go (none by default).
    void setEventSink(const CSmartRefCountPtr<RoutingEventSink>& sink) { m_sink = sink; }
    CSmartRefCountPtr<RoutingEventSink> getEventSink() const { return m_sink; }
    /// The clock of fetch stamps and ageing (GetTickCount when empty).
    void setTickSource(TickSource source) { m_tickSource = std::move(source); }
    /// The time limit of the existence probe.
    void setProbeTimeout(std::chrono::milliseconds timeout) { m_probeTimeout = timeout; }

protected:
    std::uint32_t now() const;
    /// The names (ZO_SERVER) of `set`'s entries in set order.
    static ZOArray<SWCharString> serverNames(const BagSet& set);
    void emit(RoutingEvent& event) const;
    /// Creates the cache with these indexes (OutOfMemory on failure).
    static CSmartRefCountPtr<QBSet> makeCache(const ZOArray<std::int32_t>& indexes,
                                              const ZOArray<QBComparator>& comparators);

    SWCharString m_queryProperties;
    CSmartRefCountPtr<QBSet> m_servers;
    /// Per server kind (letter case ignored): the last selected index plus one.
    ZOMap<TarnLib301::SWCharStringCI, std::int32_t> m_roundRobin;
    TarnLib301::CS_Wrapper m_roundRobinLock;  // also guards m_random
    std::mt19937 m_random;
    CSmartRefCountPtr<RoutingEventSink> m_sink;
    TickSource m_tickSource;
    std::chrono::milliseconds m_probeTimeout = DEFAULT_PROBE_TIMEOUT;

private:
    /// The parsed form of a criteria text (null with `ok` false after a
    /// syntax error), parsed on first use.
    CSmartRefCountPtr<AbstractOperator> parsedCriteria(const SWCharString& criteria, bool& ok);

    std::mutex m_criteriaLock;
    ZOMap<SWCharString, CSmartRefCountPtr<AbstractOperator>> m_criteria;
};

}  // namespace Roradirezozor301
