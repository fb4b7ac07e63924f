/*
 * Starts an omniNames naming server on a free loopback port for a test, keeping its data and error
 * log in dataDir(), and drives it through the nameclt client tool. The constructor retries
 * launch() on up to three fresh ports, and launch() counts the server ready only once the port
 * accepts a connection and "nameclt list" succeeds. m_process is the shared state: null means no
 * server is running, so stop() and start() can each be called at any time. start() relaunches on
 * the same m_port after a stop(). Because of -always, the naming data already in dataDir() is
 * kept.
 */
#include "quixtest/omninames.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "quixtest/freeport.h"
#include "quixtest/omniorbenv.h"

namespace quixtest {

namespace {

using namespace std::chrono_literals;

/// The program `name` along PATH (else in /usr/bin).
std::string FindProgram(const std::string& name) {
    // A missing PATH is read as an empty one, so the loop finds nothing and the /usr/bin fallback
    // is returned.
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        // An empty PATH entry means the current directory; for example "/bin::/usr/bin" is
        // searched as "/bin", "." and "/usr/bin".
        const auto candidate = std::filesystem::path(folder.empty() ? "." : folder) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return "/usr/bin/" + name;
}

bool Accepts(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

// Runs before any child is spawned, so the server and every nameclt run inherit the isolated
// omniORB environment.
OmniNames::OmniNames() {
    IsolateOmniORBConfig();
    // The port is free when chosen, but another process may take it first.
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_port = FreeLoopbackPort();
        if (launch()) return;
    }
    throw std::runtime_error("omniNames did not start:\n" + log());
}

OmniNames::~OmniNames() { stop(); }

std::string OmniNames::uri() const { return "corbaloc::127.0.0.1:" + std::to_string(m_port) + "/NameService"; }

// Does nothing while a server runs; otherwise it restarts on the port chosen by the constructor.
void OmniNames::start() {
    if (m_process) return;
    if (!launch()) throw std::runtime_error("omniNames did not start again:\n" + log());
}

bool OmniNames::launch() {
    const std::string port = std::to_string(m_port);
    // -always: start whether or not the data files exist (a restart keeps them).
    m_process = std::make_unique<ChildProcess>(
        FindProgram("omniNames"),
        std::vector<std::string>{"-start", port, "-always", "-datadir", dataDir().string(), "-nohostname", "-errlog",
                                 (dataDir() / "omniNames.log").string(), "-ORBendPoint",
                                 "giop:tcp:127.0.0.1:" + port});
    // Polls every 20 ms for up to 20 seconds.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        // A child that is already done means startup failed, so the constructor may retry on
        // another port.
        if (m_process->wait(0ms)) {
            m_process.reset();
            return false;
        }
        // An open port alone is not enough; the list call proves the naming service itself
        // answers.
        if (Accepts(m_port) && nameclt({"list"}).exitCode == 0) return true;
        std::this_thread::sleep_for(20ms);
    }
    // A server that never answers is stopped before throwing, so no stray process outlives the
    // object.
    stop();
    throw std::runtime_error("omniNames did not answer within 20 seconds:\n" + log());
}

// Sends SIGTERM and allows 5 seconds, then SIGKILL and another 5 seconds; resetting m_process
// makes later calls no-ops.
void OmniNames::stop() {
    if (!m_process) return;
    ::kill(m_process->pid(), SIGTERM);
    if (!m_process->wait(5s)) {
        ::kill(m_process->pid(), SIGKILL);
        m_process->wait(5s);
    }
    m_process.reset();
}

// The 5000 ms call timeout makes a hung server fail the command instead of blocking the test.
ProcessResult OmniNames::nameclt(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{FindProgram("nameclt"), "-ORBInitRef", "NameService=" + uri(),
                                  "-ORBclientCallTimeOutPeriod", "5000"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv);
}

// An empty name lists the root context; each non-empty output line becomes one entry, and a
// nonzero exit throws with both output streams.
std::vector<std::string> OmniNames::list(const std::string& stringName) const {
    std::vector<std::string> args{"list"};
    if (!stringName.empty()) args.push_back(stringName);
    const auto result = nameclt(args);
    if (result.exitCode != 0)
        throw std::runtime_error("nameclt list " + stringName + " failed: " + result.out + result.err);
    std::vector<std::string> entries;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) entries.push_back(line);
    return entries;
}

// Escapes '.', '/' and '\\' with a backslash; for example id "a.b" with kind "x" gives "a\.b.x",
// and an empty kind gives only the escaped id.
std::string OmniNames::Stringify(const std::string& id, const std::string& kind) {
    const auto escape = [](const std::string& text) {
        std::string out;
        for (char c : text) {
            if (c == '.' || c == '/' || c == '\\') out += '\\';
            out += c;
        }
        return out;
    };
    return kind.empty() ? escape(id) : escape(id) + "." + escape(kind);
}

// A missing log file reads as empty text.
std::string OmniNames::log() const {
    std::ifstream in(dataDir() / "omniNames.log");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace quixtest
