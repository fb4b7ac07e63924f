// Small loopback peers for the socket tests: a scripted TCP server that
// runs a handler on each connection it accepts, and a Dante SOCKS server
// started with a generated configuration.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include <sys/types.h>

#include "quixtest/tempdir.h"

namespace discoverytest {

/// Accepts connections on a loopback port and runs `handler` on each, one
/// after the other, on its own thread, until destroyed.
class ScriptedServer {
public:
    using Handler = std::function<void(int fd)>;
    explicit ScriptedServer(Handler handler);
    ~ScriptedServer();
    std::uint16_t port() const { return m_port; }
    int connections() const { return m_connections.load(); }

private:
    int m_listen = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    Handler m_handler;
    std::thread m_thread;
};

/// Helpers for handlers.
bool SendAll(int fd, const std::string& data);
/// Reads exactly n bytes (empty on failure or time-out of 5 seconds).
std::string RecvExact(int fd, std::size_t n);
/// Reads whatever arrives within `ms` (up to 4096 bytes).
std::string RecvSome(int fd, int ms);
/// The answer a port listener sends: lengths and texts.
std::string Answer(const std::string& reference, const std::string& name);
std::string BigEndian32(std::uint32_t n);

/// danted on a free loopback port, SOCKS 4 and 5 without authentication.
class DanteProxy {
public:
    /// True when the danted program is installed.
    static bool Available();
    DanteProxy();
    ~DanteProxy();
    std::uint16_t port() const { return m_port; }
    bool running() const { return m_running; }
    std::string log() const;

private:
    quixtest::TempDir m_dir;
    std::uint16_t m_port = 0;
    pid_t m_pid = -1;
    bool m_running = false;
};

}  // namespace discoverytest
