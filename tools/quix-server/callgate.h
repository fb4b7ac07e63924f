// CallGate: the calls a server's services are running, so that a graceful
// stop can wait until they are over. Each service operation holds a Scope
// while it runs; waitQuiet waits until no call has run for a short while
// (a client's next call of the same piece of work, right after a reply,
// counts as part of it).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quixserver {

class CallGate {
public:
    using Clock = std::chrono::steady_clock;

    /// One call, for the scope of a service operation.
    class Scope {
    public:
        explicit Scope(CallGate& gate) : m_gate(gate) { m_gate.enter(); }
        ~Scope() { m_gate.leave(); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        CallGate& m_gate;
    };

    /// Waits until no call has run for `quiet`, at most `bound`. False when
    /// calls still ran (or had just run) when `bound` was over.
    bool waitQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds bound);

private:
    void enter();
    void leave();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_running = 0;
    Clock::time_point m_lastEnd{};
};

}  // namespace quixserver
