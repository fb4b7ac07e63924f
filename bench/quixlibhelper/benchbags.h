// The property bags the text-form benchmarks and their peers share: the
// directory entry of directoryentry.h (15 properties with a nested list)
// and a large flat bag of 200 properties of mixed types.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "directoryentry.h"
#include "quixbench/cpubound.h"
#include "quixlibhelper/wireob.h"

namespace quixbench {

/// The first `count` ids of the fixed table that have a name.
inline std::vector<std::int32_t> NamedIds(std::size_t count) {
    std::vector<std::int32_t> ids;
    SWCharStringCI name;
    for (std::int32_t id = 1; ids.size() < count && id < 0x1000000; ++id)
        if (CWireObject::LookupProperty(id, name) && name.front() != u'#') ids.push_back(id);
    return ids;
}

/// 200 properties over the first named ids: texts of 8 to 40 characters,
/// longs, booleans, reals, date-times and 64-bit numbers.
inline CSmartRefCountPtr<CWireObject> LargeBag(std::size_t count = 200) {
    auto bag = MakeSmartRefCount<CWireObject>();
    const std::vector<std::int32_t> ids = NamedIds(count);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const std::int32_t id = ids[i];
        const auto n = std::int32_t(i);
        switch (i % 6) {
        case 0:
        case 3: {
            std::u16string text = u"value " + std::u16string(std::size_t(n % 33), u'x') + u" of property";
            bag->SetPropString(id, SWCharString(text));
            break;
        }
        case 1: bag->SetPropLong(id, n * 7919 - 500000); break;
        case 2: bag->SetPropBoolean(id, n % 4 == 2); break;
        case 4:
            if (n % 4 == 0) bag->SetPropDateTime(id, SDateTime(2024, 1 + n % 12, 1 + n % 28, n % 24, n % 60, 0, 0));
            else bag->SetPropDouble(id, n * 3.25 + 0.125);
            break;
        case 5: bag->SetPropInt64(id, std::int64_t(n) * 1000000007LL); break;
        }
    }
    return bag;
}

/// Decodes every nested bag of `bag` (nested bags are kept as text until touched).
inline void DecodeNested(const CWireObject& bag) {
    for (const auto& [id, h] : bag.Properties())
        if (h->getFamily() == TypeHolder::Family::Bag) DecodeNested(*bag.GetPropBag(id));
}

/// A named bag the benchmarks run over.
struct DataSet {
    const char* name;
    std::function<CSmartRefCountPtr<CWireObject>()> make;
};

inline const DataSet kDataSets[] = {{"entry", [] { return DirectoryEntry(); }},
                                    {"bag200", [] { return LargeBag(200); }}};

/// A benchmark run on each data set, named "<set><operation>".
struct SetBenchmark {
    const char* operation;
    void (*run)(benchmark::State&, const DataSet&);
};

/// Registers every benchmark of `list` for every data set, as CPU-bound.
inline bool RegisterForEachSet(std::initializer_list<SetBenchmark> list) {
    for (const DataSet& d : kDataSets)
        for (const SetBenchmark& b : list) RegisterCpuBound(std::string(d.name) + b.operation, b.run, d);
    return true;
}

/// `name` with every other letter in the other case ("Zo_sErVeR_...").
inline std::u16string MixedCase(std::u16string_view name) {
    std::u16string out(name);
    bool lower = false;
    for (char16_t& c : out) {
        if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) {
            c = lower ? char16_t(c | 0x20) : char16_t(c & ~0x20);
            lower = !lower;
        }
    }
    return out;
}

/// Names no fixed table holds: numbered names ("ZO_FILE12"), array elements
/// and names a process numbers at run time.
inline const std::vector<std::u16string>& OtherNames() {
    static const std::vector<std::u16string> names = {u"ZO_FILE12", u"7", u"zo_prompt3", u"Some.Setting.Of.A.Host",
                                                      u"#700#"};
    return names;
}

}  // namespace quixbench
