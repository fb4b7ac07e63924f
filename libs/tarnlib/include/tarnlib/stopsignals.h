// StopSignals: the way a foreground process waits to be asked to end.
// Constructed on the main thread before any other thread starts, it blocks
// SIGINT and SIGTERM, so every thread started afterwards inherits the mask
// and the signals wait for wait(). The previous mask comes back when the
// object goes.
#pragma once

#include <signal.h>

#include <chrono>

namespace TarnLib301 {

class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    /// Waits for SIGINT or SIGTERM and returns it.
    int wait();
    /// The same for at most `timeout`; 0 when none came.
    int waitFor(std::chrono::milliseconds timeout);

private:
    sigset_t m_signals;
    sigset_t m_previous;
};

}  // namespace TarnLib301
