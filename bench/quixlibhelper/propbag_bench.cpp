// Property bags in remote calls and in editing: the sequence form of a
// directory entry written and read, and the editable bag's typed setters
// on a nested bag (which mark every ancestor) and its full text.
#include <benchmark/benchmark.h>

#include <quixidl/flat.h>
#include <quixorb/orb.h>

#include "directoryentry.h"
#include "quixlibhelper/propwireob.h"

using namespace Roradirezozor301;
using namespace TarnLib301;

namespace {

using quixbench::DirectoryEntry;

// Wide strings in Anys go through the ORB's code sets.
void NeedORB() {
    static CORBA::ORB_var orb = QuixORB::ProcessORB::Init();
}

void BM_SequenceWriteDirectoryEntry(benchmark::State& state) {
    NeedORB();
    auto bag = DirectoryEntry();
    QUIX_SeqProperty seq;
    std::uint32_t size = 0;
    for (auto _ : state) {
        bag->Get(seq, size, ePropAll, false, TypeHolder::Version3);
        benchmark::DoNotOptimize(seq.get_buffer());
    }
}
BENCHMARK(BM_SequenceWriteDirectoryEntry);

void BM_SequenceReadDirectoryEntry(benchmark::State& state) {
    NeedORB();
    QUIX_SeqProperty seq;
    DirectoryEntry()->Get(seq, ePropAll, false);
    for (auto _ : state) {
        auto bag = MakeSmartRefCount<CWireObject>(seq);
        benchmark::DoNotOptimize(bag.get());
    }
}
BENCHMARK(BM_SequenceReadDirectoryEntry);

// A root, a nested bag and one inside it, both handed out.
struct Tree {
    CTopLevelPropWireObjectPtr top = CTopLevelPropWireObjectPtr::Create();
    CPropWireObject::Ptr mid, leaf;
    Tree() {
        top->Set(std::string_view(DirectoryEntry()->MakeURLA()), true);
        top->AddPropertyBag(40);
        top->GetPropertyBag(40, mid);
        mid->AddPropertyBag(41);
        mid->GetPropertyBag(41, leaf);
        leaf->AddProperty(1, std::int32_t(0));
    }
};

// A changed value two levels down: the property and both ancestors marked.
void BM_SetPropertyInNestedBag(benchmark::State& state) {
    Tree tree;
    std::int32_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(tree.leaf->SetProperty(1, ++i));
}
BENCHMARK(BM_SetPropertyInNestedBag);

// The same value again: only a comparison under the lock.
void BM_SetPropertyUnchanged(benchmark::State& state) {
    Tree tree;
    for (auto _ : state) benchmark::DoNotOptimize(tree.leaf->SetProperty(1, std::int32_t(5)));
}
BENCHMARK(BM_SetPropertyUnchanged);

// The root's full text with the handed-out bags locked from the bottom up.
void BM_FullTextOfATree(benchmark::State& state) {
    Tree tree;
    std::int32_t i = 0;
    for (auto _ : state) {
        tree.leaf->SetProperty(1, ++i);
        benchmark::DoNotOptimize(tree.top->MakeFullURLA());
    }
}
BENCHMARK(BM_FullTextOfATree);

}  // namespace
