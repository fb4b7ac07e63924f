// IServerHandler: one kind family's cache of the platform's servers. It is
// filled from a directory, answers which cached servers match a ServerSpec
// (all of them, or only those usable now), picks one of several candidates
// and turns the chosen entry back into a spec. The service manager keeps one
// handler per server kind and serialises every call on its handlers with its
// own lock; AbstractServerHandler is the general handler, CMSServerHandler
// the one for the management servers themselves.
#pragma once

#include <quixlibhelper/propwireob.h>
#include <tarnlib/containers.h>
#include <tarnlib/refcount.h>
#include <tarnlib/sstring.h>

#include "quixframework/idirectory.h"
#include "quixframework/qbset.h"
#include "quixframework/serverspec.h"

namespace Roradirezozor301 {

class IServerHandler : public TarnLib301::CRefCount {
public:
    using BagPtr = CSmartRefCountPtr<CPropWireObject>;
    using BagSet = QBSet::BagSet;
    using SpecPtr = CSmartRefCountPtr<ServerSpec>;
    using DirectoryPtr = CSmartRefCountPtr<IDirectory>;

    /// The states of a cached entry (property ZO_SERVER_VALID).
    static constexpr std::int32_t STATE_USABLE = 0;    ///< alive, enabled and fresh
    static constexpr std::int32_t STATE_UNUSABLE = 1;  ///< reported down or disabled, or stale
    static constexpr std::int32_t STATE_DEAD = 2;      ///< found dead by this process

    ~IServerHandler() override = default;

    /// Ages the cache: usable entries older than 30 seconds become unusable.
    virtual void manageCache() = 0;
    /// Fills `out` with the cached entries matching `spec` (with `filter`,
    /// only the usable ones); true when there is any.
    virtual bool queryServer(const SpecPtr& spec, bool filter, BagSet& out) = 0;
    /// queryServer for the spec without its server name: every server of
    /// the spec's kind (and cluster, group, criteria).
    virtual bool queryCluster(const SpecPtr& spec, bool filter, BagSet& out) = 0;
    /// Fetches the entries of `spec` from `directory` into the cache. `text`
    /// is not used. Throws what the directory throws (QUIXFrameworkException).
    virtual void buildServerInfo(const SpecPtr& spec, const SWCharString& text, const DirectoryPtr& directory) = 0;
    /// buildServerInfo for the spec without its server name.
    virtual void buildClusterInfo(const SpecPtr& spec, const SWCharString& text, const DirectoryPtr& directory) = 0;
    /// Removes the entries queryServer(spec, false) finds.
    virtual void clearServerInfo(const SpecPtr& spec) = 0;
    /// Appends to `out` the specs to try when `spec` finds no server; true
    /// when there is any.
    virtual bool serversSpec(const SpecPtr& spec, const SWCharString& text, const DirectoryPtr& directory,
                             TarnLib301::ZOArray<SpecPtr>& out) = 0;
    /// One of `candidates` (which must not be empty; null when it is).
    virtual BagPtr selectServer(const BagSet& candidates) = 0;
    /// Writes the entry's server name, kind (when the spec has none),
    /// cluster and management server into `spec`.
    virtual void fillServerSpec(const BagPtr& entry, const SpecPtr& spec) = 0;
};

}  // namespace Roradirezozor301
