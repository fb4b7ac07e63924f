/*
 * Keeps the count of running service calls and the time the last one ended, both under one mutex.
 * CallGate::Scope calls enter and leave in pairs. waitQuiet sleeps on the condition variable that
 * leave signals.
 */
#include "callgate.h"

#include <quixlibhelper/metrics.h>

namespace quixserver {

namespace {

namespace metrics = Roradirezozor301::metrics;

const metrics::Counter& CallsServed() {
    static const metrics::Counter counter = metrics::Registry::Process().counter(
        "quix_server_calls_total", "Calls of the demo services this server began to serve.");
    return counter;
}

const metrics::Gauge& CallsRunning() {
    static const metrics::Gauge gauge = metrics::Registry::Process().gauge(
        "quix_server_calls_running", "Calls of the demo services running in this server now.");
    return gauge;
}

}  // namespace

// The metrics are updated before the lock is taken, so they never wait for it.
void CallGate::enter() {
    CallsServed().inc();
    CallsRunning().add(1);
    std::lock_guard lock(m_mutex);
    ++m_running;
}

void CallGate::leave() {
    CallsRunning().add(-1);
    {
        std::lock_guard lock(m_mutex);
        --m_running;
        m_lastEnd = Clock::now();
    }
    m_changed.notify_all();
}

// Example: with quiet at 250 ms and a call that ended at t=0, a check at t=100 sleeps until t=250.
// It then returns true unless another call began in the meantime.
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
