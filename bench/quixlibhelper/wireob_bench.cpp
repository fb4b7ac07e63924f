// Property bags: the text form of a typical directory entry (version 3),
// written and read, and the property identifier map in both directions.
#include <benchmark/benchmark.h>

#include <vector>

#include "directoryentry.h"
#include "quixlibhelper/wireob.h"

using namespace Roradirezozor301;
using namespace TarnLib301;

namespace {

using quixbench::DirectoryEntry;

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
