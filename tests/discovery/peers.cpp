#include "peers.h"

#include "quixtest/freeport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace discoverytest {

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
    m_thread = std::thread([this] {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            ++m_connections;
            m_handler(fd);
            ::close(fd);
        }
    });
}

ScriptedServer::~ScriptedServer() {
    m_stop = true;
    m_thread.join();
    ::close(m_listen);
}

bool SendAll(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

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

std::string RecvSome(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return {};
    char buf[4096];
    ssize_t k = ::recv(fd, buf, sizeof buf, 0);
    return k > 0 ? std::string(buf, static_cast<std::size_t>(k)) : std::string();
}

std::string BigEndian32(std::uint32_t n) {
    return {static_cast<char>(n >> 24), static_cast<char>((n >> 16) & 0xFF), static_cast<char>((n >> 8) & 0xFF),
            static_cast<char>(n & 0xFF)};
}

std::string Answer(const std::string& reference, const std::string& name) {
    return BigEndian32(static_cast<std::uint32_t>(reference.size())) + reference +
           BigEndian32(static_cast<std::uint32_t>(name.size())) + name;
}

// ---- Dante ----------------------------------------------------------------------------

namespace {
const char* const kDanted = "/usr/sbin/danted";

bool Accepts(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(port);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    ::close(fd);
    return ok;
}
}  // namespace

bool DanteProxy::Available() { return ::access(kDanted, X_OK) == 0; }

DanteProxy::DanteProxy() {
    m_port = quixtest::FreeLoopbackPort();
    const std::string conf = (m_dir / "danted.conf").string();
    const std::string logFile = (m_dir / "danted.log").string();
    {
        std::ofstream f(conf);
        f << "logoutput: " << logFile << "\n"
          << "internal: 127.0.0.1 port = " << m_port << "\n"
          << "external: 127.0.0.1\n"
          << "clientmethod: none\n"
          << "socksmethod: none\n";
        if (::geteuid() == 0) f << "user.privileged: root\nuser.unprivileged: root\n";
        f << "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
          << "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n";
    }
    const std::string pidFile = (m_dir / "danted.pid").string();
    std::vector<std::string> args = {kDanted, "-f", conf, "-N", "1", "-p", pidFile};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&m_pid, kDanted, nullptr, nullptr, argv.data(), environ) != 0) {
        m_pid = -1;
        return;
    }
    for (int i = 0; i < 100 && !m_running; ++i) {
        if (Accepts(m_port)) m_running = true;
        else ::usleep(50 * 1000);
    }
}

DanteProxy::~DanteProxy() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
}

std::string DanteProxy::log() const {
    std::ifstream f(m_dir / "danted.log");
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace discoverytest
