// RawCMSDirectory: a directory that asks a management server's (CMS's)
// information store. It builds a repository query for the wanted kind and
// name (with the CMS itself, object 4, when the kind is "aps" or empty),
// runs it with queryEx3 and the iterator's getNextBatchEx3 in batches of
// 1150, turns each returned object into a typed bag (ZO_NAME and ZO_ID from
// the record), writes "@" + the CMS's cluster into every result of an "aps"
// query, and marks with ZO_GROUP_ID the results that belong to the spec's
// server group (members collected through the subgroups, cycles stopped).
//
// Every failure reaches the caller as QUIXFrameworkException, with the CMS
// text as the parameter: a server error (quix_abuse) as GeneralFailure
// (61304, its details; the server's explanation as the cause), a CORBA
// system exception as ServerFailure (61301, its reason on one line; its
// type and minor code as the cause), no result as ServerNotFound (61303,
// the query text; the parameter is the wanted name), an unknown group as
// ServerGroupFailure (61305), a store whose iterator hands out an empty
// batch while announcing more as ServerFailure. The provider's failures
// (the CMS's port listener, its factory) pass through with their causes.
// Each remote call ends within the call time-out. The count of objects a
// store announces is not trusted for memory: room is made for a bounded
// number of results ahead, the rest as batches arrive.
//
// The store comes from an IInfoStoreProvider (infostoreprovider.h): the
// process-wide default unless the directory is given its own.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <set>

#include <quixidl/flat.h>

#include "quixframework/directorycalltimeout.h"
#include "quixframework/idirectory.h"
#include "quixframework/infostoreprovider.h"

namespace Roradirezozor301 {

class RawCMSDirectory : public IDirectory {
public:
    /// Objects asked for with the query and with each further batch.
    static constexpr std::int32_t BatchSize = 1150;
    /// The repository id of the management server's own object.
    static constexpr std::int32_t CMSObjectId = 4;
    /// The parent of the server objects.
    static constexpr std::int32_t ServersFolderId = 16;

    /// Uses the default provider, looked up at each find.
    RawCMSDirectory() = default;
    /// Uses `provider` (null: the default).
    explicit RawCMSDirectory(CSmartRefCountPtr<IInfoStoreProvider> provider) : m_provider(std::move(provider)) {}

    void find(const CSmartRefCountPtr<ServerSpec>& spec, const SWCharString& uri, const SWCharString& selectList,
              int useLike, TarnLib301::ZOArray<CSmartRefCountPtr<CPropWireObject>>& results) override;

    /// The time limit of each remote call (default DirectoryCallTimeout; 0
    /// or less restores it). The store comes from the provider, whose own
    /// limit applies to getting it.
    void setCallTimeout(std::chrono::milliseconds timeout) noexcept { m_callTimeout.set(timeout); }
    std::chrono::milliseconds getCallTimeout() const noexcept { return m_callTimeout.get(); }
    /// Results made room for ahead of the batches, whatever count the store
    /// announces.
    static constexpr std::size_t MaxReserved = 16 * BatchSize;

    /// The query text find sends for `spec` (an apostrophe in the kind or
    /// the name is doubled, so that the text means what the spec says).
    static SWCharString buildQuery(const ServerSpec& spec, const SWCharString& selectList, int useLike);
    /// `text` with every apostrophe doubled, for a string literal of a query.
    static SWCharString escapeText(const SWCharString& text);

private:
    using Results = TarnLib301::ZOArray<CSmartRefCountPtr<CPropWireObject>>;
    using Members = std::set<TarnLib301::SWCharStringCI>;

    /// `cms` names the management server in failures.
    void doQuery(QUIX_QUIXi_InfoStoreEx3_ptr store, const SWCharString& queryText, const SWCharString& cms,
                 Results& results);
    void unpackToBag(const QUIX_QUIXi_InfoWireObjects3& objects, Results& results);
    void buildServerGroupInfo(const std::set<std::int32_t>& groups, QUIX_QUIXi_InfoStoreEx3_ptr store,
                              const SWCharString& cms, std::set<std::int32_t>& visited, Members& members);
    static void getManagedProperties(const CSmartRefCountPtr<CPropWireObject>& bag, std::int32_t propertyId,
                                     Members& set);
    static void getManagedProperties(const CSmartRefCountPtr<CPropWireObject>& bag, std::int32_t propertyId,
                                     std::set<std::int32_t>& set);
    static void freeResource(QUIX_QUIXi_InfoStoreEx3_var& store);

    CSmartRefCountPtr<IInfoStoreProvider> m_provider;
    DirectoryCallLimit m_callTimeout{DirectoryCallTimeout};
};

}  // namespace Roradirezozor301
