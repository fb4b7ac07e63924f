// A helper process that runs beside a test (a server, for example): its
// standard input and output are pipes to the test, its standard error is the
// test's. The process is asked to end (standard input closed, then SIGTERM,
// then SIGKILL) and reaped when the object goes, so a failing test leaves
// nothing running. RunProcess (runprocess.h) runs a program to its end.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace quixtest {

class ChildProcess {
public:
    /// Starts `program` (found on PATH when it names no folder) with `args`
    /// (argv[1..]); throws std::runtime_error when it cannot be started.
    ChildProcess(const std::string& program, const std::vector<std::string>& args);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    /// The next line the process writes (without the line feed), or nothing
    /// when it ends its output or `timeout` passes first.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    /// Closes the process's standard input (it sees end of file).
    void closeStdin();
    /// Waits for the process to end, at most `timeout`; its exit code, or
    /// nothing when it is still running. A process killed by a signal gives
    /// 128 + the signal number.
    std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));

    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_buffer;
    std::optional<int> m_status;
};

}  // namespace quixtest
