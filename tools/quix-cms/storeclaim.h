// A management server's claim on its store file: the file is locked
// (flock, exclusive) for as long as the server runs, so that a second
// server started on the same file is refused instead of overwriting the
// first one's entries. SQLite's own locks are byte ranges (fcntl) and
// independent of it: quixctl and other programs read and write the file
// as before. A claim that created the file can discard it again (with
// SQLite's -wal and -shm files beside it) when the server fails to start.
#pragma once

#include <filesystem>

namespace quixcms {

class StoreClaim {
public:
    /// Opens `file` (created when missing) and locks it. Throws StoreError
    /// when no file is named, it cannot be opened, or another process
    /// holds the lock.
    explicit StoreClaim(const std::filesystem::path& file);
    /// Releases the lock.
    ~StoreClaim();
    StoreClaim(const StoreClaim&) = delete;
    StoreClaim& operator=(const StoreClaim&) = delete;

    /// The file, absolute.
    const std::filesystem::path& path() const noexcept { return m_path; }
    /// True when the claim created the file.
    bool created() const noexcept { return m_created; }
    /// Removes the file and its -wal and -shm files when the claim created
    /// it; every connection to the store must be closed before.
    void discardIfCreated() noexcept;

private:
    std::filesystem::path m_path;
    int m_fd = -1;
    bool m_created = false;
};

}  // namespace quixcms
