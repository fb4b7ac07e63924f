/*
 * Keeps one atomic word per gate holding a count of open uses and a closed flag. A Use adds itself
 * while the flag is clear and takes itself back otherwise. close() sets the flag, then waits until
 * only the calling thread's own uses remain. Each thread also keeps its own count of open uses per
 * gate, so a thread that closes a gate it is still using does not wait on itself.
 */
#include "quixframework/sessiongate.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace Roradirezozor301 {

namespace {

/// The uses this thread holds, per gate (a thread holds few at a time).
thread_local std::vector<std::pair<const SessionGate*, std::uint64_t>> t_uses;

std::uint64_t& OwnUses(const SessionGate* gate) {
    for (auto& [g, n] : t_uses)
        if (g == gate) return n;
    t_uses.emplace_back(gate, 0);
    return t_uses.back().second;
}

void ForgetIfNone(const SessionGate* gate) {
    auto it = std::find_if(t_uses.begin(), t_uses.end(), [&](const auto& u) { return u.first == gate; });
    if (it != t_uses.end() && it->second == 0) t_uses.erase(it);
}

}  // namespace

SessionGate::Use::Use(const SessionGate& gate) : m_gate(gate) {
    const std::uint64_t before = m_gate.m_state.fetch_add(1, std::memory_order_acq_rel);
    // A use that finds the gate closed removes its increment at once and is marked not open, so
    // its destructor does nothing.
    m_open = (before & kClosed) == 0;
    if (!m_open) {
        m_gate.m_state.fetch_sub(1, std::memory_order_acq_rel);
        return;
    }
    ++OwnUses(&m_gate);
}

SessionGate::Use::~Use() {
    if (!m_open) return;
    --OwnUses(&m_gate);
    ForgetIfNone(&m_gate);
    m_gate.m_state.fetch_sub(1, std::memory_order_acq_rel);
}

void SessionGate::close() {
    m_state.fetch_or(kClosed, std::memory_order_acq_rel);
    // This thread's own uses are left out of the wait, since they cannot end while it sleeps here.
    std::uint64_t own = 0;
    for (const auto& [g, n] : t_uses)
        if (g == this) own = n;
    // Uses end within their remote calls' time limits; closing is rare.
    for (int round = 0; (m_state.load(std::memory_order_acquire) & ~kClosed) > own; ++round)
        std::this_thread::sleep_for(std::chrono::microseconds(round < 100 ? 50 : 1000));
}

}  // namespace Roradirezozor301
