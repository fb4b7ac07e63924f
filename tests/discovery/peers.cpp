/*
 * Runs a Dante SOCKS server on a loopback port for the socket tests. The constructor writes a
 * configuration and a log path into the object's temporary directory, starts the danted program
 * with posix_spawn, then probes the port until a connection succeeds. The destructor sends SIGTERM
 * and waits for the child, and log() returns whatever the server wrote to its log file.
 */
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

// The current environment is passed on unchanged to the spawned server.
extern char** environ;

namespace discoverytest {

// ---- Dante ----------------------------------------------------------------------------

namespace {
const char* const kDanted = "/usr/sbin/danted";

// A fresh socket is used for each probe and closed whatever connect returned, so repeated probes
// do not leak descriptors.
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
        // When running as root, the configuration names root for both privilege users; otherwise
        // these lines are left out.
        if (::geteuid() == 0) f << "user.privileged: root\nuser.unprivileged: root\n";
        f << "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
          << "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n";
    }
    const std::string pidFile = (m_dir / "danted.pid").string();
    std::vector<std::string> args = {kDanted, "-f", conf, "-N", "1", "-p", pidFile};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // On a failed spawn, m_pid stays at -1 so the destructor signals nothing, and running()
    // reports false.
    if (::posix_spawn(&m_pid, kDanted, nullptr, nullptr, argv.data(), environ) != 0) {
        m_pid = -1;
        return;
    }
    // At most 100 probes 50 ms apart, about 5 seconds in all. If none succeeds, running() stays
    // false but the child is still stopped by the destructor.
    for (int i = 0; i < 100 && !m_running; ++i) {
        if (Accepts(m_port)) m_running = true;
        else ::usleep(50 * 1000);
    }
}

DanteProxy::~DanteProxy() {
    // waitpid collects the child after the signal, so no zombie is left behind.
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
