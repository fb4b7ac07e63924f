// quixctl cluster: the machine's cache of management-server clusters.
#include <iostream>

#include <tarnlib/sockshelpers.h>
#include <tarnlib/strconv.h>

#include <quixlibhelper/clustercache.h>

#include "commands.h"

namespace quixctl {

namespace {

using Roradirezozor301::CAPSClusterCacheManager;
using TarnLib301::SWCharString;

constexpr const char* kUsage =
    "usage: quixctl cluster SUBCOMMAND ...\n"
    "\n"
    "The cluster cache in the settings store (key CMSClusterMembers): one value\n"
    "per cluster name (beginning with \"@\") listing its member servers.\n"
    "\n"
    "subcommands:\n"
    "  show NAME                     the cluster of a cluster or server name and its members\n"
    "  set [--keep-old] @NAME MEMBER...  record a cluster's members\n";

int Show(const Args& a) {
    CAPSClusterCacheManager cache;
    SWCharString cluster, members;
    try {
        if (!cache.GetCachedMembers(SWCharString::FromUtf8(a[0]), cluster, members))
            return Fail("cluster show: no name given");
    } catch (const Roradirezozor301::MultiClusterException&) {
        return Fail("cluster show: '" + a[0] + "' matches members of several clusters only partially");
    }
    std::cout << "cluster: " << (cluster.empty() ? "(none)" : cluster.toUtf8()) << "\n";
    Roradirezozor301::ClusterMemberSet set;
    if (!CAPSClusterCacheManager::ClusterListToSet(members, set)) set.insert(members);  // a server that stands for itself
    for (const auto& m : set) std::cout << "member: " << m.toUtf8() << "\n";
    return 0;
}

int Set(const Args& a) {
    Args words = a;
    bool keepOld = false;
    if (!words.empty() && words[0] == "--keep-old") {
        keepOld = true;
        words.erase(words.begin());
    }
    if (words.size() < 2) return Fail("cluster set: expected [--keep-old] @NAME MEMBER... (see quixctl cluster set --help)");
    const SWCharString name = SWCharString::FromUtf8(words[0]);
    if (!CAPSClusterCacheManager::IsClusterName(name))
        return Fail("cluster set: '" + words[0] + "' is not a cluster name (it must begin with @)");
    Roradirezozor301::ClusterMemberSet set;
    for (std::size_t i = 1; i < words.size(); ++i)
        for (const auto& piece : TarnLib301::SplitString(SWCharString::FromUtf8(words[i]), u';'))
            if (!piece.empty()) set.insert(piece);
    if (set.empty()) return Fail("cluster set: no member given");
    SWCharString list;
    CAPSClusterCacheManager::ClusterSetToList(set, list);
    CAPSClusterCacheManager().UpdateCache(name, list, keepOld);
    return 0;
}

const Subcommand kSubs[] = {
    {"show", "NAME",
     "Prints \"cluster: @NAME\" (or \"cluster: (none)\" for a server in no cluster), then\n"
     "one \"member: SERVER\" line per member. NAME is a cluster name or a server\n"
     "name[:port] (port 6400 by default); a server name picks the cluster holding it.\n"
     "Fails when a server name matches members of several clusters only partially.",
     1, 1, Show},
    {"set", "[--keep-old] @NAME MEMBER...",
     "Records the members of cluster @NAME (each MEMBER a server[:port], or several\n"
     "separated by \";\"). Members are removed from every other cluster; a cluster left\n"
     "empty disappears. With --keep-old, members missing from the new list stay.",
     2, 1000, Set},
};

}  // namespace

int RunCluster(const Args& args) { return RunSubcommands("cluster", kUsage, kSubs, args); }

}  // namespace quixctl
