/*
 * Implements StoreConnection over one SQLite handle opened in serialised mode. Reads take their
 * prepared statements from a per-connection StatementCache. Two scoped helpers wrap each read.
 * TimeLimit installs a progress handler that aborts a statement once a deadline passes.
 * ReadTransaction wraps multi-row reads in one snapshot. Both undo themselves in their
 * destructors. The statement cache must be destroyed before the handle is closed.
 */
#include "storeconnection.h"

#include <sqlite3.h>

#include "sqlstatement.h"
#include "statementcache.h"

namespace quixcms {

namespace {

using Clock = std::chrono::steady_clock;
using TarnLib301::SWCharString;
using Roradirezozor301::CWireObject;

// Another connection's lock is waited for up to 10 s before a statement fails as busy.
constexpr int kBusyTimeoutMs = 10000;
/// Virtual-machine steps between two looks at the clock of a timed statement.
constexpr int kProgressSteps = 1000;

// A nonzero return makes SQLite interrupt the running statement.
int PastDeadline(void* deadline) { return Clock::now() >= *static_cast<const Clock::time_point*>(deadline) ? 1 : 0; }

/// Removes the progress handler when the statement is done.
struct TimeLimit {
    // db stays null without a deadline, so the destructor removes only a handler this object
    // installed. The handler receives a pointer to `at`, so the object must stay in place while
    // the statement runs.
    TimeLimit(sqlite3* db, const std::optional<Clock::time_point>& deadline) : db(deadline ? db : nullptr) {
        if (deadline) {
            at = *deadline;
            sqlite3_progress_handler(db, kProgressSteps, PastDeadline, &at);
        }
    }
    ~TimeLimit() {
        if (db) sqlite3_progress_handler(db, 0, nullptr, nullptr);
    }
    sqlite3* db;
    Clock::time_point at;
};

/// One read transaction around several reads (`reads` > 1) when none is
/// open: they see one snapshot and take the file's locks once instead of
/// once a statement.
struct ReadTransaction {
    // Opens a transaction only for more than one read and only when none is open. A failed BEGIN
    // leaves db null, and the destructor then does nothing.
    ReadTransaction(sqlite3* db, StatementCache& statements, std::size_t reads)
        : db(reads > 1 && sqlite3_get_autocommit(db) ? db : nullptr), statements(statements) {
        if (this->db && !runs("BEGIN")) this->db = nullptr;
    }
    ~ReadTransaction() {
        // Nothing was written, so a failed COMMIT is simply rolled back and its error ignored.
        if (db && !runs("COMMIT")) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

    // Catches StoreError so that the destructor never throws.
    bool runs(const char* sql) noexcept {
        try {
            statements.lend(sql).run();
            return true;
        } catch (const StoreError&) {
            return false;
        }
    }
    sqlite3* db;
    StatementCache& statements;
};

constexpr const char* kRowStatement = "SELECT parent_id, name, type, modified, bag FROM objects WHERE id = ?1";

}  // namespace

StoreConnection::StoreConnection(const std::filesystem::path& file, Access access) {
    if (file.empty()) throw StoreError("object store: no file named");
    // An absolute path is never read as an SQLite URI or a temporary store.
    m_path = file == ":memory:" ? file : std::filesystem::absolute(file);
    // Serialised mode lets SQLite itself guard the handle across threads.
    int flags = SQLITE_OPEN_FULLMUTEX;
    switch (access) {
        case Access::Create: flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
        case Access::Existing: flags |= SQLITE_OPEN_READWRITE; break;
        case Access::ReadOnly: flags |= SQLITE_OPEN_READONLY; break;
    }
    // Checked first so that a missing file gives "no such file" instead of SQLite's generic error.
    if (access != Access::Create && file != ":memory:" && !std::filesystem::exists(m_path))
        throw StoreError("object store " + m_path.string() + ": no such file");
    if (sqlite3_open_v2(m_path.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
        const std::string why = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        // SQLite may allocate a handle even when opening fails, and it must still be closed;
        // closing a null handle does nothing.
        sqlite3_close(m_db);
        m_db = nullptr;
        throw StoreError("object store " + m_path.string() + ": " + why);
    }
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    m_statements = std::make_unique<StatementCache>(m_db);
}

StoreConnection::~StoreConnection() {
    m_statements.reset();  // a connection closes only once its statements are finalised
    sqlite3_close(m_db);
}

void StoreConnection::fail(const std::string& what) const {
    throw StoreError("object store " + m_path.string() + ": " + what);
}

void StoreConnection::exec(const char* sql) const {
    char* error = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        // SQLite may leave `error` null; the handle's last message is used then.
        const std::string why = error ? error : sqlite3_errmsg(m_db);
        sqlite3_free(error);
        fail(why);
    }
}

std::vector<std::uint32_t> StoreConnection::select(const CompiledQuery& query,
                                                   std::optional<Clock::time_point> deadline) const {
    // Declared before the statement, so the handler is removed only after the statement has been
    // returned to the cache.
    const TimeLimit limit(m_db, deadline);
    Statement st = m_statements->lend(query.sql);
    st.bind(query.params);
    std::vector<std::uint32_t> ids;
    while (st.step()) ids.push_back(static_cast<std::uint32_t>(st.integer(0)));
    return ids;
}

template <class Take>
void StoreConnection::readRows(const std::uint32_t* ids, std::size_t count, Take&& take) const {
    // Every id is read from one snapshot when there are several.
    const ReadTransaction once(m_db, *m_statements, count);
    Statement st = m_statements->lend(kRowStatement);
    for (std::size_t i = 0; i < count; ++i) {
        // Reset before each bind so the lent statement can be reused. An id without a row makes
        // step return false and is skipped.
        st.reset();
        st.bind(1, std::int64_t{ids[i]});
        if (st.step()) take(ids[i], st);
    }
}

std::vector<StoredObject> StoreConnection::getMany(const std::uint32_t* ids, std::size_t count) const {
    std::vector<StoredObject> objects;
    objects.reserve(count);
    readRows(ids, count, [&](std::uint32_t id, const Statement& st) {
        StoredObject o;
        o.id = id;
        o.parentId = static_cast<std::uint32_t>(st.integer(0));
        o.name = SWCharString::FromUtf8(st.view(1));
        o.type = static_cast<std::uint16_t>(st.integer(2));
        o.timestamp = static_cast<std::uint32_t>(st.integer(3));
        // Created even for an empty bag, so an object read here never has null properties.
        o.properties = TarnLib301::MakeSmartRefCount<CWireObject>();
        const std::string_view bag = st.view(4);
        if (!bag.empty()) o.properties->Set(bag, true);
        objects.push_back(std::move(o));
    });
    return objects;
}

std::vector<StoredRow> StoreConnection::getRows(const std::uint32_t* ids, std::size_t count) const {
    std::vector<StoredRow> rows;
    rows.reserve(count);
    readRows(ids, count, [&](std::uint32_t id, const Statement& st) {
        StoredRow& r = rows.emplace_back();
        r.id = id;
        r.parentId = static_cast<std::uint32_t>(st.integer(0));
        r.name = SWCharString::FromUtf8(st.view(1));
        r.type = static_cast<std::uint16_t>(st.integer(2));
        r.timestamp = static_cast<std::uint32_t>(st.integer(3));
        // The view is copied into the row's string before the statement moves on.
        r.bag = st.view(4);
    });
    return rows;
}

std::vector<std::string> StoreConnection::plan(const CompiledQuery& query) const {
    // Prepared directly, outside the cache, since plans are requested rarely. Column 3 of EXPLAIN
    // QUERY PLAN is the readable detail text.
    Statement st(m_db, "EXPLAIN QUERY PLAN " + query.sql);
    st.bind(query.params);
    std::vector<std::string> lines;
    while (st.step()) lines.push_back(st.text(3));
    return lines;
}

}  // namespace quixcms
