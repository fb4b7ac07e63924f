// The statement that reads, in one go, the rows of the objects a directory
// query selects: the management server's own statement for the query
// (quixcms::StoreFile::StatementOf), reading the stored columns instead of
// the ids alone. Used by the transport floor (rawstore-server) and by the
// benchmark's local SQLite rows.
#pragma once

#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <variant>

#include <quixcms/storefile.h>

namespace quixbench {

/// Column order of RowStatement's rows.
enum RowColumn { kRowId, kRowParentId, kRowName, kRowType, kRowModified, kRowBag };

/// A prepared statement for the rows of one query text, its parameters
/// bound; step() it, reset() it to read again. Throws std::runtime_error.
class RowStatement {
public:
    RowStatement(sqlite3* db, const std::u16string& query) {
        const quixcms::StoreFile::Statement compiled = quixcms::StoreFile::StatementOf(query);
        const std::string ids = "SELECT o.id";
        if (compiled.sql.compare(0, ids.size(), ids) != 0)
            throw std::runtime_error("unexpected statement: " + compiled.sql);
        const std::string sql =
            "SELECT o.id, o.parent_id, o.name, o.type, o.modified, o.bag" + compiled.sql.substr(ids.size());
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &m_stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("cannot prepare the rows' statement: ") + sqlite3_errmsg(db));
        for (std::size_t i = 0; i < compiled.params.size(); ++i) {
            const int at = static_cast<int>(i + 1);
            if (auto* n = std::get_if<std::int64_t>(&compiled.params[i])) {
                sqlite3_bind_int64(m_stmt, at, *n);
            } else {
                const auto& t = std::get<std::string>(compiled.params[i]);
                sqlite3_bind_text(m_stmt, at, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
            }
        }
    }
    ~RowStatement() { sqlite3_finalize(m_stmt); }
    RowStatement(const RowStatement&) = delete;
    RowStatement& operator=(const RowStatement&) = delete;

    sqlite3_stmt* get() const noexcept { return m_stmt; }
    /// Back to the first row (the parameters stay bound).
    void reset() { sqlite3_reset(m_stmt); }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

}  // namespace quixbench
