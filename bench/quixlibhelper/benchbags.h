// The property bags the benchmarks of this group share: a typical
// directory entry of a server (15 properties with a nested list) and a
// large flat bag of 200 properties of mixed types.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "quixlibhelper/wireob.h"

namespace quixbench {

using namespace Roradirezozor301;
using namespace TarnLib301;

/// A server's entry as the directory lists it: texts, longs, booleans, a
/// date-time, a dirty long and the nested list of cluster members.
inline CSmartRefCountPtr<CWireObject> DirectoryEntry() {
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
    bag->SetPropLong(u"ZO_SERVER_TIMESTAMP", 1709647629, 1 << ePropDirty);  // a name numbered at run time
    bag->SetPropString(u"ZO_SERVER_DESCRIPTOR", u"Version 3.1 build 2024.03");
    auto members = bag->SetPropBag(u"ZO_CLUSTER_MEMBERS");
    members->SetPropLong(u"ZO_TOTAL", 3);
    members->SetPropString(u"1", u"cms1.example.com:6400");
    members->SetPropString(u"2", u"cms2.example.com:6400");
    members->SetPropString(u"3", u"cms3.example.com:6400");
    return bag;
}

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

}  // namespace quixbench
