// The prepared statements of one store connection, kept for reuse: a
// statement's SQL is parsed and planned once, then the statement is lent
// again and again (reset and its values cleared after each use), so that a
// query of a shape already seen costs its run alone. At most kCapacity
// statements are kept; the one used longest ago makes room for a new one.
// Owned by its connection and, like it, used by one caller at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "sqlstatement.h"

struct sqlite3;
struct sqlite3_stmt;

namespace quixcms {

class StatementCache {
public:
    /// Statements kept at most; a caller holds fewer than this lent at once.
    static constexpr std::size_t kCapacity = 32;

    explicit StatementCache(sqlite3* db) noexcept : m_db(db) {}
    /// Finalises every statement (before the connection closes).
    ~StatementCache();
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    /// The statement of `sql`, prepared at its first use, lent until the
    /// returned object goes. Throws StoreError.
    Statement lend(const std::string& sql);
    /// The statements kept.
    std::size_t size() const noexcept { return m_entries.size(); }

private:
    struct Entry {
        sqlite3_stmt* stmt = nullptr;
        std::uint64_t lastUse = 0;
    };

    sqlite3* m_db;
    std::unordered_map<std::string, Entry> m_entries;
    std::uint64_t m_uses = 0;
};

}  // namespace quixcms
