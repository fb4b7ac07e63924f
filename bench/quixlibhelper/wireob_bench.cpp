// Property bags: the text form of a typical directory entry (version 3),
// written and read, and the property identifier map in both directions.
#include <benchmark/benchmark.h>

#include <vector>

#include "quixlibhelper/wireob.h"

using namespace Roradirezozor301;
using namespace TarnLib301;

namespace {

// A server's entry as the directory lists it: 15 properties (texts, longs,
// booleans, a date-time and a nested list of cluster members).
CSmartRefCountPtr<CWireObject> DirectoryEntry() {
    auto bag = MakeSmartRefCount<CWireObject>();
    bag->SetPropLong(u"ZO_SERVER_ID", 1047);
    bag->SetPropString(u"ZO_SERVER_KIND", u"reportjobserver");
    bag->SetPropString(u"ZO_SERVER_IOR",
                       u"IOR:010000002800000049444c3a76656c6d6f722e636f6d2f496d706c536572762f5645534b466163746f72793a"
                       u"332e3100010000000000000064000000010102000e0000003139322e3136382e312e313200e918");
    bag->SetPropBoolean(u"ZO_SERVER_IS_ALIVE", true);
    bag->SetPropString(u"ZO_FRIENDLY_NAME", u"Report Job Server (north)");
    bag->SetPropString(u"ZO_SERVER_NAME", u"reports-north.example.com:6401");
    bag->SetPropString(u"ZO_CLUSTER_NAME", u"@production");
    bag->SetPropLong(u"ZO_APS_LOAD", 37);
    bag->SetPropDateTime(u"ZO_TIMESTAMP", SDateTime(2024, 3, 5, 14, 7, 9, 250));
    bag->SetPropString(u"ZO_NTSERVICE_NAME", u"quixjobserver");
    bag->SetPropBoolean(u"ZO_REGISTER_TO_APS", true);
    bag->SetPropBoolean(u"ZO_SERVER_REGISTERING", false);
    bag->SetPropLong(u"ZO_SERVER_TIMESTAMP", 1709647629, 1 << ePropDirty);
    bag->SetPropString(u"ZO_SERVER_DESCRIPTOR", u"Version 3.1 build 2024.03");
    auto members = bag->SetPropBag(u"ZO_CLUSTER_MEMBERS");
    members->SetPropLong(u"ZO_TOTAL", 3);
    members->SetPropString(u"1", u"cms1.example.com:6400");
    members->SetPropString(u"2", u"cms2.example.com:6400");
    members->SetPropString(u"3", u"cms3.example.com:6400");
    return bag;
}

const SAsciiString& EntryText() {
    static const SAsciiString text = DirectoryEntry()->MakeURLA();
    return text;
}

void BM_EncodeDirectoryEntry(benchmark::State& state) {
    auto bag = DirectoryEntry();
    for (auto _ : state) benchmark::DoNotOptimize(bag->MakeURLA());
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(EntryText().size()));
}
BENCHMARK(BM_EncodeDirectoryEntry);

// Writing into a buffer that is reused, as a server answering many queries does.
void BM_EncodeDirectoryEntryReusedBuffer(benchmark::State& state) {
    auto bag = DirectoryEntry();
    SAsciiString out;
    std::uint32_t size = 0;
    for (auto _ : state) {
        bag->Get(out, size, ePropAll, EnumPropOptions(0), TypeHolder::Version3);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(out.size()));
}
BENCHMARK(BM_EncodeDirectoryEntryReusedBuffer);

// Reading a whole entry into a new bag (the nested list stays text).
void BM_DecodeDirectoryEntry(benchmark::State& state) {
    const SAsciiString& text = EntryText();
    for (auto _ : state) {
        auto bag = MakeSmartRefCount<CWireObject>(std::string_view(text));
        benchmark::DoNotOptimize(bag.get());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_DecodeDirectoryEntry);

// Reading it and then reading the nested list as well.
void BM_DecodeDirectoryEntryAndNestedList(benchmark::State& state) {
    const SAsciiString& text = EntryText();
    const std::int32_t members = CWireObject::LookupProperty(u"ZO_CLUSTER_MEMBERS");
    for (auto _ : state) {
        auto bag = MakeSmartRefCount<CWireObject>(std::string_view(text));
        benchmark::DoNotOptimize(bag->GetPropBag(members).get());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_DecodeDirectoryEntryAndNestedList);

const std::vector<SWCharString>& Names() {
    static const std::vector<SWCharString> names = [] {
        std::vector<SWCharString> n;
        for (const auto& e : DirectoryEntry()->Properties()) {
            SWCharStringCI name;
            CWireObject::LookupProperty(e.first, name);
            n.push_back(name);
        }
        n.push_back(u"zo_server_kind");  // letter case does not matter
        n.push_back(u"ZO_FILE12");       // a numbered name
        n.push_back(u"7");               // an array element
        return n;
    }();
    return names;
}

void BM_LookupPropertyByName(benchmark::State& state) {
    const auto& names = Names();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(CWireObject::LookupProperty(names[i]));
        if (++i == names.size()) i = 0;
    }
}
BENCHMARK(BM_LookupPropertyByName);

void BM_LookupPropertyById(benchmark::State& state) {
    std::vector<std::int32_t> ids;
    for (const auto& n : Names()) ids.push_back(CWireObject::LookupProperty(n));
    SWCharStringCI name;
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(CWireObject::LookupProperty(ids[i], name));
        if (++i == ids.size()) i = 0;
    }
}
BENCHMARK(BM_LookupPropertyById);

}  // namespace
