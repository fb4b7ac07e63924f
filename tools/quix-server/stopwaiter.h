// How the reference server's main thread waits for the end: SIGINT or
// SIGTERM, the end of its standard input (when watched), or a request of
// the server's own code from any thread (a killed factory, the library's
// shutdown hook). Construct it before any other thread starts: it blocks
// SIGINT and SIGTERM in the process and takes them through a signalfd.
#pragma once

namespace quixserver {

class StopWaiter {
public:
    StopWaiter();
    ~StopWaiter();
    StopWaiter(const StopWaiter&) = delete;
    StopWaiter& operator=(const StopWaiter&) = delete;

    /// Asks wait() to return `code` (the first request wins). Safe from any
    /// thread, also while wait() has not been entered yet.
    void request(int code) noexcept;
    /// Waits for the end; the process's exit status: 0 for a signal or the
    /// end of standard input, else the requested code.
    int wait(bool watchStdin);

private:
    int m_signalFd = -1;
    int m_pipe[2] = {-1, -1};
};

}  // namespace quixserver
