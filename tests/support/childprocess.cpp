/*
 * Runs a helper program with its standard input and output on pipes; its standard error is
 * inherited. readLine buffers the output in m_buffer and splits it at line feeds. wait polls
 * waitpid and keeps the result in m_status, so later calls return it without waiting again. The
 * destructor closes standard input and then waits, sending SIGTERM and then SIGKILL, with up to 5
 * seconds at each step. After the output reaches end of file, m_out is -1 and readLine only hands
 * out what is already buffered.
 */
#include "quixtest/childprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace quixtest {

namespace {

// Closes only a valid descriptor and sets it to -1, so a second call does nothing.
void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args) {
    int in[2];
    int out[2];
    // O_CLOEXEC keeps the test's pipe ends out of every spawned process. The dup2 copies onto
    // descriptors 0 and 1 do not carry the flag, so the child still gets its standard input and
    // output.
    if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);

    // argv[0] is the program itself. The pointers point into strings that outlive the spawn call.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    // posix_spawnp returns an error number instead of setting errno, which is why strerror(rc) is
    // used.
    const int rc = ::posix_spawnp(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // Because the child's ends are closed in the parent, readLine sees end of file once the child
    // exits, and the child sees end of file when m_in is closed.
    m_in = in[1];
    m_out = out[0];
    if (rc != 0) {
        CloseFd(m_in);
        CloseFd(m_out);
        // With m_pid at -1, both wait and the destructor skip reaping.
        m_pid = -1;
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
    }
}

ChildProcess::~ChildProcess() {
    // Closing standard input first lets a child that stops at end of file exit on its own during
    // the first wait.
    closeStdin();
    if (m_pid > 0 && !m_status) {
        if (!wait(std::chrono::seconds(5))) {
            ::kill(m_pid, SIGTERM);
            if (!wait(std::chrono::seconds(5))) {
                ::kill(m_pid, SIGKILL);
                wait(std::chrono::seconds(5));
            }
        }
    }
    CloseFd(m_out);
}

// Returns a buffered line first when there is one. Otherwise it polls with the time left and reads
// up to 4096 bytes. For example, with "a\nb" buffered it returns "a" and keeps "b".
std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto nl = m_buffer.find('\n');
        if (nl != std::string::npos) {
            std::string line = m_buffer.substr(0, nl);
            m_buffer.erase(0, nl + 1);
            return line;
        }
        if (m_out < 0) return std::nullopt;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{m_out, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left.count()));
        // An interrupted poll or read loops again, with the time left computed afresh.
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return std::nullopt;
        char chunk[4096];
        const ssize_t n = ::read(m_out, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        // On end of file or a read error, the pipe is closed and the unterminated rest is returned
        // as a last line; later calls return nothing.
        if (n <= 0) {
            CloseFd(m_out);
            if (m_buffer.empty()) return std::nullopt;
            std::string line = std::move(m_buffer);
            m_buffer.clear();
            return line;
        }
        m_buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

void ChildProcess::closeStdin() { CloseFd(m_in); }

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
    // Once the status is known it is returned again. A child that never started gives nothing.
    if (m_status || m_pid <= 0) return m_status;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            // For example, a child ended by SIGTERM (15) gives 143.
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return m_status;
        }
        // A waitpid error other than EINTR returns nothing at once, without waiting for the
        // deadline.
        if (r < 0 && errno != EINTR) return std::nullopt;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace quixtest
