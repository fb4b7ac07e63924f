/*
 * Runs a loopback TCP server on a port the kernel picks. A background thread accepts connections
 * one at a time, passes each socket to the handler and closes it when the handler returns. The
 * free functions give handlers blocking send and receive helpers, plus length-prefixed framing
 * built from big-endian 32-bit lengths.
 */
#include "quixtest/scriptedserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace quixtest {

ScriptedServer::ScriptedServer(Handler handler) : m_handler(std::move(handler)) {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        ::listen(m_listen, 16) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        throw std::runtime_error("ScriptedServer: cannot listen");
    m_port = ntohs(sa.sin_port);
    // Connections are served in turn; later clients wait in the listen backlog of 16 until the
    // handler returns.
    m_thread = std::thread([this] {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            // The 50 ms timeout lets the loop recheck m_stop while no client is connecting.
            if (::poll(&p, 1, 50) <= 0) continue;
            int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            ++m_connections;
            m_handler(fd);
            ::close(fd);
        }
    });
}

// The listening socket is closed only after the thread that polls it has been joined.
ScriptedServer::~ScriptedServer() {
    m_stop = true;
    m_thread.join();
    ::close(m_listen);
}

// MSG_NOSIGNAL turns a closed peer into a false result instead of SIGPIPE; a zero-byte send also
// counts as failure.
bool SendAll(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Allows 5 seconds in total; a timeout, end of file or error discards any partial data and returns
// empty. Reading at most the remaining count leaves later bytes in the socket.
std::string RecvExact(int fd, std::size_t n) {
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (out.size() < n) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return {};
        char buf[512];
        ssize_t k = ::recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
        if (k <= 0) return {};
        out.append(buf, static_cast<std::size_t>(k));
    }
    return out;
}

// A single recv of up to 4096 bytes within ms milliseconds; nothing ready gives an empty string.
std::string RecvSome(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return {};
    char buf[4096];
    ssize_t k = ::recv(fd, buf, sizeof buf, 0);
    return k > 0 ? std::string(buf, static_cast<std::size_t>(k)) : std::string();
}

// For example, 258 becomes the bytes 00 00 01 02.
std::string BigEndian32(std::uint32_t n) {
    return {static_cast<char>(n >> 24), static_cast<char>((n >> 16) & 0xFF), static_cast<char>((n >> 8) & 0xFF),
            static_cast<char>(n & 0xFF)};
}

// For example, reference "ab" and name "c" give 00 00 00 02 'a' 'b' 00 00 00 01 'c'.
std::string Answer(const std::string& reference, const std::string& name) {
    return BigEndian32(static_cast<std::uint32_t>(reference.size())) + reference +
           BigEndian32(static_cast<std::uint32_t>(name.size())) + name;
}

}  // namespace quixtest
