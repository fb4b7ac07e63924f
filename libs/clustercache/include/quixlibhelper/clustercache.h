// The machine's cache of management-server cluster membership, kept in the
// settings store: one value per cluster, named by the cluster name (which
// begins with "@"), holding the member list "a;b;" (each member quoted with
// SocksHelpers::QuoteForRegistry and followed by ";"; members are server
// names, optionally with ":port"). CAPSClusterCacheManager works on the key
// "CMSClusterMembers", CClusterCacheManagerBackend on the management
// servers' own key "CMSBackendClusterMembers".
//
// Nothing is kept in memory: every call reads the store afresh. One lock per
// object serialises its calls; UpdateCache runs as one transaction of the
// store, so processes sharing the key never see half an update.
#pragma once

#include <tarnlib/containers.h>
#include <tarnlib/locks.h>
#include <tarnlib/registry.h>
#include <tarnlib/sstring.h>

#include <quixlibhelper/multiclusterexception.h>

namespace Roradirezozor301 {

/// The key of the cluster cache below the platform's registry root.
class APSClusterMembersRegistry : public TarnLib301::BastionRegistry {
public:
    /// The key `subKey` below the root (an empty text: the root itself).
    explicit APSClusterMembersRegistry(const TarnLib301::SWCharString& subKey);
};

/// A set of members; two names that differ only in letter case are one member.
using ClusterMemberSet = TarnLib301::ZOSet<TarnLib301::SWCharStringCI>;

class CAPSClusterCacheManager {
public:
    static constexpr const char16_t* DefaultSubKey = u"CMSClusterMembers";
    /// The port assumed for a member or name without one.
    static constexpr int DefaultPort = 6400;

    /// The cache under "CMSClusterMembers".
    CAPSClusterCacheManager();
    /// The cache under `subKey` (an empty text opens the root itself).
    explicit CAPSClusterCacheManager(const TarnLib301::SWCharString& subKey);
    virtual ~CAPSClusterCacheManager();
    /// Copies open the same key (with a lock of their own).
    CAPSClusterCacheManager(const CAPSClusterCacheManager&) = default;
    CAPSClusterCacheManager& operator=(const CAPSClusterCacheManager&) = default;

    /// True when `name` is not empty and begins with "@".
    static bool IsClusterName(const TarnLib301::SWCharString& name);
    /// The list text of a set: each member quoted and followed by ";", in
    /// the set's (case-insensitive) order.
    static void ClusterSetToList(const ClusterMemberSet& members, TarnLib301::SWCharString& text);
    /// The members of a list text: every non-empty piece before a ";",
    /// unquoted (text after the last ";" is ignored). True when the set is
    /// not empty.
    static bool ClusterListToSet(const TarnLib301::SWCharString& text, ClusterMemberSet& members);

    /// The cluster and members that `name` stands for. A cluster name gives
    /// itself and its stored list. A server name gives the cluster holding
    /// a member that matches it exactly (CZOSocket::matchhosts, port 6400
    /// by default), else the one cluster holding a partial match; a server
    /// in no cluster gives an empty cluster name and itself as the members.
    /// True when `members` is not empty. Throws MultiClusterException when
    /// the name matches members of several clusters only partially.
    bool GetCachedMembers(const TarnLib301::SWCharString& name, TarnLib301::SWCharString& clusterName,
                          TarnLib301::SWCharString& members);

    /// Records what a server said about its cluster: members of `members`
    /// are removed from every other cluster (a cluster left empty is
    /// deleted), and when `clusterName` is a cluster name its list becomes
    /// `members` in lower case, followed with `keepOld` by the members it
    /// loses. Nothing changes when the stored list equals `members` but for
    /// letter case.
    void UpdateCache(const TarnLib301::SWCharString& clusterName, const TarnLib301::SWCharString& members,
                     bool keepOld);

protected:
    TarnLib301::CS_Wrapper m_lock;
    APSClusterMembersRegistry m_registry;
};

/// The management servers' own cluster cache (key "CMSBackendClusterMembers").
class CClusterCacheManagerBackend : public CAPSClusterCacheManager {
public:
    static constexpr const char16_t* BackendSubKey = u"CMSBackendClusterMembers";

    CClusterCacheManagerBackend();
};

}  // namespace Roradirezozor301
