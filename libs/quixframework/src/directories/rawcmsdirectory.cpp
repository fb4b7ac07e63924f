// The management-server directory: the servers of a kind from a CMS's
// information store.
#define QUIX_MODULE "rawcmsdirectory"

#include <algorithm>

#include "quixframework/rawcmsdirectory.h"

#include <quixlibhelper/abuse.h>
#include <quixlibhelper/genericclientexception.h>
#include <quixlibhelper/messageformat.h>
#include <quixlibhelper/messageids.h>
#include <quixlibhelper/quixframeworkexception.h>
#include <quixorb/orb.h>
#include <quixorb/squixstring.h>
#include <tarnlib/jtc.h>
#include <tarnlib/slog.h>
#include <tarnlib/strconv.h>

#include "directories/systemfailure.h"
#include "outofmemory.h"
#include "quixframework/serverkinds.h"
#include "serverentry.h"

namespace Roradirezozor301 {

using namespace TarnLib301;
using QuixORB::SQUIXString;
namespace E = ServerEntry;

namespace {

/// ServerNotFound for a query that found nothing.
[[noreturn]] void ThrowNotFound(const SWCharString& query, const SWCharString& name) {
    // The query text is the exception's message and the server name its argument.
    throw QUIXFrameworkException(QUIXFrameworkException::ServerNotFound, query.c_str(), MessageIds::ServerNotFound,
                                 name.c_str());
}

}  // namespace

// Doubles every single quote so that the text can sit inside a quoted SQL literal: it's becomes
// it''s.
SWCharString RawCMSDirectory::escapeText(const SWCharString& text) {
    SWCharString out;
    out.reserve(text.size());
    for (char16_t c : text) {
        out.push_back(c);
        if (c == u'\'') out.push_back(u'\'');
    }
    return out;
}

// Example with kind "X", name "a" and useLike 0: SELECT <list> FROM KE_SYSTEMOBJS WHERE
// (ZO_PARENTID=<ServersFolderId> AND ZO_SERVER_KIND = 'X' AND ZO_NAME = 'a') ORDER BY ZO_NAME ASC.
// An empty kind adds no kind test, an empty name no name test.
SWCharString RawCMSDirectory::buildQuery(const ServerSpec& spec, const SWCharString& selectList, int useLike) {
    const SWCharString kind = spec.getKind();
    const SWCharString name = spec.getName();
    const bool allOrManagement = kind.empty() || kind.compare(ServerKinds::CMS) == 0;
    SWCharString select = selectList;
    SWCharString condition;
    if (allOrManagement) {
        select += u", ZO_CLUSTER_NAME";
        // The management server's own row comes back with the servers, so that find can read its
        // cluster name from it.
        condition += u"(ZO_ID=" + SWCharStringConv::ToString(CMSObjectId) + u") OR ";
    }
    condition += u"(ZO_PARENTID=" + SWCharStringConv::ToString(ServersFolderId);
    if (!kind.empty()) condition += u" AND ZO_SERVER_KIND = '" + escapeText(kind) + u"'";
    if (!name.empty()) {
        // A nonzero useLike lets the name carry LIKE patterns; zero asks for an exact match.
        condition += useLike ? u" AND ZO_NAME like '" : u" AND ZO_NAME = '";
        condition += escapeText(name) + u"'";
    }
    condition += u")";
    return u"SELECT " + select + u" FROM KE_SYSTEMOBJS WHERE " + condition + u" ORDER BY ZO_NAME ASC";
}

// Clears `results` and gets the information store of the spec's CMS. It collects group members
// when a group mode is set, then runs the server query. For all-kinds and CMS queries it removes
// the CMS row and stamps its cluster name on the rest. Finally it writes each bag's GroupId. Every
// failure path clears `results` before throwing, so callers never see a partial list.
void RawCMSDirectory::find(const CSmartRefCountPtr<ServerSpec>& spec, const SWCharString& uri,
                           const SWCharString& selectList, int useLike, Results& results) {
    // Any thread may ask (quixctl servers, a host's own threads).
    [[maybe_unused]] JTCAdoptCurrentThread adopt;
    results.clear();
    const SWCharString cms = spec->getCMS();
    CSmartRefCountPtr<ServerSpec> cmsSpec = GuardAllocation(
        [&] { return MakeSmartRefCount<ServerSpec>(cms, SWCharString(ServerKinds::CMS), cms, spec->getCluster()); });

    // The store.
    CSmartRefCountPtr<IInfoStoreProvider> provider = m_provider ? m_provider : GetDefaultInfoStoreProvider();
    QUIX_QUIXi_InfoStoreEx3_var store;
    {
        // Scoped so that only the narrowed store outlives this block, not the plain service
        // reference.
        CORBA::Object_var service = provider->getInfoStore(cmsSpec, uri);
        if (CORBA::is_nil(service)) {
            STraceFmt(0, QUIX_MODULE, u"Failed to get InfoStore service from cms");
            throw QUIXFrameworkException(QUIXFrameworkException::ServerFailure,
                                         u"Failed to get InfoStore service from cms", MessageIds::ServerFailure,
                                         cms.c_str());
        }
        // Narrowing failures are traced, not thrown: a nil store then raises the single
        // ServerFailure below.
        try {
            QuixORB::ThreadCallTimeout limit(m_callTimeout.get());
            store = QUIX_QUIXi_InfoStoreEx3::_narrow(service);
        } catch (const CORBA::SystemException& e) {
            STraceFmt(0, QUIX_MODULE,
                      u"CInfoStore::Initialize() -System Exception :  narrow fail on QUIX_QUIXi_InfoStoreEx, reason:%1",
                      GenericClientException(e).get_ReasonLine());
        } catch (...) {
            STraceFmt(0, QUIX_MODULE,
                      u"CInfoStore::Initialize() -General Exception : narrow fail on QUIX_QUIXi_InfoStoreEx");
        }
        if (CORBA::is_nil(store)) {
            STraceFmt(0, QUIX_MODULE, u"Failed to narrow down the infoStore stub");
            throw QUIXFrameworkException(QUIXFrameworkException::ServerFailure,
                                         u"Failed to narrow down the infoStore stub", MessageIds::ServerFailure,
                                         cms.c_str());
        }
    }

    try {
        Members members;
        // The visited set makes buildServerGroupInfo query each group id once, so cyclic subgroups
        // end.
        if (spec->getGroupMode() != ServerSpec::GROUP_UNSPECIFIED) {
            std::set<std::int32_t> visited;
            buildServerGroupInfo({spec->getGroup()}, store.in(), cms, visited, members);
        }

        const SWCharString query = buildQuery(*spec, selectList, useLike);
        doQuery(store.in(), query, cms, results);
        // Nothing found, including no CMS row for an all-kinds query, is ServerNotFound carrying
        // the query text.
        if (results.empty()) ThrowNotFound(query, spec->getName());

        const SWCharString kind = spec->getKind();
        // Example: a CMS row whose cluster is "east" is dropped, and every remaining bag gets
        // ZO_CLUSTER_NAME "@east". A CMS row without a cluster name, a missing CMS row, or no
        // other rows left all throw ServerNotFound.
        if (kind.empty() || kind.compare(ServerKinds::CMS) == 0) {
            SWCharString cluster;
            bool found = false;
            for (auto it = results.begin(); it != results.end(); ++it) {
                std::int32_t id = 0, flags = 0;
                if ((*it)->GetProperty(E::Id, id, flags) && id == CMSObjectId) {
                    found = (*it)->GetProperty(E::ClusterName, cluster, flags) && !cluster.empty();
                    // erase invalidates `it`, hence the immediate break.
                    results.erase(it);
                    break;
                }
            }
            if (!found || results.empty()) ThrowNotFound(query, spec->getName());
            const SWCharString clusterName = u"@" + cluster;
            for (auto& bag : results) bag->SetProperty(E::ClusterName, clusterName);
        }

        for (auto& bag : results) {
            SWCharString name;
            std::int32_t flags = 0;
            // The name comparison ignores letter case. members is empty without a group mode, so
            // then every bag gets GroupId 0.
            const bool member = !members.empty() && bag->GetProperty(E::Name, name, flags) &&
                                members.count(SWCharStringCI(name)) > 0;
            bag->SetProperty(E::GroupId, static_cast<std::int32_t>(member ? spec->getGroup() : 0));
        }
    } catch (const QUIX_quix_abuse& e) {
        // Each handler releases the store before throwing a library exception.
        freeResource(store);
        const SWCharString details = SQUIXString::ToSWCharString(e.details);
        STraceFmt(0, QUIX_MODULE, u"Warning - find(): server error, errorCode:%1, details:%2, server:%3",
                  SWCharStringConv::ToString(e.errCode), details, cms);
        results.clear();
        QUIXFrameworkException failure(QUIXFrameworkException::GeneralFailure, details.c_str(),
                                       MessageIds::GeneralFailure, cms.c_str());
        const SWCharString why = abuse::Explanation(details);
        failure.setCause(why.empty() ? OneLine(details) : why);
        throw failure;
    } catch (const CORBA::SystemException& e) {
        QUIXFrameworkException failure = SystemFailure(e, cms);
        // The provider is told of the failing store and the exception while the reference is still
        // held.
        provider->storeFailed(cmsSpec, uri, store.in(), e);
        freeResource(store);
        STraceFmt(0, QUIX_MODULE, u"Warning - find(): system exception, reason:%1, server: %2", failure.details(), cms);
        results.clear();
        throw failure;
    } catch (const CORBA::UserException& e) {
        freeResource(store);
        const SWCharString reason = GenericClientException(e).get_ReasonLine();
        results.clear();
        throw QUIXFrameworkException(QUIXFrameworkException::GeneralFailure, reason.c_str(),
                                     MessageIds::GeneralFailure, cms.c_str());
    } catch (const std::bad_alloc&) {
        freeResource(store);
        results.clear();
        // bad_alloc is turned into the library's out-of-memory failure.
        ThrowOutOfMemory();
    } catch (...) {
        freeResource(store);
        results.clear();
        // Any other exception, such as those thrown by ThrowNotFound or doQuery, passes on
        // unchanged after clean-up.
        throw;
    }
    freeResource(store);
}

// Appends and does not clear. queryEx3 returns a count, a first batch and possibly an iterator.
// Further batches are pulled until `more` is false or there is no iterator. Each remote call runs
// under its own ThreadCallTimeout.
void RawCMSDirectory::doQuery(QUIX_QUIXi_InfoStoreEx3_ptr store, const SWCharString& queryText, const SWCharString& cms,
                              Results& results) {
    STraceFmt(1, QUIX_MODULE, u"Query from cms: %1", queryText);
    QUIX_QUIXi_InfoWireObjects3_var batch;
    QUIX_QUIXi_InfoObjectWireIteratorEx3_var iter;
    CORBA::Long count = 0;
    {
        QuixORB::ThreadCallTimeout limit(m_callTimeout.get());
        count = store->queryEx3(BatchSize, 0, SQUIXString(queryText), batch.out(), iter.out());
    }
    STraceFmt(2, QUIX_MODULE, u"RawCMSDirectory::QueryEx() returned %1 objects\n", SWCharStringConv::ToString(count));
    // The count is the store's word: room for a bounded number ahead, the
    // rest grows with the batches that actually arrive.
    if (count > 0) results.reserve(results.size() + std::min<std::size_t>(static_cast<std::size_t>(count), MaxReserved));
    unpackToBag(batch.in(), results);
    while (!CORBA::is_nil(iter)) {
        CORBA::Boolean more = false;
        {
            QuixORB::ThreadCallTimeout limit(m_callTimeout.get());
            iter->getNextBatchEx3(BatchSize, batch.out(), more);
        }
        // An empty batch that announces more would be asked for again for ever.
        if (more && batch->length() == 0)
            throw QUIXFrameworkException(QUIXFrameworkException::ServerFailure,
                                         u"The information store's iterator handed out an empty batch and announced more",
                                         MessageIds::ServerFailure, cms.c_str());
        unpackToBag(batch.in(), results);
        if (!more) break;
    }
    iter = QUIX_QUIXi_InfoObjectWireIteratorEx3::_nil();  // released
}

// Each wire object becomes a bag: its propBag text is parsed when non-empty, then its name and uid
// are set. Those two therefore override any name or id in the text.
void RawCMSDirectory::unpackToBag(const QUIX_QUIXi_InfoWireObjects3& objects, Results& results) {
    GuardAllocation([&] {
        for (CORBA::ULong i = 0; i < objects.length(); ++i) {
            const QUIX_QUIXi_info_wire_ob3& o = objects[i];
            auto bag = MakeSmartRefCount<CPropWireObject>();
            const char* text = o.propBag.in();
            if (text && *text) bag->Set(std::string_view(text), true);
            bag->SetProperty(E::Name, SQUIXString::ToSWCharString(o.name));
            bag->SetProperty(E::Id, static_cast<std::int32_t>(o.uid));
            results.push_back(std::move(bag));
        }
    });
}

// Resolves groups level by level: one query covers all not-yet-visited ids, and the query collects
// member names and subgroup ids. It then recurses on the subgroups. Example: {5}, whose subgroups
// are {5,7}, leads to a second query for 7 only. A query that finds no rows throws
// ServerGroupFailure.
void RawCMSDirectory::buildServerGroupInfo(const std::set<std::int32_t>& groups, QUIX_QUIXi_InfoStoreEx3_ptr store,
                                           const SWCharString& cms, std::set<std::int32_t>& visited,
                                           Members& members) {
    SWCharString ids;
    for (std::int32_t group : groups) {
        // insert fails for an id already visited, which is then skipped.
        if (!visited.insert(group).second) continue;
        ids += SWCharStringConv::ToString(group) + u",";
    }
    if (ids.empty()) return;
    // Drops the trailing comma: "5,7," becomes "5,7".
    ids.pop_back();
    const SWCharString query =
        u"SELECT ZO_GROUP_MEMBERS, ZO_SUBGROUPS FROM KE_SYSTEMOBJECTS WHERE ZO_ID in (" + ids + u")";
    Results found;
    doQuery(store, query, cms, found);
    if (found.empty())
        throw QUIXFrameworkException(QUIXFrameworkException::ServerGroupFailure, query.c_str(),
                                     MessageIds::ServerGroupFailure, cms.c_str());
    std::set<std::int32_t> subgroups;
    for (const auto& bag : found) {
        getManagedProperties(bag, E::GroupMembers, members);
        getManagedProperties(bag, E::Subgroups, subgroups);
        // The lists read are nested bags linked to their parent both ways:
        // the links are cut so that the answer is freed.
        bag->RemoveChildReferences();
    }
    if (!subgroups.empty()) buildServerGroupInfo(subgroups, store, cms, visited, members);
}

namespace {

/// The list at `propertyId` of `bag`, its members managed through ZO_TOTAL.
CSmartRefCountPtr<CPropWireObject> ManagedList(const CSmartRefCountPtr<CPropWireObject>& bag, std::int32_t propertyId,
                                               std::int32_t& count) {
    // Null with a count of 0 when the bag has no nested list at propertyId, or when the list's
    // members cannot be managed or counted.
    CSmartRefCountPtr<CPropWireObject> list;
    count = 0;
    if (bag->GetPropertyBag(propertyId, list) != ePropWireObSuccess || !list) return nullptr;
    if (!list->SetMemberManagedProperties(E::Total, SWCharStringCI()) || !list->GetMemberCount(count))
        return nullptr;
    return list;
}

}  // namespace

void RawCMSDirectory::getManagedProperties(const CSmartRefCountPtr<CPropWireObject>& bag, std::int32_t propertyId,
                                           Members& set) {
    std::int32_t count = 0;
    auto list = ManagedList(bag, propertyId, count);
    // Members are numbered from 1 to count inclusive.
    for (std::int32_t n = 1; list && n <= count; ++n) {
        SWCharString member;
        std::int32_t flags = 0;
        // A member that cannot be read is skipped.
        if (list->GetMember(n, member, flags)) set.insert(SWCharStringCI(member));
    }
}

void RawCMSDirectory::getManagedProperties(const CSmartRefCountPtr<CPropWireObject>& bag, std::int32_t propertyId,
                                           std::set<std::int32_t>& set) {
    std::int32_t count = 0;
    auto list = ManagedList(bag, propertyId, count);
    for (std::int32_t n = 1; list && n <= count; ++n) {
        std::int32_t member = 0, flags = 0;
        if (list->GetMember(n, member, flags)) set.insert(member);
    }
}

// Drops the store reference and traces any failure instead of throwing. This lets the catch
// handlers call it without replacing the exception already in flight.
void RawCMSDirectory::freeResource(QUIX_QUIXi_InfoStoreEx3_var& store) {
    try {
        store = QUIX_QUIXi_InfoStoreEx3::_nil();
    } catch (const CORBA::SystemException& e) {
        STraceFmt(1, QUIX_MODULE, u"Warning - find(): failed to release resource, reason:%1",
                  GenericClientException(e).get_Reason());
    } catch (...) {
        STraceFmt(1, QUIX_MODULE, u"Warning - find(): failed to release resource, unknown exception");
    }
}

}  // namespace Roradirezozor301
