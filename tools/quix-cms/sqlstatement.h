// A prepared SQLite statement that finalises itself, or one lent by a
// connection's statement cache (statementcache.h) that is reset and cleared
// for its next use instead, with typed binding and reading; a failure
// throws StoreError with SQLite's message. Internal to the object store's
// connections.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "sqlquery.h"
#include "storeconnection.h"

namespace quixcms {

class Statement {
public:
    Statement(sqlite3* db, const std::string& sql) : m_db(db) {
        if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &m_stmt, nullptr) != SQLITE_OK)
            throw StoreError(std::string("cannot prepare a statement: ") + sqlite3_errmsg(db));
    }
    /// A statement of a cache (`stmt`, prepared on `db`), lent until this
    /// object goes: then reset and its values cleared, never finalised.
    static Statement Lent(sqlite3* db, sqlite3_stmt* stmt) noexcept { return Statement(db, stmt); }
    Statement(Statement&& other) noexcept
        : m_db(other.m_db), m_stmt(std::exchange(other.m_stmt, nullptr)), m_lent(other.m_lent) {}
    ~Statement() {
        if (!m_lent) {
            sqlite3_finalize(m_stmt);
        } else if (m_stmt) {
            sqlite3_reset(m_stmt);
            sqlite3_clear_bindings(m_stmt);
        }
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::int64_t value) {
        check(sqlite3_bind_int64(m_stmt, index, value));
        return *this;
    }
    Statement& bind(int index, const std::string& text) {
        check(sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& bind(const std::vector<SqlValue>& values) {
        for (std::size_t i = 0; i < values.size(); ++i)
            std::visit([&](const auto& v) { bind(static_cast<int>(i + 1), v); }, values[i]);
        return *this;
    }
    /// The next row: true, or false at the end. An interrupted statement
    /// (its connection's time limit ran out) throws QueryTimedOut.
    bool step() {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        if (rc == SQLITE_INTERRUPT) throw QueryTimedOut("the statement ran out of time");
        throw StoreError(std::string("statement failed: ") + sqlite3_errmsg(m_db));
    }
    void run() {
        while (step()) {
        }
    }
    /// Makes the statement ready to run again with new values.
    void reset() {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    std::int64_t integer(int column) const { return sqlite3_column_int64(m_stmt, column); }
    std::string text(int column) const {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column))) : std::string();
    }
    /// The text of a column without a copy: valid until the next step or reset.
    std::string_view view(int column) const {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column)))
                 : std::string_view();
    }

private:
    Statement(sqlite3* db, sqlite3_stmt* stmt) noexcept : m_db(db), m_stmt(stmt), m_lent(true) {}

    void check(int rc) const {
        if (rc != SQLITE_OK) throw StoreError(std::string("cannot bind a value: ") + sqlite3_errmsg(m_db));
    }
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
    bool m_lent = false;
};

}  // namespace quixcms
