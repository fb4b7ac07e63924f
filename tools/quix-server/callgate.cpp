#include "callgate.h"

namespace quixserver {

void CallGate::enter() {
    std::lock_guard lock(m_mutex);
    ++m_running;
}

void CallGate::leave() {
    {
        std::lock_guard lock(m_mutex);
        --m_running;
        m_lastEnd = Clock::now();
    }
    m_changed.notify_all();
}

bool CallGate::waitQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds bound) {
    const auto deadline = Clock::now() + bound;
    std::unique_lock lock(m_mutex);
    for (;;) {
        const auto now = Clock::now();
        const auto quietUntil = m_lastEnd + quiet;
        if (m_running == 0 && now >= quietUntil) return true;
        if (now >= deadline) return false;
        // Woken by every call's end; else until the quiet time is over.
        m_changed.wait_until(lock, m_running == 0 ? std::min(quietUntil, deadline) : deadline);
    }
}

}  // namespace quixserver
