// The management server's objects in one SQLite file (write-ahead log, so
// that readers such as quixctl never block the server). An object has an
// id, a parent, a name, a type and a property bag; the name and every text
// value of the bag are also kept in indexed, case-folded form, so that
// queries (sqlquery.h) find objects through indexes instead of reading them
// all. The layout is described in docs/management-server.md.
//
// One connection per store object (storeconnection.h), used under the
// object's mutex: a store may be shared between threads. Readers that must
// not wait for its writes open connections of their own (openReader).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <quixframework/rawcmsdirectory.h>
#include <quixlibhelper/wireob.h>
#include <tarnlib/refcount.h>

#include "sqlquery.h"
#include "storeconnection.h"

namespace quixcms {

/// Ids of the objects every store holds, and the first id given out. The
/// management server's own object and the servers folder are those the
/// directories ask for (RawCMSDirectory).
inline constexpr std::uint32_t kCmsObjectId = Roradirezozor301::RawCMSDirectory::CMSObjectId;
inline constexpr std::uint32_t kServersFolderId = Roradirezozor301::RawCMSDirectory::ServersFolderId;
inline constexpr std::uint32_t kGroupsFolderId = 17;   ///< the parent of the server groups
inline constexpr std::uint32_t kFirstObjectId = 1000;

/// The property ids the store keeps as columns (never in the bag).
inline constexpr std::int32_t kIdProperty = 2;        // ZO_ID
inline constexpr std::int32_t kNameProperty = 3;      // ZO_NAME
inline constexpr std::int32_t kTypeProperty = 7;      // ZO_OBTYPE
inline constexpr std::int32_t kParentIdProperty = 21; // ZO_PARENTID

class ObjectStore {
public:
    using Open = StoreFile::Open;  // <quixcms/storefile.h>

    /// Opens the store file (":memory:": a private store in memory). Throws
    /// StoreError.
    explicit ObjectStore(const std::filesystem::path& file, Open open = Open::CreateIfMissing);
    ~ObjectStore();
    ObjectStore(const ObjectStore&) = delete;
    ObjectStore& operator=(const ObjectStore&) = delete;

    /// The file (absolute), or ":memory:".
    const std::filesystem::path& path() const noexcept { return m_connection.path(); }
    /// A read-only connection of its own to the same file: its reads never
    /// wait for this object's writes (write-ahead log). Throws StoreError.
    std::unique_ptr<StoreConnection> openReader() const;

    /// Adds an object with a new id (returned). The properties ZO_ID,
    /// ZO_NAME, ZO_PARENTID and ZO_OBTYPE of `properties` are ignored.
    std::uint32_t add(std::uint32_t parentId, std::u16string_view name, std::uint16_t type,
                      const Roradirezozor301::CWireObject& properties);
    /// Writes `object` under its id, replacing what the id held; the
    /// timestamp is set to now.
    void put(const StoredObject& object);
    std::optional<StoredObject> get(std::uint32_t id) const;
    /// The objects of `count` ids, in that order (ids without an object are
    /// left out).
    std::vector<StoredObject> getMany(const std::uint32_t* ids, std::size_t count) const;
    /// The id of the child of `parentId` named `name` (letter case aside);
    /// the lowest id when several have the name.
    std::optional<std::uint32_t> findChild(std::uint32_t parentId, std::u16string_view name) const;
    /// Removes the object; false when there was none.
    bool remove(std::uint32_t id);
    /// Runs `body` as one write transaction (rolled back when it throws);
    /// the calls of this object inside it join it.
    void transaction(const std::function<void()>& body);

    /// The ids the statement selects, in its order.
    std::vector<std::uint32_t> select(const CompiledQuery& query) const;
    /// The statement's query plan, one line per step (EXPLAIN QUERY PLAN).
    std::vector<std::string> plan(const CompiledQuery& query) const;
    /// The number of objects.
    std::size_t count() const;

private:
    void writeObject(const StoredObject& object, const Roradirezozor301::CWireObject* properties,
                     std::uint32_t timestamp);

    StoreConnection m_connection;
    mutable std::recursive_mutex m_mutex;
    int m_depth = 0;  // open transactions of the thread holding m_mutex
};

}  // namespace quixcms
