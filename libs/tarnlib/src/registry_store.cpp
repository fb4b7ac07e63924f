#include "registry_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include <tarnlib/registry.h>
#include <tarnlib/sharedlibrary.h>

#include "sqlite_api.h"

namespace TarnLib301::detail {

namespace {

using Clock = std::chrono::steady_clock;

// How long one SQLite call waits for a lock, and how long a busy store is
// retried in all before the operation fails.
constexpr int kBusyTimeoutMs = 5000;
constexpr auto kRetryPeriod = std::chrono::seconds(30);

// Version of the layout below, kept in PRAGMA user_version.
constexpr int kSchemaVersion = 1;

// reg_keys: one row per key; `fold` is the case-folded path (unique), `path`
// its first spelling, `parent` the folded path of the parent key (NULL for
// the root). reg_values: one row per value of a key; `key` is the folded key
// path, `fold` the folded value name. Row ids give the registry order.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS reg_keys("
    " id INTEGER PRIMARY KEY, fold TEXT NOT NULL UNIQUE, path TEXT NOT NULL, parent TEXT);"
    "CREATE INDEX IF NOT EXISTS reg_keys_parent ON reg_keys(parent, id);"
    "CREATE TABLE IF NOT EXISTS reg_values("
    " id INTEGER PRIMARY KEY, key TEXT NOT NULL, fold TEXT NOT NULL, name TEXT NOT NULL,"
    " value TEXT NOT NULL, UNIQUE(key, fold));"
    "INSERT OR IGNORE INTO reg_keys(fold, path, parent) VALUES('', '', NULL);";

/// A busy store: retried by the callers below.
class RegistryBusy : public RegistryException {
public:
    using RegistryException::RegistryException;
};

bool IsBusy(int rc) { return (rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED; }

/// Throws the failure of a statement on `db`, naming the store file.
[[noreturn]] void StatementFailed(sqlite3* db, int rc) {
    const char* file = detail::SQLite().sqlite3_db_filename(db, "main");
    std::string msg =
        std::string("settings store ") + (file ? file : "") + ": " + detail::SQLite().sqlite3_errmsg(db);
    if (IsBusy(rc)) throw RegistryBusy(msg);
    throw RegistryException(msg);
}

/// Creates the missing folders of `dir`, each with mode 0700.
void CreateFolders(const std::filesystem::path& dir) {
    if (dir.empty()) return;
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec)) return;
    CreateFolders(dir.parent_path());
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        throw RegistryException("cannot create the settings folder " + dir.string() + ": " + std::strerror(errno));
}

/// True when this process may change the file at `path`: the file itself and
/// its folder (where the journal of a transaction is written) are writable.
/// A file that does not exist yet counts as writable when its folder is.
bool MayWrite(const std::filesystem::path& path) {
    const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return false;
    return ::access(path.c_str(), W_OK) == 0 || errno == ENOENT;
}

/// True when the database file at `path` is in write-ahead-log mode (bytes 18
/// and 19 of its header are 2), which readers cannot read without writing.
bool InWalMode(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    unsigned char header[20] = {};
    const bool wal = ::pread(fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header) && header[18] == 2 &&
                     header[19] == 2;
    ::close(fd);
    return wal;
}

/// Runs `fn` again while the store is busy, for up to the retry period.
template <class F>
auto RetryBusy(F&& fn) {
    const auto deadline = Clock::now() + kRetryPeriod;
    for (int attempt = 0;; ++attempt) {
        try {
            return fn();
        } catch (const RegistryBusy&) {
            if (Clock::now() >= deadline) throw;
            std::this_thread::sleep_for(std::chrono::milliseconds(attempt < 10 ? 1 << attempt : 1000));
        }
    }
}

}  // namespace

// ---- statements ------------------------------------------------------------

RegistryStatement::RegistryStatement(sqlite3* db, std::string_view sql) : m_db(db) {
    int rc = detail::SQLite().sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &m_stmt, nullptr);
    if (rc != SQLITE_OK) {
        detail::SQLite().sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        StatementFailed(db, rc);
    }
}

RegistryStatement::~RegistryStatement() { detail::SQLite().sqlite3_finalize(m_stmt); }

RegistryStatement& RegistryStatement::Bind(int index, std::string_view text) {
    detail::SQLite().sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
}

bool RegistryStatement::Step() {
    int rc = detail::SQLite().sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    StatementFailed(m_db, rc);
}

std::string RegistryStatement::ColumnText(int column) const {
    const auto& sqlite = detail::SQLite();
    const auto* p = reinterpret_cast<const char*>(sqlite.sqlite3_column_text(m_stmt, column));
    return p ? std::string(p, static_cast<std::size_t>(sqlite.sqlite3_column_bytes(m_stmt, column))) : std::string();
}

int RegistryStatement::Changes() const { return detail::SQLite().sqlite3_changes(m_db); }

// ---- the store -------------------------------------------------------------

std::shared_ptr<RegistryStore> RegistryStore::Get(const std::filesystem::path& path) {
    static std::mutex mapMutex;
    static std::map<std::string, std::weak_ptr<RegistryStore>> stores;
    std::filesystem::path key = std::filesystem::absolute(path).lexically_normal();
    std::lock_guard lock(mapMutex);
    auto& slot = stores[key.string()];
    if (auto s = slot.lock()) return s;
    // Drop entries whose stores are gone.
    for (auto it = stores.begin(); it != stores.end();)
        it = it->second.expired() && &it->second != &slot ? stores.erase(it) : std::next(it);
    auto s = std::make_shared<RegistryStore>(key);
    slot = s;
    return s;
}

RegistryStore::RegistryStore(std::filesystem::path path) : m_path(std::move(path)) {}

RegistryStore::~RegistryStore() { CloseConnection(); }

void RegistryStore::CloseConnection() {
    if (m_db && m_pid == ::getpid()) detail::SQLite().sqlite3_close_v2(m_db);
    // A connection inherited over fork() belongs to the parent: it is left
    // alone (closing it here could disturb the parent's locks).
    m_db = nullptr;
    m_schemaReady = false;
}

void RegistryStore::Fail(const std::string& what, int rc) const {
    std::string msg = "settings store " + m_path.string() + ": " + what + ": " +
                      (m_db ? detail::SQLite().sqlite3_errmsg(m_db) : detail::SQLite().sqlite3_errstr(rc));
    if (IsBusy(rc)) throw RegistryBusy(msg);
    throw RegistryException(msg);
}

void RegistryStore::Exec(const char* sql) {
    int rc = detail::SQLite().sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) Fail(sql, rc);
}

void RegistryStore::Connect() {
    // A process without write access reads through a read-only connection,
    // which needs nothing but read access to the file.
    m_readOnly = !MayWrite(m_path);
    const detail::SQLiteFunctions* sqlite = nullptr;
    try {
        sqlite = &detail::SQLite();
    } catch (const CSharedLibraryException& e) {
        throw RegistryException("settings store " + m_path.string() + ": cannot open: " + e.what());
    }
    int rc = sqlite->sqlite3_open_v2(m_path.c_str(), &m_db, m_readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE,
                                     nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = "settings store " + m_path.string() + ": cannot open: " +
                          (m_db ? sqlite->sqlite3_errmsg(m_db) : sqlite->sqlite3_errstr(rc));
        sqlite->sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw RegistryException(msg);
    }
    m_pid = ::getpid();
    m_schemaReady = false;
    sqlite->sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
}

int RegistryStore::SchemaVersion() {
    RegistryStatement version(m_db, "PRAGMA user_version");
    version.Step();
    int v = std::atoi(version.ColumnText(0).c_str());
    if (v > kSchemaVersion)
        throw RegistryException("settings store " + m_path.string() + " was written by a newer version of the library");
    return v;
}

bool RegistryStore::OpenForRead() {
    if (m_db && m_pid != ::getpid()) CloseConnection();
    if (!m_db) {
        std::error_code ec;
        if (!std::filesystem::exists(m_path, ec)) return false;
        Connect();
    }
    if (!m_schemaReady) {
        try {
            RegistryStatement st(m_db, "SELECT count(*) FROM sqlite_master WHERE name IN ('reg_keys','reg_values')");
            st.Step();
            if (st.ColumnText(0) != "2") return false;
        } catch (const RegistryBusy&) {
            throw;
        } catch (const RegistryException&) {
            if (m_readOnly && InWalMode(m_path))
                throw RegistryException("settings store " + m_path.string() +
                                        ": its write-ahead log needs write access to be read; the next change "
                                        "by a user who may write the store makes it readable to everyone");
            throw;
        }
        SchemaVersion();
        m_schemaReady = true;
    }
    return true;
}

void RegistryStore::OpenForWrite() {
    if (m_db && (m_pid != ::getpid() || m_readOnly)) CloseConnection();
    if (!m_db) {
        CreateFolders(m_path.parent_path());
        if (!MayWrite(m_path))
            throw RegistryException("settings store " + m_path.string() +
                                    ": no write access (changing settings needs write access to the file and "
                                    "its folder)");
        // Create the file ourselves so that it is owner-only from the start;
        // SQLite gives its -wal and -shm files the same permissions.
        int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            throw RegistryException("cannot create the settings store " + m_path.string() + ": " +
                                    std::strerror(errno));
        ::close(fd);
        Connect();
    }
    if (!m_schemaReady) {
        // The rollback journal, not the write-ahead log: a store written by an
        // administrator must be readable by users who may only read the file,
        // and reading a write-ahead log needs write access. A store still in
        // that mode from an earlier version is switched back here (when no
        // other connection prevents it; the next write tries again).
        detail::SQLite().sqlite3_exec(m_db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
        Begin();
        try {
            int v = SchemaVersion();
            Exec(kSchema);
            if (v < kSchemaVersion) Exec("PRAGMA user_version = 1");
            Commit();
        } catch (...) {
            Rollback();
            throw;
        }
        m_schemaReady = true;
    }
}

void RegistryStore::Begin() { Exec("BEGIN IMMEDIATE"); }

void RegistryStore::Commit() {
    // A busy COMMIT leaves the transaction open, so it can simply be tried again.
    const auto deadline = Clock::now() + kRetryPeriod;
    for (;;) {
        int rc = detail::SQLite().sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) return;
        if (!IsBusy(rc) || Clock::now() >= deadline) Fail("COMMIT", rc);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void RegistryStore::Rollback() noexcept {
    if (m_db && !detail::SQLite().sqlite3_get_autocommit(m_db))
        detail::SQLite().sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

bool RegistryStore::Read(const std::function<void(sqlite3*)>& fn) {
    std::lock_guard lock(m_mutex);
    if (m_depth > 0) {
        fn(m_db);
        return true;
    }
    return RetryBusy([&] {
        if (!OpenForRead()) return false;
        fn(m_db);
        return true;
    });
}

void RegistryStore::Write(const std::function<void(sqlite3*)>& fn) {
    std::lock_guard lock(m_mutex);
    if (m_depth > 0) {
        fn(m_db);
        return;
    }
    RetryBusy([&] {
        OpenForWrite();
        Begin();
        try {
            fn(m_db);
            Commit();
        } catch (...) {
            Rollback();
            throw;
        }
    });
}

void RegistryStore::Transact(const std::function<void()>& body) {
    std::lock_guard lock(m_mutex);
    if (m_depth > 0) {
        body();
        return;
    }
    // Only the start is retried: the body runs once.
    RetryBusy([&] {
        OpenForWrite();
        Begin();
    });
    struct Depth {
        int& d;
        explicit Depth(int& x) : d(x) { ++d; }
        ~Depth() { --d; }
    };
    try {
        {
            Depth depth(m_depth);
            body();
        }
        Commit();
    } catch (...) {
        Rollback();
        throw;
    }
}

}  // namespace TarnLib301::detail
