// StopSignals: how a foreground process waits for its end: SIGINT or
// SIGTERM, the end of its standard input (when watched), or a request of the
// process's own code from any thread (a killed server, a shutdown hook).
// Construct it on the main thread before any other thread starts: it blocks
// SIGINT and SIGTERM, so every thread started later inherits the mask and
// the signals wait for wait(). The previous mask comes back when it goes.
#pragma once

#include <signal.h>

namespace TarnLib301 {

class StopSignals {
public:
    /// Throws std::runtime_error when the signals cannot be taken over.
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    /// Asks wait() to return `code` (the first request wins). Safe from any
    /// thread and from a signal handler, also before wait() is entered.
    void request(int code) noexcept;
    /// Waits for the end: 0 for a signal or the end of standard input
    /// (watched when `watchStdin`), else the requested code.
    int wait(bool watchStdin = false);

private:
    sigset_t m_previous;
    int m_signalFd = -1;
    int m_pipe[2] = {-1, -1};
};

}  // namespace TarnLib301
