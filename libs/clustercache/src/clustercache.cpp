/*
 * Keeps the cluster cache in the settings store and answers lookups from it. The static helpers
 * convert between a stored list text and a case-insensitive set. GetCachedMembers reads the store
 * under the object's lock and picks a cluster for a name. UpdateCache rewrites one cluster's list
 * and strips its new members from every other cluster, all inside one store transaction. Each call
 * reads the stored values afresh instead of holding copies, so the object keeps no state but its
 * lock and its key.
 */
#include <quixlibhelper/clustercache.h>

#include <tarnlib/sockshelpers.h>
#include <tarnlib/strconv.h>
#include <tarnlib/zosocket.h>

namespace Roradirezozor301 {

using namespace TarnLib301;

APSClusterMembersRegistry::APSClusterMembersRegistry(const SWCharString& subKey) : BastionRegistry(true, subKey) {}

CAPSClusterCacheManager::CAPSClusterCacheManager() : CAPSClusterCacheManager(SWCharString(DefaultSubKey)) {}

CAPSClusterCacheManager::CAPSClusterCacheManager(const SWCharString& subKey) : m_registry(subKey) {}

CAPSClusterCacheManager::~CAPSClusterCacheManager() = default;

CClusterCacheManagerBackend::CClusterCacheManagerBackend() : CAPSClusterCacheManager(SWCharString(BackendSubKey)) {}

bool CAPSClusterCacheManager::IsClusterName(const SWCharString& name) { return !name.empty() && name[0] == u'@'; }

void CAPSClusterCacheManager::ClusterSetToList(const ClusterMemberSet& members, SWCharString& text) {
    // Cleared first, so text holds only this set's list afterwards; an empty set gives an empty
    // text.
    text.clear();
    for (const SWCharStringCI& m : members) {
        text += SocksHelpers::QuoteForRegistry(m);
        // Every member, the last one included, gets its ";", because ClusterListToSet drops
        // whatever follows the last ";". Example: the set {b, A} gives quoted A, ";", quoted b,
        // ";", in the set's case-insensitive order.
        text += u';';
    }
}

bool CAPSClusterCacheManager::ClusterListToSet(const SWCharString& text, ClusterMemberSet& members) {
    members.clear();
    std::size_t start = 0;
    // start is the first character after the previous ";". Example: "a;;b;c" yields a and b: the
    // empty piece between the two ";" is skipped, and c, having no ";" after it, never becomes a
    // piece.
    for (std::size_t semi = text.find(u';'); semi != SWCharString::npos;
         start = semi + 1, semi = text.find(u';', start)) {
        // Two members that differ only in letter case become one entry, because the set compares
        // without regard to case.
        if (semi > start) members.insert(SWCharStringCI(SocksHelpers::UnquoteForRegistry(text.substr(start, semi - start))));
    }
    return !members.empty();
}

bool CAPSClusterCacheManager::GetCachedMembers(const SWCharString& name, SWCharString& clusterName,
                                               SWCharString& members) {
    // The lock serialises calls on this object only; other objects or processes may still change
    // the store between two reads.
    CS_Lock lock(m_lock);
    clusterName.clear();
    members.clear();
    // A cluster name is read directly, without a check that it is stored; a missing value leaves
    // members empty, and the fallback below then reports the name itself.
    if (IsClusterName(name)) {
        clusterName = name;
        members = m_registry.ReadValue(name);
    } else {
        int partialMatches = 0;
        bool exact = false;
        // Values whose names are not cluster names are ignored. An exact match ends the scan at
        // once. A partial match is counted, and the last one seen sets clusterName and members.
        for (const RegistryValue& v : m_registry.EnumValues()) {
            if (!IsClusterName(v.name)) continue;
            for (const SWCharString& piece : SplitString(v.value, u';')) {
                if (piece.empty()) continue;
                bool partial = false;
                if (CZOSocket::matchhosts(name, SocksHelpers::UnquoteForRegistry(piece), DefaultPort, partial)) {
                    clusterName = v.name;
                    members = v.value;
                    exact = true;
                    break;
                }
                if (partial) {
                    clusterName = v.name;
                    members = v.value;
                    ++partialMatches;
                }
            }
            if (exact) break;
        }
        // More than one partial match with no exact one throws. With exactly one, that cluster is
        // returned; with none, clusterName stays empty.
        if (!exact && partialMatches > 1) throw MultiClusterException();
    }
    // A server found in no cluster, or a cluster with an empty stored list, is reported as its own
    // single member, so the result is false only when name is empty and nothing matched.
    if (members.empty()) members = name;
    return !members.empty();
}

void CAPSClusterCacheManager::UpdateCache(const SWCharString& clusterName, const SWCharString& members, bool keepOld) {
    CS_Lock lock(m_lock);
    const bool isCluster = IsClusterName(clusterName);
    m_registry.Transact([&] {
        SWCharString stored;
        if (isCluster) {
            stored = m_registry.ReadValue(clusterName);
            // The return leaves only the lambda, with nothing written. For a name that is not a
            // cluster name, stored stays empty, so every reported member counts as added.
            if (stored.compareNoCase(members) == 0) return;
        }
        ClusterMemberSet oldSet, newSet, added, removed;
        ClusterListToSet(stored, oldSet);
        ClusterListToSet(members, newSet);
        // added holds members new to this cluster; removed holds members it loses. Example: stored
        // "a;b;" and members "b;c;" give added {c} and removed {a}.
        for (const auto& m : newSet)
            if (!oldSet.Lookup(m)) added.insert(m);
        for (const auto& m : oldSet)
            if (!newSet.Lookup(m)) removed.insert(m);

        // A server belongs to one cluster only.
        if (!added.empty()) {
            for (const RegistryValue& v : m_registry.EnumValues()) {
                // The target cluster itself, compared without regard to case, is skipped; every
                // other cluster loses any newly added member.
                if (!IsClusterName(v.name) || (isCluster && v.name.compareNoCase(clusterName) == 0)) continue;
                ClusterMemberSet other;
                ClusterListToSet(v.value, other);
                bool changed = false;
                for (const auto& m : added) changed |= other.Remove(m);
                if (!changed) continue;
                // A cluster left with no members is deleted rather than stored as an empty list.
                if (other.empty()) {
                    m_registry.DeleteValue(v.name);
                } else {
                    SWCharString text;
                    ClusterSetToList(other, text);
                    m_registry.WriteValue(v.name, text);
                }
            }
        }

        if (isCluster) {
            // With keepOld, the members the cluster loses are appended after the reported ones, so
            // they stay recorded for it.
            SWCharString text = members;
            if (keepOld && !removed.empty()) {
                // Members are ";"-terminated; a list that lacks the final ";"
                // would otherwise run into the first kept member.
                if (!text.empty() && text.back() != u';') text += u';';
                SWCharString kept;
                ClusterSetToList(removed, kept);
                text += kept;
            }
            // Written in lower case. The skip test above ignores letter case, so a later report
            // that differs only in case causes no write.
            m_registry.WriteValue(clusterName, SocksHelpers::CMSListToLower(text));
        }
    });
}

}  // namespace Roradirezozor301
