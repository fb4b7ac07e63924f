// CMSServerHandler: the server handler for the central management servers
// (CMS, kind "aps") themselves. Its cache is indexed by cluster, CMS address
// (CMSComparator), server name and object name, all ignoring letter case; a
// CMS is looked up by its server name, then its object name, then its
// address. The cache is filled by a bootstrap: the CMS's port listener
// (the bootstrap directory, a RawSocketDirectory) gives a provisional entry
// with the CMS's reference, through which the directory then lists every
// CMS of the cluster.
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
    /// Nothing: CMS entries are replaced by the bootstrap only.
    void clearServerInfo(const SpecPtr& spec) override;
    /// One spec per CMS of the spec's cluster.
    bool serversSpec(const SpecPtr& spec, const SWCharString& text, const DirectoryPtr& directory,
                     TarnLib301::ZOArray<SpecPtr>& out) override;
    /// CMS address and cluster; the kind "aps" when the spec has none, and
    /// then also the name.
    void fillServerSpec(const BagPtr& entry, const SpecPtr& spec) override;

    /// The directory that reaches a CMS's port listener (null: no bootstrap).
    void setBootstrapDirectory(const DirectoryPtr& directory) { m_bootstrapDirectory = directory; }
    DirectoryPtr getBootstrapDirectory() const { return m_bootstrapDirectory; }

private:
    /// Runs `q` with the term `id` = `text` for each of the three name
    /// properties in turn until one finds entries.
    void lookupByName(QBQuery& q, const SWCharString& text, BagSet& out) const;
    void bootstrap(const SWCharString& cms, const DirectoryPtr& directory);
    /// Makes sure a provisional entry for `cms` is cached; false when none
    /// could be made.
    bool makeBootstrapEntry(const SWCharString& cms);
    /// Caches one CMS entry of a directory answer (see the rule in the source).
    void addCMSEntry(const BagPtr& entry, std::uint32_t stamp);

    DirectoryPtr m_bootstrapDirectory;
};

}  // namespace Roradirezozor301
