// CMSServerHandler: the server handler for the central management servers
// (CMS, kind "aps") themselves. Its cache is indexed by cluster, CMS address
// (CMSComparator), server name and object name, all ignoring letter case; a
// CMS is looked up by its server name, then its object name, then its
// address. The cache is filled by a bootstrap: the CMS's port listener
// (the bootstrap directory, a RawSocketDirectory) gives a provisional entry
// with the CMS's reference, through which the directory then lists every
// CMS of the cluster. Provisional entries are never in the cache: they are
// kept aside (under a lock of their own) while the directory is asked, and
// only look-ups in the bootstrap cluster see them. A management server
// reached at an address under which it does not list itself (it was given
// another name) is remembered under that address too, so that the address
// keeps working. When the address does not answer, the other members the
// machine's cluster cache lists for it (CAPSClusterCacheManager) are asked
// in its place.
#pragma once

#include "quixframework/abstractserverhandler.h"

namespace Roradirezozor301 {

class CMSServerHandler : public AbstractServerHandler {
public:
    /// What a directory query of management servers returns.
    static constexpr const char16_t* CMS_QUERY_PROPERTIES = u"ZO_SERVER_NAME, ZO_SERVER_IS_ALIVE, ZO_SERVER_IOR";
    /// The cluster of the provisional entries made from a port listener's answer.
    static constexpr const char16_t* BOOTSTRAP_CLUSTER = u"@____BOOTSTRAPCLUSTER";

    CMSServerHandler();
    ~CMSServerHandler() override = default;

    /// Looks the spec's name (else its CMS address) up as server name, then
    /// object name, then address; without either, every CMS of the spec's
    /// cluster (all of them without a cluster).
    bool queryServer(const SpecPtr& spec, bool filter, BagSet& out) override;
    /// The CMSes of the spec's cluster.
    bool queryCluster(const SpecPtr& spec, bool filter, BagSet& out) override;
    /// Both run the bootstrap for the spec's CMS (only with a directory and
    /// a bootstrap directory). Throws what the directories throw.
    void buildServerInfo(const SpecPtr& spec, const SWCharString& text, const DirectoryPtr& directory) override;
    void buildClusterInfo(const SpecPtr& spec, const SWCharString& text, const DirectoryPtr& directory) override;
    /// The bootstrap's remote part: the CMS's port listener, then the
    /// directory's list of the cluster's management servers.
    void fetchServerInfo(const SpecPtr& spec, const DirectoryPtr& directory, Fetched& out) override;
    /// None: management servers are not probed.
    void findDeadCopies(const Fetched& fetched, ZOArray<DeadCopy>& out) override;
    /// Caches the listed management servers (one entry per CMS name).
    void applyServerInfo(const Fetched& fetched, const Probes& probes) override;
    /// Nothing: CMS entries are replaced by the bootstrap only.
    void clearServerInfo(const SpecPtr& spec) override;
    /// One spec per CMS of the spec's cluster.
    bool serversSpec(const SpecPtr& spec, const SWCharString& text, const DirectoryPtr& directory,
                     TarnLib301::ZOArray<SpecPtr>& out) override;
    /// CMS address and cluster; the kind "aps" when the spec has none, and
    /// then also the name.
    void fillServerSpec(const BagPtr& entry, const SpecPtr& spec) override;

    /// The name a management server reached at `address` gives itself,
    /// when it is not the address and the server lists itself under it
    /// (empty otherwise or when not known).
    SWCharString nameAt(const SWCharString& address) const;
    /// The name the management server at `address` gave when last reached,
    /// whether or not it lists itself under it (empty when not known).
    SWCharString selfNameAt(const SWCharString& address) const;
    /// The address a management server of that name was reached at (the
    /// name itself when it was never reached under another address).
    SWCharString addressOf(const SWCharString& name) const;
    /// The directory that reaches a CMS's port listener (null: no bootstrap).
    void setBootstrapDirectory(const DirectoryPtr& directory);
    DirectoryPtr getBootstrapDirectory() const;

private:
    /// Runs `q` with the term `id` = `text` for each of the three name
    /// properties in turn until one finds entries.
    void lookupByName(QBQuery& q, const SWCharString& text, BagSet& out) const;
    /// A provisional entry for `cms` from its port listener (a remote
    /// call); null when the listener gave none.
    /// `selfName` receives the name the server gave (when given).
    BagPtr makeBootstrapEntry(const DirectoryPtr& bootstrap, const SWCharString& cms, SWCharString* selfName = nullptr);
    /// A provisional entry for `cms` from another member of its cluster (as
    /// the cluster cache lists them) when `cms` does not answer; null when
    /// none does.
    BagPtr bootstrapThroughMembers(const DirectoryPtr& bootstrap, const SWCharString& cms);
    /// The provisional entries kept aside that match `name` (a CMS address).
    void provisionalEntries(const SWCharString& name, BagSet& out) const;
    /// Caches one CMS entry of a directory answer (see the rule in the source).
    void addCMSEntry(const BagPtr& entry, std::uint32_t stamp);

    mutable std::mutex m_provisionalLock;  // also guards m_bootstrapDirectory
    DirectoryPtr m_bootstrapDirectory;
    /// Per CMS text being bootstrapped: its provisional entry and how many
    /// bootstraps use it.
    std::map<TarnLib301::SWCharStringCI, std::pair<BagPtr, int>> m_provisional;
    /// The names management servers gave themselves at the addresses they
    /// were reached at (under m_provisionalLock).
    std::map<TarnLib301::SWCharStringCI, SWCharString> m_aliases;
    std::map<TarnLib301::SWCharStringCI, SWCharString> m_selfNames;
};

}  // namespace Roradirezozor301
