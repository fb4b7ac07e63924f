// The factory manager's check of the servers it knows, on 1,000 loopback
// candidates (900 closed ports, 50 listening, 50 whose handshake never
// completes) with a 200 ms ping time-out: beside one time-out (the floor:
// a check cannot be shorter) and beside nmap's TCP connect scan of the same
// ports with the same maximum time-out (and with nmap held to it). And the
// time from SIGKILL of a server, at a random moment of a cycle, to its
// "down" event beside one interval plus one time-out (the bound).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <quixlibhelper/veskfactorymgr.h>
#include <quixorb/orb.h>
#include <tarnlib/registry.h>

extern char** environ;

using namespace Roradirezozor301;
using namespace std::chrono_literals;
using TarnLib301::SWCharString;

namespace {

constexpr auto kTimeout = 200ms;

int ListeningSocket(int backlog, std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::listen(fd, backlog);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    port = ntohs(sa.sin_port);
    return fd;
}

/// The 1,000 candidates and the sockets behind them.
class Targets {
public:
    Targets() {
        // Listening: connections are accepted and closed at once, so the
        // remote check of such a "server" fails quickly.
        for (int i = 0; i < 50; ++i) m_listening.push_back(ListeningSocket(64, m_ports.emplace_back()));
        // Never completing: a full accept queue drops further handshakes.
        for (int i = 0; i < 50; ++i) {
            std::uint16_t port = 0;
            m_full.push_back(ListeningSocket(0, port));
            for (int k = 0; k < 4; ++k) {
                const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
                sockaddr_in sa{};
                sa.sin_family = AF_INET;
                sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                sa.sin_port = htons(port);
                ::connect(c, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
                m_fillers.push_back(c);
            }
            m_ports.push_back(port);
        }
        // Closed: ports that were free a moment ago.
        while (m_ports.size() < 1000) {
            std::uint16_t port = 0;
            ::close(ListeningSocket(1, port));
            m_ports.push_back(port);
        }
        m_acceptor = std::thread([this] {
            std::vector<pollfd> fds;
            for (int fd : m_listening) fds.push_back({fd, POLLIN, 0});
            while (!m_stop) {
                if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
                for (auto& p : fds)
                    if (p.revents & POLLIN) {
                        const int c = ::accept4(p.fd, nullptr, nullptr, SOCK_CLOEXEC);
                        if (c >= 0) ::close(c);
                    }
            }
        });
    }
    ~Targets() {
        m_stop = true;
        m_acceptor.join();
        for (auto list : {&m_listening, &m_full, &m_fillers})
            for (int fd : *list) ::close(fd);
    }
    const std::vector<std::uint16_t>& ports() const { return m_ports; }

private:
    std::vector<std::uint16_t> m_ports;
    std::vector<int> m_listening, m_full, m_fillers;
    std::atomic<bool> m_stop{false};
    std::thread m_acceptor;
};

CORBA::ORB_ptr Orb() {
    static CORBA::ORB_var orb = [] {
        ::setenv("OMNIORB_CONFIG", "/dev/null", 1);
        return QuixORB::ProcessORB::Init();
    }();
    return orb.in();
}

/// A factory reference to 127.0.0.1:port (only its address matters here).
std::string FactoryReference(std::uint16_t port) {
    return "corbaloc::127.0.0.1:" + std::to_string(port) + "/factory";
}

void BM_Sweep(benchmark::State& state) {
    Targets targets;
    VESKSimpleFactoryMgr manager(Orb(), u"ReportServer", u"", u"", u"bench");
    manager.SetPingTimeout(kTimeout);
    std::vector<VESKFactoryIndex::ServDesc> known;
    for (std::uint16_t port : targets.ports()) {
        CORBA::Object_var obj = Orb()->string_to_object(FactoryReference(port).c_str());
        known.push_back({ImplServ_VESKFactory::_unchecked_narrow(obj.in()),
                         u"server-" + SWCharString::FromUtf8(std::to_string(port))});
    }
    for (auto _ : state) {
        state.PauseTiming();
        for (const auto& d : known) manager.GetIndex().Insert(d.name, d);
        state.ResumeTiming();
        manager.SendPingToAllServers(false);
    }
    TarnLib301::ZOArray<SWCharString> left;
    manager.GetIndex().GetServers(left);
    state.counters["left"] = static_cast<double>(left.size());  // 0: every candidate was found down
}

void BM_OneTimeout(benchmark::State& state) {
    for (auto _ : state) std::this_thread::sleep_for(kTimeout);
}

/// Runs a program to its end with its output dropped; its exit status.
int RunQuietly(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// nmap's TCP connect scan of the same ports. With --max-rtt-timeout alone
/// nmap lowers its time-out once loopback answers in microseconds (to its
/// minimum of 100 ms); `fixed` makes it wait 200 ms like the check does.
void BM_Nmap(benchmark::State& state, bool fixed) {
    Targets targets;
    std::string ports;
    for (std::uint16_t p : targets.ports()) ports += (ports.empty() ? "" : ",") + std::to_string(p);
    std::vector<std::string> args{"nmap", "-sT", "-Pn", "-n", "--max-retries", "0", "--max-rtt-timeout", "200ms"};
    if (fixed) args.insert(args.end(), {"--min-rtt-timeout", "200ms", "--initial-rtt-timeout", "200ms"});
    args.insert(args.end(), {"-p", ports, "127.0.0.1"});
    if (RunQuietly(args) != 0) {
        state.SkipWithError("nmap is not installed");
        return;
    }
    for (auto _ : state) RunQuietly(args);
}

#ifdef QUIX_SERVER_PATH
/// From SIGKILL of a server (found by its port) to the manager's "down"
/// event, with an interval of 1 s and a ping time-out of 1 s.
void BM_KillToDown(benchmark::State& state) {
    const auto store = std::filesystem::temp_directory_path() / ("quix-bench-" + std::to_string(::getpid()) + ".db");
    ::setenv("KLD_REGISTRY", store.c_str(), 1);
    TarnLib301::OptionsRegistry().WriteValue(u"PingServerInterval", u"1");
    TarnLib301::OptionsRegistry().WriteValue(u"PingServerTimeout", u"1");
    for (auto _ : state) {
        std::uint16_t port = 0;
        ::close(ListeningSocket(1, port));
        const std::string listen = "127.0.0.1:" + std::to_string(port);
        int out[2];
        if (::pipe(out) != 0) return state.SkipWithError("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::vector<std::string> args{QUIX_SERVER_PATH, "--name", "victim", "--kind", "ReportServer",
                                            "--listen", listen, "--orb-host", "127.0.0.1"};
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_t pid = 0;
        posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') {  // the ready line
        }

        std::mutex m;
        std::condition_variable cv;
        std::optional<std::chrono::steady_clock::time_point> down;
        VESKSimpleFactoryMgr manager(Orb(), u"ReportServer", u"", u"", u"bench");
        manager.SetMachPorts(u"127.0.0.1", TarnLib301::ZOArray<unsigned short>{port});
        manager.SetEventCallback([&](const VESKDiscoveryEvent& e) {
            if (e.kind != VESKDiscoveryEvent::Kind::Down) return;
            std::lock_guard lock(m);
            down = std::chrono::steady_clock::now();
            cv.notify_all();
        });
        manager.Start(nullptr);
        // Killed at a random moment of a cycle, after the first one.
        std::this_thread::sleep_for(1000ms + std::chrono::milliseconds(std::rand() % 1000));
        const auto killed = std::chrono::steady_clock::now();
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ::close(out[0]);
        std::unique_lock lock(m);
        cv.wait_for(lock, 30s, [&] { return down.has_value(); });
        if (!down) return state.SkipWithError("no down event");
        state.SetIterationTime(std::chrono::duration<double>(*down - killed).count());
        lock.unlock();
        manager.Stop();
    }
    std::filesystem::remove(store);
}

void BM_IntervalPlusTimeout(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(2.0);
}

BENCHMARK(BM_KillToDown)->Name("discovery/kill-to-down-event/quixlib")->UseManualTime()->Iterations(5);
BENCHMARK(BM_IntervalPlusTimeout)->Name("discovery/kill-to-down-event/interval+timeout")->UseManualTime()->Iterations(1);
#endif

}  // namespace

BENCHMARK(BM_Sweep)->Name("discovery/check-1000-candidates/quixlib")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneTimeout)->Name("discovery/check-1000-candidates/one-ping-timeout")->UseRealTime()->Unit(benchmark::kMillisecond);
// Context only: nmap left to lower its time-out (to 100 ms on loopback)
// does not wait as long as the check must, so it is not the same work.
BENCHMARK_CAPTURE(BM_Nmap, adaptive, false)
    ->Name("discovery/check-1000-candidates/context-nmap-adaptive")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Nmap, fixed, true)
    ->Name("discovery/check-1000-candidates/nmap-fixed-200ms")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
