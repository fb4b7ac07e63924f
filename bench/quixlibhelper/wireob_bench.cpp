// Property bags: the text form of a typical directory entry and of a large
// bag (version 3), written and read, and the property identifier map in
// both directions. Benchmarks named ".../quixlib" have a counterpart in
// peers_bench.cpp doing the same work with a library a user could pick
// instead; bench/run prints them side by side.
#include <benchmark/benchmark.h>

#include <vector>

#include "benchbags.h"

using namespace quixbench;

namespace {

// A new text each time, as a server answering one query does.
void Encode(benchmark::State& state, const DataSet& data) {
    auto bag = data.make();
    std::size_t bytes = 0;
    for (auto _ : state) {
        SAsciiString text = bag->MakeURLA();
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = double(bytes);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}

// Writing into a buffer that is reused, as a server answering many queries does.
void EncodeReusedBuffer(benchmark::State& state, const DataSet& data) {
    auto bag = data.make();
    SAsciiString out;
    std::uint32_t size = 0;
    for (auto _ : state) {
        bag->Get(out, size, ePropAll, EnumPropOptions(0), TypeHolder::Version3);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(out.size()));
}

// Reading into a new bag; `nested` decodes the nested bags too (they stay
// text until touched otherwise).
void Decode(benchmark::State& state, const DataSet& data, bool nested) {
    const SAsciiString text = data.make()->MakeURLA();
    for (auto _ : state) {
        auto bag = MakeSmartRefCount<CWireObject>(std::string_view(text));
        if (nested) DecodeNested(*bag);
        benchmark::DoNotOptimize(bag.get());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}

// Names of the large bag's properties, in mixed letter case.
const std::vector<std::u16string>& LookupNames() {
    static const std::vector<std::u16string> names = [] {
        std::vector<std::u16string> n;
        SWCharStringCI name;
        for (std::int32_t id : NamedIds(200)) {
            CWireObject::LookupProperty(id, name);
            n.push_back(MixedCase(name));
        }
        return n;
    }();
    return names;
}

void LookupByName(benchmark::State& state) {
    const auto& names = LookupNames();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(CWireObject::LookupProperty(names[i]));
        if (++i == names.size()) i = 0;
    }
}

void LookupById(benchmark::State& state) {
    const std::vector<std::int32_t> ids = NamedIds(200);
    SWCharStringCI name;
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(CWireObject::LookupProperty(ids[i], name));
        if (++i == ids.size()) i = 0;
    }
}

void LookupOtherNames(benchmark::State& state) {
    const auto& names = OtherNames();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(CWireObject::LookupProperty(names[i]));
        if (++i == names.size()) i = 0;
    }
}

[[maybe_unused]] const bool kRegistered =
    RegisterForEachSet({{"/encode/quixlib", Encode},
                        {"/encode-reused-buffer/quixlib", EncodeReusedBuffer},
                        {"/decode/quixlib", [](benchmark::State& s, const DataSet& d) { Decode(s, d, true); }},
                        {"/decode-nested-lazily/quixlib",
                         [](benchmark::State& s, const DataSet& d) { Decode(s, d, false); }}}) &&
    RegisterCpuBound("lookup/by-name/quixlib", LookupByName) && RegisterCpuBound("lookup/by-id/quixlib", LookupById) &&
    RegisterCpuBound("lookup/numbered-and-run-time-names/quixlib", LookupOtherNames);

}  // namespace
