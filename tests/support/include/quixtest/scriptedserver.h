// A scripted TCP peer on the loopback interface for socket tests: runs a
// handler on each connection it accepts, with helpers for what the handler
// sends and receives, and the answer a port listener sends.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace quixtest {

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

}  // namespace quixtest
