// Queries over 10,000 server entries: answered from the indexes of a QBSet
// beside a plain scan that matches every entry with the same rules.
#include <benchmark/benchmark.h>

#include "quixbench/cpubound.h"

#include <vector>

#include "quixframework/qbset.h"
#include "quixlibhelper/wireobarray.h"

using namespace Roradirezozor301;
using TarnLib301::CSmartRefCountPtr;
using TarnLib301::MakeSmartRefCount;

namespace {

// Ten thousand entries in ten kinds give 1,000 entries per kind, the figure the two-term query's
// comment relies on.
constexpr int kServers = 10000;
constexpr int kKinds = 10;

// Each property id is resolved once by name through CWireObject::LookupProperty. The bags, the
// index list and the queries all take their ids from this one struct, so they agree on which
// property is which.
struct Ids {
    std::int32_t cluster = CWireObject::LookupProperty(u"ZO_CLUSTER_NAME");
    std::int32_t apsName = CWireObject::LookupProperty(u"ZO_APS_NAME");
    std::int32_t server = CWireObject::LookupProperty(u"ZO_SERVER");
    std::int32_t name = CWireObject::LookupProperty(u"ZO_NAME");
    std::int32_t kind = CWireObject::LookupProperty(u"ZO_SERVER_KIND");
    std::int32_t group = CWireObject::LookupProperty(u"ZO_GROUP_ID");
    std::int32_t alive = CWireObject::LookupProperty(u"ZO_SERVER_IS_ALIVE");
    std::int32_t ior = CWireObject::LookupProperty(u"ZO_SERVER_IOR");
};

// The function-local static is built on the first call and then shared by every benchmark in the
// file.
const Ids& PropertyIds() {
    static const Ids ids;
    return ids;
}

// Appends n to the prefix. For example, Numbered(u"server", 5001) gives the name that SingleTerm
// asks for.
SWCharString Numbered(const char16_t* prefix, int n) {
    SWCharString s(prefix);
    s << static_cast<std::int32_t>(n);
    return s;
}

/// Directory entries of the kind a server handler caches.
const std::vector<QBSet::BagPtr>& Servers() {
    // Built once and kept for the whole process, so the indexed set and the plain scan see the
    // very same bag pointers and therefore the same matches.
    static const std::vector<QBSet::BagPtr> servers = [] {
        const Ids& id = PropertyIds();
        std::vector<QBSet::BagPtr> v;
        for (int i = 0; i < kServers; ++i) {
            auto bag = MakeSmartRefCount<CPropWireObject>();
            const SWCharString name = Numbered(u"server", i);
            bag->SetPropString(id.cluster, u"@cluster1");
            bag->SetPropString(id.apsName, u"cms1.example.com");
            bag->SetPropString(id.server, name);
            bag->SetPropString(id.name, name);
            // The kind cycles with i % kKinds, so kind3 holds i = 3, 13, 23, ... 9993.
            bag->SetPropString(id.kind, Numbered(u"kind", i % kKinds));
            bag->SetPropLong(id.group, 0);
            // i / kKinds alternates between even and odd along each kind. For kind3, i = 3 is
            // alive, 13 is not, 23 is, and so on, so 500 of its 1,000 entries are alive.
            bag->SetPropBoolean(id.alive, (i / kKinds) % 2 == 0);  // half of each kind
            bag->SetPropString(id.ior, u"IOR:000000000000002249444c3a76656c6d6f722e636f6d2f496d706c536572762f");
            v.push_back(bag);
        }
        return v;
    }();
    return servers;
}

/// The indexes of the general server handler's cache, filled with every server.
const QBSet& IndexedSet() {
    // Six properties are indexed. ZO_SERVER_IS_ALIVE and ZO_SERVER_IOR are left out, so a term on
    // either one cannot be answered from an index alone.
    static const CSmartRefCountPtr<QBSet> set = [] {
        const Ids& id = PropertyIds();
        auto s = MakeSmartRefCount<QBSet>(
            ZOArray<std::int32_t>{id.cluster, id.apsName, id.server, id.name, id.kind, id.group});
        // Every bag from Servers() is added, the same pointers RunScan walks.
        for (const auto& bag : Servers()) s->add(bag);
        return s;
    }();
    return *set;
}

QBQuery SingleTerm() {
    QBQuery q;
    // ZO_NAME is indexed, and exactly one entry (i = 5001) carries this name, so the expected
    // match count is 1.
    q.addTerm(PropertyIds().name, u"server5001");
    return q;
}

QBQuery TwoTerms() {
    QBQuery q;
    q.addTerm(PropertyIds().kind, u"kind3");   // indexed: 1,000 entries
    // The alive term cuts the 1,000 kind3 entries to the 500 alive ones.
    q.addTerm(PropertyIds().alive, true);      // not indexed
    return q;
}

// The result set is declared outside the loop and reused by every query call. The matches counter
// reports its size after the last iteration, to compare with RunScan's.
void RunIndexed(benchmark::State& state, const QBQuery& q) {
    const QBSet& set = IndexedSet();
    QBSet::BagSet result;
    for (auto _ : state) {
        set.query(q, result);
        benchmark::DoNotOptimize(result);
    }
    state.counters["matches"] = static_cast<double>(result.size());
}

void RunScan(benchmark::State& state, const QBQuery& q) {
    const auto& servers = Servers();
    QBSet::BagSet result;
    for (auto _ : state) {
        // Cleared at the start of each pass, so the counter shows the matches of exactly one scan.
        result.clear();
        for (const auto& bag : servers)
            if (q.matches(*bag)) result.insert(bag);
        benchmark::DoNotOptimize(result);
    }
    state.counters["matches"] = static_cast<double>(result.size());
}

void BM_SingleTerm_Indexed(benchmark::State& state) { RunIndexed(state, SingleTerm()); }
void BM_SingleTerm_Scan(benchmark::State& state) { RunScan(state, SingleTerm()); }
void BM_TwoTerms_Indexed(benchmark::State& state) { RunIndexed(state, TwoTerms()); }
void BM_TwoTerms_Scan(benchmark::State& state) { RunScan(state, TwoTerms()); }

/// Filling a set with six indexes (each add first looks for an equal entry).
void BM_Add10000(benchmark::State& state) {
    const Ids& id = PropertyIds();
    const auto& servers = Servers();
    for (auto _ : state) {
        // A fresh set is built in each iteration, so every add pays for a lookup in a growing
        // index, and the set's destruction at the end of the scope is also timed.
        QBSet set(ZOArray<std::int32_t>{id.cluster, id.apsName, id.server, id.name, id.kind, id.group});
        for (const auto& bag : servers) set.add(bag);
        benchmark::DoNotOptimize(set.size());
    }
}

// Named for bench/run's table: the indexed query beside a linear scan.
[[maybe_unused]] const bool kRegistered = [] {
    quixbench::RegisterCpuBound("qbset/single-term-query/quixlib", BM_SingleTerm_Indexed);
    quixbench::RegisterCpuBound("qbset/single-term-query/linear-scan", BM_SingleTerm_Scan);
    quixbench::RegisterCpuBound("qbset/two-term-query/quixlib", BM_TwoTerms_Indexed);
    quixbench::RegisterCpuBound("qbset/two-term-query/linear-scan", BM_TwoTerms_Scan);
    return true;
}();
// Registered with plain BENCHMARK instead of RegisterCpuBound, and reported in milliseconds.
BENCHMARK(BM_Add10000)->Unit(benchmark::kMillisecond);

}  // namespace
