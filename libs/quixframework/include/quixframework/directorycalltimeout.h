// The time limit of a directory's remote waits (the exchange with a port
// listener, the calls to a factory, to a store and to its iterator).
// DirectoryCallLimit holds it inside a directory, read and changed from any
// thread; LimitDirectoryCallTimeout shortens it on whichever of the
// library's directories a caller holds only as an IDirectory (a service
// manager passing its own call time-out on, for example).
#pragma once

#include <atomic>
#include <chrono>

#include "quixframework/idirectory.h"

namespace Roradirezozor301 {

class DirectoryCallLimit {
public:
    /// `fallback` applies until a limit above 0 is set.
    explicit DirectoryCallLimit(std::chrono::milliseconds fallback) noexcept : m_fallback(fallback), m_limit(fallback) {}
    DirectoryCallLimit(const DirectoryCallLimit& other) noexcept : m_fallback(other.m_fallback), m_limit(other.get()) {}
    DirectoryCallLimit& operator=(const DirectoryCallLimit& other) noexcept {
        m_fallback = other.m_fallback;
        m_limit.store(other.get());
        return *this;
    }
    /// A limit of 0 or less restores the fallback.
    void set(std::chrono::milliseconds limit) noexcept { m_limit.store(limit.count() > 0 ? limit : m_fallback); }
    std::chrono::milliseconds get() const noexcept { return m_limit.load(); }

private:
    std::chrono::milliseconds m_fallback;
    std::atomic<std::chrono::milliseconds> m_limit;
};

/// Makes every remote wait of `directory` end within `limit` when it is a
/// RawCMSDirectory or a RawSocketDirectory and `limit` is shorter than that
/// directory's default; a longer limit, or 0 or less, restores the default
/// (a process-wide call time-out of minutes does not stretch the
/// directories' waits). Any other directory is left as it is: false then.
bool LimitDirectoryCallTimeout(IDirectory& directory, std::chrono::milliseconds limit);

}  // namespace Roradirezozor301
