// quixctl cluster: the machine's cache of management-server clusters.
#include <algorithm>
#include <cctype>
#include <iostream>
#include <memory>

#include <CLI/CLI.hpp>

#include <tarnlib/sockshelpers.h>
#include <tarnlib/strconv.h>

#include <quixlibhelper/clustercache.h>

#include "commands.h"

namespace quixctl {

namespace {

using Roradirezozor301::CAPSClusterCacheManager;
using TarnLib301::SWCharString;

/// HOST or HOST:PORT: a host name or IPv4 address (letters, digits, ".",
/// "-", "_") and a port from 1 to 65535.
bool IsMember(const std::string& member) {
    // Split at the first colon. "a:b:c" gives host "a" and port "b:c", which fails the digit test.
    const auto colon = member.find(':');
    const std::string host = member.substr(0, colon);
    const auto hostChar = [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '-' || c == '_'; };
    // An empty host (":80") or any other character, such as a space or a slash, rejects the
    // member.
    if (host.empty() || !std::all_of(host.begin(), host.end(), hostChar)) return false;
    if (colon == std::string::npos) return true;
    const std::string port = member.substr(colon + 1);
    std::uint16_t number = 0;
    // The digit test rejects "+80" and " 80" before conversion. Port 0 is refused explicitly:
    // "db:0" fails and "db:6400" passes.
    return !port.empty() && std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }) &&
           TarnLib301::StringConvToInteger(port, number) && number != 0;
}

// Looks the name up in the cache, then prints the cluster and one line per member.
int Show(const std::string& name) {
    CAPSClusterCacheManager cache;
    SWCharString cluster, members;
    try {
        // A false result is reported as a missing name.
        if (!cache.GetCachedMembers(SWCharString::FromUtf8(name), cluster, members))
            return UsageError("cluster show: no name given");
    } catch (const Roradirezozor301::MultiClusterException&) {
        return Fail("cluster show: '" + name + "' matches members of several clusters only partially");
    }
    Roradirezozor301::ClusterMemberSet set;
    // When the members text does not parse as a set, a cluster name means the cache has no such
    // cluster. Any other name is treated as one server with no cluster and printed as its own only
    // member.
    if (!CAPSClusterCacheManager::ClusterListToSet(members, set)) {
        if (CAPSClusterCacheManager::IsClusterName(cluster))
            return Fail("cluster show: no cluster '" + name + "' in the cache");
        set.insert(members);  // a server that stands for itself
    }
    // An empty cluster prints "(none)". Members come out in the set's order.
    std::cout << "cluster: " << (cluster.empty() ? "(none)" : cluster.toUtf8()) << "\n";
    for (const auto& m : set) std::cout << "member: " << m.toUtf8() << "\n";
    return kExitOk;
}

// Checks the cluster name, then collects the members into a set, so duplicates collapse.
int Set(const std::string& clusterName, const std::vector<std::string>& members, bool keepOld) {
    const SWCharString name = SWCharString::FromUtf8(clusterName);
    if (!CAPSClusterCacheManager::IsClusterName(name))
        return UsageError("cluster set: '" + clusterName + "' is not a cluster name (it must begin with @)");
    Roradirezozor301::ClusterMemberSet set;
    for (const auto& word : members)
        for (const auto& piece : TarnLib301::SplitString(word, ';')) {
            if (piece.empty()) continue;
            // The first bad piece ends the command before the cache is touched, so nothing is
            // written.
            if (!IsMember(piece))
                return UsageError("cluster set: '" + piece +
                                  "' is not a member: expected HOST or HOST:PORT (port 1-65535)");
            set.insert(SWCharString::FromUtf8(piece));
        }
    // The arguments ";" or ";;" leave the set empty and are refused.
    if (set.empty()) return UsageError("cluster set: no member given");
    SWCharString list;
    CAPSClusterCacheManager::ClusterSetToList(set, list);
    // The whole list is written in one UpdateCache call, with keepOld passed through from
    // --keep-old.
    CAPSClusterCacheManager().UpdateCache(name, list, keepOld);
    return kExitOk;
}

struct Words {
    std::string name;
    std::vector<std::string> members;
    bool keepOld = false;
};

}  // namespace

void AddCluster(CLI::App& root) {
    CLI::App& cluster = AddCommand(root, "cluster", "show and record management-server clusters",
                                   "The cluster cache in the settings store (key CMSClusterMembers): one value\n"
                                   "per cluster name (beginning with \"@\") listing its member servers.");
    // show and set share this one Words; only the subcommand that runs reads it.
    auto w = std::make_shared<Words>();

    CLI::App& show = AddCommand(cluster, "show", "the cluster of a cluster or server name and its members",
                                "Prints \"cluster: @NAME\" (or \"cluster: (none)\" for a server in no cluster), then\n"
                                "one \"member: SERVER\" line per member. NAME is a cluster name or a server\n"
                                "name[:port] (port 6400 by default); a server name picks the cluster holding it.\n"
                                "Fails (status 1) for a cluster name the cache does not hold, and when a\n"
                                "server name matches members of several clusters only partially.");
    show.add_option("NAME", w->name, "a cluster name (@NAME) or a server name[:port]")->required();
    OnRun(show, [w] { return Show(w->name); });

    CLI::App& set = AddCommand(cluster, "set", "record a cluster's members",
                               "Records the members of cluster @NAME (each MEMBER a HOST or HOST:PORT with a\n"
                               "port from 1 to 65535, or several separated by \";\"). Members are removed\n"
                               "from every other cluster; a cluster left empty disappears. With --keep-old,\n"
                               "members missing from the new list stay.");
    set.add_option("NAME", w->name, "the cluster's name, beginning with @")->required();
    set.add_option("MEMBER", w->members, "a member HOST[:PORT] (or several separated by \";\")")->required();
    set.add_flag("--keep-old", w->keepOld, "keep the members missing from the new list");
    OnRun(set, [w] { return Set(w->name, w->members, w->keepOld); });
}

}  // namespace quixctl
