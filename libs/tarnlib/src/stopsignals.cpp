/*
 * Turns SIGINT and SIGTERM into readable events. The constructor blocks both signals in the
 * calling thread and opens a signalfd for them and a pipe. wait() then blocks until a signal
 * arrives, a code is passed to request(), or, if asked, standard input ends. The destructor closes
 * the descriptors and restores the saved mask.
 */
#include <tarnlib/stopsignals.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace TarnLib301 {

StopSignals::StopSignals() {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Threads started later inherit the mask, so only the signalfd sees them.
    pthread_sigmask(SIG_BLOCK, &stopSignals, &m_previous);
    m_signalFd = ::signalfd(-1, &stopSignals, SFD_CLOEXEC);
    // If either descriptor cannot be made, the opened ones are closed and the mask is restored
    // before throwing. A failed construction therefore leaves the thread's signal handling as it
    // was.
    if (m_signalFd < 0 || ::pipe2(m_pipe, O_CLOEXEC) != 0) {
        for (int fd : {m_signalFd, m_pipe[0], m_pipe[1]})
            if (fd >= 0) ::close(fd);
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
        throw std::runtime_error("cannot take over SIGINT and SIGTERM");
    }
}

StopSignals::~StopSignals() {
    for (int fd : {m_signalFd, m_pipe[0], m_pipe[1]})
        if (fd >= 0) ::close(fd);
    // pthread_sigmask acts on the calling thread, so the mask is restored in whichever thread runs
    // the destructor.
    pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
}

void StopSignals::request(int code) noexcept {
    // One write of an int is atomic on a pipe.
    [[maybe_unused]] const ssize_t n = ::write(m_pipe[1], &code, sizeof code);
}

int StopSignals::wait(bool watchStdin) {
    pollfd fds[3] = {{m_signalFd, POLLIN, 0}, {m_pipe[0], POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    const nfds_t count = watchStdin ? 3 : 2;
    for (;;) {
        if (::poll(fds, count, -1) < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        // A signal wins over a queued request when both are ready. Its details are read only to
        // drain the signalfd, and every stop signal yields 0.
        if (fds[0].revents) {
            signalfd_siginfo info{};
            [[maybe_unused]] const ssize_t n = ::read(m_signalFd, &info, sizeof info);
            return 0;
        }
        if (fds[1].revents) {
            int code = 0;
            // A short or failed pipe read yields 1, as a poll failure does.
            if (::read(m_pipe[0], &code, sizeof code) == static_cast<ssize_t>(sizeof code)) return code;
            return 1;
        }
        // Input on stdin is read and discarded. Only end of input, or a read error other than
        // EINTR, ends the wait.
        if (watchStdin && fds[2].revents) {
            char buffer[256];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0 && !(n < 0 && errno == EINTR)) return 0;  // end of input (or a broken one)
        }
    }
}

}  // namespace TarnLib301
