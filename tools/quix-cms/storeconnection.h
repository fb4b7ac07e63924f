// One SQLite connection to an object store's file, with the reads every user
// of the store makes: the ids a compiled query selects (within a time limit
// when one is given), the objects of given ids (decoded, or their rows as
// stored), a statement's plan. The statements of these reads are prepared
// once per connection and kept (statementcache.h). The
// object store (objectstore.h) writes through one; the information store's
// query lanes (querylanes.h) read through read-only ones beside it.
//
// A connection is not shared: its owner hands it to one caller at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <quixlibhelper/wireob.h>
#include <tarnlib/refcount.h>

#include "quixcms/storefile.h"
#include "sqlquery.h"

struct sqlite3;

namespace quixcms {

// StoreError (a failed store operation; the message names the file) is
// public: quixcms/storefile.h.

/// A statement stopped because its time limit ran out.
class QueryTimedOut : public StoreError {
public:
    using StoreError::StoreError;
};

struct StoredObject {
    std::uint32_t id = 0;
    std::uint32_t parentId = 0;
    std::u16string name;
    std::uint16_t type = 0;
    std::uint32_t timestamp = 0;  ///< seconds since 1970 (UTC) of the last write
    /// The other properties; never null in an object read from the store.
    TarnLib301::CSmartRefCountPtr<Roradirezozor301::CWireObject> properties;
};

/// An object's row as the store keeps it: the columns, and the other
/// properties in the text form they were written in (not decoded).
struct StoredRow {
    std::uint32_t id = 0;
    std::uint32_t parentId = 0;
    std::u16string name;
    std::uint16_t type = 0;
    std::uint32_t timestamp = 0;  ///< seconds since 1970 (UTC) of the last write
    std::string bag;              ///< the properties' text ("" when there are none)
};

class StatementCache;

class StoreConnection {
public:
    enum class Access {
        Create,    ///< read and write; the file is created when missing
        Existing,  ///< read and write; the file must exist
        ReadOnly,  ///< read only; the file must exist
    };

    /// Opens `file` (":memory:" keeps a private store in memory; any other
    /// name is taken as a file, never as an SQLite URI). Throws StoreError.
    StoreConnection(const std::filesystem::path& file, Access access);
    ~StoreConnection();
    StoreConnection(const StoreConnection&) = delete;
    StoreConnection& operator=(const StoreConnection&) = delete;

    sqlite3* handle() const noexcept { return m_db; }
    /// The file as opened (absolute), or ":memory:".
    const std::filesystem::path& path() const noexcept { return m_path; }

    /// Runs SQL without results. Throws StoreError.
    void exec(const char* sql) const;
    /// The ids the statement selects, in its order. With a deadline the
    /// statement stops when it passes (QueryTimedOut).
    std::vector<std::uint32_t> select(const CompiledQuery& query,
                                      std::optional<std::chrono::steady_clock::time_point> deadline = {}) const;
    /// The objects of `count` ids, in that order (ids without an object are
    /// left out).
    std::vector<StoredObject> getMany(const std::uint32_t* ids, std::size_t count) const;
    /// The rows of `count` ids as stored, in that order (ids without an
    /// object are left out).
    std::vector<StoredRow> getRows(const std::uint32_t* ids, std::size_t count) const;
    /// The statement's query plan, one line per step (EXPLAIN QUERY PLAN).
    std::vector<std::string> plan(const CompiledQuery& query) const;

    /// Throws StoreError naming the file.
    [[noreturn]] void fail(const std::string& what) const;

private:
    /// Reads the rows of `ids` with the row statement, handing each to `take`.
    template <class Take>
    void readRows(const std::uint32_t* ids, std::size_t count, Take&& take) const;

    std::filesystem::path m_path;
    sqlite3* m_db = nullptr;
    std::unique_ptr<StatementCache> m_statements;
};

}  // namespace quixcms
