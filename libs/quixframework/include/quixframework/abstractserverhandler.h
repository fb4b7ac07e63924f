// AbstractServerHandler: the general server handler. Its cache is a QBSet of
// directory entries indexed by cluster (ZO_CLUSTER_NAME), management server
// (ZO_APS_NAME, compared with CMSComparator), server name (ZO_SERVER and
// ZO_NAME), kind (ZO_SERVER_KIND) and group (ZO_GROUP_ID). A refresh stamps
// each entry with the fetch time and a state (ZO_SERVER_VALID: 0 usable, 1
// not, 2 found dead); a server found dead stays out until a refresh finds it
// alive and its object answers. Selection walks the candidates of a kind
// round robin from a random start.
//
// A refresh comes in three steps, so that the remote part never runs while
// the cache is locked: fetchServerInfo asks the directory (remote, the cache
// untouched), findDeadCopies names the fetched servers that the cache holds
// as found dead (they are usable again only once their object answers an
// existence probe), and applyServerInfo puts the fetch into the cache.
// buildServerInfo runs the three in a row.
//
// Not synchronised, except the round-robin counters, the criteria cache and
// the probe time-out: the service manager serialises queries, the apply
// step and ageing with its cache lock, and runs the remote steps outside it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <random>

#include <tarnlib/locks.h>

#include "quixframework/iserverhandler.h"
#include "quixframework/probeoutcome.h"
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
    /// Round robin per server kind (that of the first candidate), over the
    /// candidates ordered by server name: the first selection of a kind
    /// starts at a random candidate, each later one takes the next,
    /// counting on modulo the current number of candidates. One candidate
    /// is returned as it is.
    BagPtr selectServer(const BagSet& candidates) override;
    void fillServerSpec(const BagPtr& entry, const SpecPtr& spec) override;

    /// Adds the spec's criteria to `query`: true when there are none or they
    /// were added. A criteria text is parsed once (the parsed form, or the
    /// syntax error, is remembered per text); the spec's own operator is
    /// used when it has one. A spec whose criteria cannot be applied
    /// matches no server.
    virtual bool processCriteria(const SpecPtr& spec, QBQuery& query);

    // ---- a refresh in steps ----------------------------------------------------
    /// What the directory answered for one refresh.
    struct Fetched {
        SpecPtr spec;                  ///< the spec the entries were fetched for
        ZOArray<BagPtr> entries;       ///< as the directory returned them
        std::int64_t elapsedMs = 0;    ///< how long the directory took
        SWCharString through;          ///< the management server asked (when not the spec's own)
    };
    /// A fetched server that the directory reports alive and enabled but
    /// the cache holds as found dead.
    struct DeadCopy {
        std::size_t index = 0;         ///< its place in Fetched::entries
        SWCharString server;           ///< its name (ZO_NAME)
        SWCharString reference;        ///< the object reference fetched now
        bool changed = false;          ///< it differs from the cached one (the server restarted)
    };
    /// Probe outcomes by place in Fetched::entries.
    using Probes = std::map<std::size_t, ProbeOutcome>;

    /// Asks `directory` for the servers of `spec` (a remote call); the cache
    /// is not touched. Throws what the directory throws.
    virtual void fetchServerInfo(const SpecPtr& spec, const DirectoryPtr& directory, Fetched& out);
    /// The fetched servers whose cached entries are found dead (state 2).
    virtual void findDeadCopies(const Fetched& fetched, ZOArray<DeadCopy>& out);
    /// Puts the fetched entries into the cache (each replaces the server's
    /// earlier entries), stamped and with their state: unusable when the
    /// directory reports them disabled; a server cached as found dead stays
    /// dead (also when the directory reports it down) unless `probes` holds
    /// an answered probe for it; unusable when the directory reports it
    /// down; usable otherwise. Reports a CacheRefreshed event, and a
    /// ServerRestored or ServerInvalidated event for each probe outcome.
    virtual void applyServerInfo(const Fetched& fetched, const Probes& probes);
    /// Whether the directory reports the entry's server alive and enabled.
    static bool reportedUsable(const CPropWireObject& entry);

    // ---- further operations --------------------------------------------------
    /// Runs a query of property id to text on the cache.
    bool query(const ZOMap<std::int32_t, SWCharString>& terms, BagSet& out) const;
    /// Keeps in `set` only the entries whose ZO_SERVER_VALID is `state`.
    static void filterServers(BagSet& set, std::int32_t state);
    /// 0 unless the cache holds the entry's server as found dead (2); then 2
    /// unless the server's object answers the existence probe (then 0).
    /// The probe is a remote call.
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
    /// The time limit of the existence probe (may change while refreshes run).
    void setProbeTimeout(std::chrono::milliseconds timeout) { m_probeTimeout = timeout; }
    std::chrono::milliseconds getProbeTimeout() const { return m_probeTimeout.load(); }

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
    std::atomic<std::chrono::milliseconds> m_probeTimeout{DEFAULT_PROBE_TIMEOUT};

private:
    /// The cached entries of a server that are found dead.
    BagSet deadEntriesOf(const SWCharString& name, const SWCharString& kind, const SWCharString& cms,
                         const SWCharString& cluster);
    /// The parsed form of a criteria text (null with `ok` false after a
    /// syntax error), parsed on first use.
    CSmartRefCountPtr<AbstractOperator> parsedCriteria(const SWCharString& criteria, bool& ok);

    std::mutex m_criteriaLock;
    ZOMap<SWCharString, CSmartRefCountPtr<AbstractOperator>> m_criteria;
};

}  // namespace Roradirezozor301
