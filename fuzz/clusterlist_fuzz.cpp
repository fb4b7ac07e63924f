// The member list of a cluster as stored in the settings store: any text
// gives a set of members, and a set written back as a list reads back as
// the same set. The input bytes are UTF-16 code units in pairs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "quixlibhelper/clustercache.h"

using namespace Roradirezozor301;
using namespace TarnLib301;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SWCharString text;
    for (std::size_t i = 0; i + 1 < size; i += 2) text += char16_t(data[i] | data[i + 1] << 8);
    ClusterMemberSet members;
    const bool any = CAPSClusterCacheManager::ClusterListToSet(text, members);
    if (any == members.empty()) std::abort();
    for (const auto& m : members)
        if (m.empty()) std::abort();  // empty pieces are no members

    SWCharString list;
    CAPSClusterCacheManager::ClusterSetToList(members, list);
    ClusterMemberSet again;
    CAPSClusterCacheManager::ClusterListToSet(list, again);
    if (again.size() != members.size()) std::abort();
    auto a = members.begin();
    for (auto b = again.begin(); b != again.end(); ++a, ++b)
        if (a->compare(*b) != 0) std::abort();  // the same text, letter case included
    return 0;
}
