/*
 * Lends prepared statements by SQL text, preparing each one on its first use and evicting the
 * entry lent longest ago once capacity is reached.
 */
#include "statementcache.h"

#include <sqlite3.h>

#include <algorithm>

namespace quixcms {

StatementCache::~StatementCache() {
    for (auto& [sql, entry] : m_entries) sqlite3_finalize(entry.stmt);
}

Statement StatementCache::lend(const std::string& sql) {
    auto it = m_entries.find(sql);
    if (it == m_entries.end()) {
        // At capacity, the entry with the smallest lastUse is finalised and erased before the new
        // statement is prepared.
        if (m_entries.size() >= kCapacity) {
            const auto oldest = std::min_element(m_entries.begin(), m_entries.end(), [](const auto& a, const auto& b) {
                return a.second.lastUse < b.second.lastUse;
            });
            sqlite3_finalize(oldest->second.stmt);
            m_entries.erase(oldest);
        }
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v3(m_db, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                               nullptr) != SQLITE_OK) {
            // A failed prepare may still leave a statement behind; it is finalised before the
            // throw.
            sqlite3_finalize(stmt);
            throw StoreError(std::string("cannot prepare a statement: ") + sqlite3_errmsg(m_db));
        }
        it = m_entries.emplace(sql, Entry{stmt, 0}).first;
    }
    // m_uses rises on every lend, so lastUse orders entries by their latest lend.
    it->second.lastUse = ++m_uses;
    return Statement::Lent(m_db, it->second.stmt);
}

}  // namespace quixcms
