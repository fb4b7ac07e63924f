// Fixtures of the server-side factory tests: the test process's ORB, and the
// reference server (quix-server) run as a real process whose JSON lines the
// test reads.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <quixidl/flat.h>

#include "quixtest/childprocess.h"

namespace discoverytest {

/// The test process's ORB (loopback, independent of the machine's omniORB
/// configuration) with its adapter active; a new reference.
CORBA::ORB_ptr TestORB();

/// What a port listener answered (GetIOR on loopback).
struct PortAnswer {
    int status = -1;
    std::string reference, name;
};
PortAnswer AskPort(std::uint16_t port, const char* kind);

/// A quix-server process (loopback ORB, ends with its standard input).
class ReferenceServer {
public:
    /// False when the tools were not built.
    static bool Available() { return !Path().empty(); }
    /// The quix-server program ("" when it was not built).
    static std::string Path();

    /// Starts quix-server with `args` (after --orb-host 127.0.0.1
    /// --stdin-watch); with `waitReady`, waits for its ready line and fails
    /// the test (ready() empty) when another line or none comes.
    explicit ReferenceServer(const std::vector<std::string>& args, bool waitReady = true);

    /// The ready line (null when it did not come).
    const nlohmann::json& ready() const { return m_ready; }
    /// The factory of the ready line, in the test's ORB.
    ImplServ_VESKFactory_ptr factory() const;

    /// The next line with this "event" (other lines read on the way are
    /// kept, see lines()); nothing when the output ends or `timeout` passes
    /// first.
    std::optional<nlohmann::json> waitFor(const std::string& event,
                                          std::chrono::milliseconds timeout = std::chrono::seconds(20));
    /// Every line read so far, in order.
    const std::vector<nlohmann::json>& lines() const { return m_lines; }
    /// True when a line with this "event" was read.
    bool saw(const std::string& event) const;
    /// Sends `signal` to the process.
    void kill(int signal);
    /// Waits for the process's end: its exit status.
    std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    pid_t pid() const { return m_process->pid(); }

private:
    std::unique_ptr<quixtest::ChildProcess> m_process;
    nlohmann::json m_ready;
    std::vector<nlohmann::json> m_lines;
};

}  // namespace discoverytest
