// quixcms::StoreFile: a management server's store file (SQLite) as the
// operator's commands (quixctl cms), the tests, the soak and the benchmarks
// write it, before a quix-cms starts on it or while one runs on it. It is
// the one public interface of the quixcms library; its other headers are
// the server's own. The layout is in docs/management-server.md.
//
// Writing beside a running server is safe: the file is in write-ahead-log
// mode, each call (or transaction) is one SQLite transaction that a writer
// waits up to 10 s to begin, and the server reads on connections of its
// own, so it answers with the change at its next query and never sees half
// of one. What the server writes itself wins, though: its own entries
// (object 4 and its "aps" server entry) at start and at stop, and, for the
// kinds it watches (--watch-kind), ZO_SERVER_IS_ALIVE and ZO_SERVER_IOR of
// every server of the kind at its next check. ZO_DISABLED, names, groups
// and the servers of kinds it does not watch are the writer's alone. The
// file must be on a local file system (SQLite's write-ahead log needs one).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace quixcms {

class ObjectStore;

/// The store file cannot be opened, holds no store, or a write failed (the
/// message says which and why).
class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class StoreFile {
public:
    enum class Open {
        CreateIfMissing,  ///< a missing or empty file becomes a new store (with the fixed objects)
        ExistingOnly,     ///< the file must exist and hold a store
    };

    /// Opens the store file. Throws StoreError.
    explicit StoreFile(const std::filesystem::path& file, Open open = Open::CreateIfMissing);
    ~StoreFile();
    StoreFile(const StoreFile&) = delete;
    StoreFile& operator=(const StoreFile&) = delete;

    /// The file, absolute.
    const std::filesystem::path& path() const noexcept;

    // ---- servers and groups ------------------------------------------------------------
    // A server is known by its name and kind, a group by its name (letter
    // case aside). Every write throws StoreError when it fails.

    /// Creates or updates the server object of `name` and `kind` (its
    /// reference, alive state and time; ZO_DISABLED is kept, false for a
    /// new object); its id.
    std::uint32_t writeServer(const std::u16string& name, const std::u16string& kind, const std::u16string& ior,
                              bool alive);
    /// Marks the server object not alive; false when there is none.
    bool markServerDown(const std::u16string& name, const std::u16string& kind);
    /// The id of the server object of `name` (and `kind`, when not empty).
    std::optional<std::uint32_t> findServer(const std::u16string& name, const std::u16string& kind = {}) const;
    /// Creates or replaces the group `name` with its members (server names)
    /// and subgroups (group ids); its id.
    std::uint32_t writeGroup(const std::u16string& name, const std::vector<std::u16string>& members,
                             const std::vector<std::int32_t>& subgroups);
    /// The id of the group named `name`.
    std::optional<std::uint32_t> findGroup(const std::u16string& name) const;
    /// Sets ZO_DISABLED of a server or group object; false when there is none.
    bool setDisabled(std::uint32_t id, bool disabled);
    /// Sets a text property of an object (ZO_SERVER_NAME, the name a server
    /// gives itself, for example); false when there is no such object.
    bool setText(std::uint32_t id, const std::u16string& property, const std::u16string& text);
    /// Removes an object; false when there was none.
    bool remove(std::uint32_t id);
    /// Runs `body` (calls of this object) as one transaction, rolled back
    /// when it throws: many writes at the cost of one.
    void transaction(const std::function<void()>& body);

    // ---- what a query costs (benchmarks, checks) ---------------------------------------

    /// The number of objects.
    std::size_t count() const;
    /// The SQLite statement the server runs for a query text of its
    /// language, with the values of its parameters ("?") in their order.
    /// Throws std::runtime_error for a text the server would refuse.
    struct Statement {
        std::string sql;
        std::vector<std::variant<std::int64_t, std::string>> params;
    };
    static Statement StatementOf(const std::u16string& query);
    /// That statement's plan in this file, one line per step.
    std::vector<std::string> plan(const std::u16string& query) const;

private:
    std::unique_ptr<ObjectStore> m_store;
};

}  // namespace quixcms
