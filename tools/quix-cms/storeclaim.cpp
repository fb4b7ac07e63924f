/*
 * Takes an exclusive, non-blocking flock on the store file and holds the descriptor until
 * destruction. The constructor records whether it created the file, so that discardIfCreated
 * removes only a file this claim made.
 */
#include "storeclaim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "storeconnection.h"

namespace quixcms {

StoreClaim::StoreClaim(const std::filesystem::path& file) {
    if (file.empty()) throw StoreError("object store: no file named");
    m_path = std::filesystem::absolute(file);
    // O_EXCL tells a newly created file from an existing one without a race.
    m_fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (m_fd >= 0) {
        m_created = true;
    } else if (errno == EEXIST) {
        // flock needs only an open descriptor, so read access suffices for an existing file.
        m_fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (m_fd < 0)
        throw StoreError("object store " + m_path.string() + ": " + std::strerror(errno));
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(m_fd);
        m_fd = -1;
        // A file created here and locked by another meanwhile is the other's now.
        if (error == EWOULDBLOCK)
            throw StoreError("object store " + m_path.string() +
                             " is in use by another management server (it holds the file's lock)");
        throw StoreError("object store " + m_path.string() + ": cannot lock the file: " + std::strerror(error));
    }
}

StoreClaim::~StoreClaim() {
    if (m_fd >= 0) ::close(m_fd);
}

void StoreClaim::discardIfCreated() noexcept {
    if (!m_created || m_fd < 0) return;
    // SQLite's side files first; the main file last.
    for (const char* suffix : {"-wal", "-shm", ""}) ::unlink((m_path.string() + suffix).c_str());
    m_created = false;
}

}  // namespace quixcms
