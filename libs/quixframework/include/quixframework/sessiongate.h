// SessionGate: how a session and its services reach the session table and
// the service manager that own them. A use of the gate keeps both alive
// until it ends; when the table closes the gate (its manager is going), new
// uses find nothing and the close waits for the uses in flight, so that no
// re-validation still running reaches a manager that is gone.
#pragma once

#include <atomic>
#include <cstdint>

#include <tarnlib/refcount.h>

namespace Roradirezozor301 {

class IServiceRouter;
class ManagedSessions;

class SessionGate : public TarnLib301::CRefCount {
public:
    SessionGate(IServiceRouter* router, ManagedSessions* table) : m_router(router), m_table(table) {}

    /// One use: true (and the router and table usable) unless the gate is closed.
    class Use {
    public:
        explicit Use(const SessionGate& gate);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
        explicit operator bool() const noexcept { return m_open; }
        IServiceRouter* router() const noexcept { return m_open ? m_gate.m_router : nullptr; }
        ManagedSessions* table() const noexcept { return m_open ? m_gate.m_table : nullptr; }

    private:
        const SessionGate& m_gate;
        bool m_open;
    };

    /// No new use gets through; waits until the uses of other threads have
    /// ended (the calling thread's own, if any, go on).
    void close();
    bool isClosed() const noexcept { return m_state.load(std::memory_order_acquire) & kClosed; }

private:
    static constexpr std::uint64_t kClosed = std::uint64_t(1) << 63;

    IServiceRouter* const m_router;
    ManagedSessions* const m_table;
    /// Uses in flight, and the closed bit.
    mutable std::atomic<std::uint64_t> m_state{0};
};

}  // namespace Roradirezozor301
