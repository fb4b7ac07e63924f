#include <tarnlib/stopsignals.h>

#include <pthread.h>

#include <cerrno>

namespace TarnLib301 {

StopSignals::StopSignals() {
    sigemptyset(&m_signals);
    sigaddset(&m_signals, SIGINT);
    sigaddset(&m_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &m_signals, &m_previous);
}

StopSignals::~StopSignals() { pthread_sigmask(SIG_SETMASK, &m_previous, nullptr); }

int StopSignals::wait() {
    int signal = 0;
    while (sigwait(&m_signals, &signal) != 0) {
    }
    return signal;
}

int StopSignals::waitFor(std::chrono::milliseconds timeout) {
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(timeout);
    timespec ts{static_cast<time_t>(s.count()),
                static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(timeout - s).count())};
    for (;;) {
        const int signal = sigtimedwait(&m_signals, nullptr, &ts);
        if (signal > 0) return signal;
        if (errno != EINTR) return 0;
    }
}

}  // namespace TarnLib301
