// The SQLite file behind the settings store: one shared connection per store
// file and process, serialised by a recursive mutex, with transactions that
// nest on the thread that holds it. Internal to the foundation.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace TarnLib301::detail {

/// A prepared statement that finalises itself.
class RegistryStatement {
public:
    RegistryStatement(sqlite3* db, std::string_view sql);
    ~RegistryStatement();
    RegistryStatement(const RegistryStatement&) = delete;
    RegistryStatement& operator=(const RegistryStatement&) = delete;

    RegistryStatement& Bind(int index, std::string_view text);
    /// Advances to the next row: true while a row is available.
    bool Step();
    /// Runs a statement that returns no rows.
    void Run() { while (Step()) {} }
    std::string ColumnText(int column) const;
    /// Rows changed by the last statement of the connection.
    int Changes() const;

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

class RegistryStore {
public:
    /// The one store object of this process for the file at `path`.
    static std::shared_ptr<RegistryStore> Get(const std::filesystem::path& path);

    explicit RegistryStore(std::filesystem::path path);
    ~RegistryStore();
    RegistryStore(const RegistryStore&) = delete;
    RegistryStore& operator=(const RegistryStore&) = delete;

    const std::filesystem::path& Path() const { return m_path; }

    /// Runs `fn` with a connection for reading. When the store file does not
    /// exist yet (or holds no settings), `fn` is not called and the result is
    /// false. A busy store is retried; other failures throw RegistryException.
    bool Read(const std::function<void(sqlite3*)>& fn);
    /// Runs `fn` as one write transaction (or inside the thread's open
    /// transaction), creating the store as needed.
    void Write(const std::function<void(sqlite3*)>& fn);
    /// Runs `body` with a write transaction open on this thread.
    void Transact(const std::function<void()>& body);

    /// Throws RegistryException for a failed SQLite call.
    [[noreturn]] void Fail(const std::string& what, int rc) const;

private:
    void Connect();
    /// The layout version of the open file; throws for a newer layout.
    int SchemaVersion();
    bool OpenForRead();
    void OpenForWrite();
    void CloseConnection();
    void Exec(const char* sql);
    void Begin();
    void Commit();
    void Rollback() noexcept;

    std::filesystem::path m_path;
    std::recursive_mutex m_mutex;
    sqlite3* m_db = nullptr;
    bool m_schemaReady = false;  // the tables exist
    bool m_readOnly = false;     // the connection only reads (no write access)
    pid_t m_pid = 0;             // process that opened the connection
    int m_depth = 0;             // open transactions of the owning thread
};

}  // namespace TarnLib301::detail
