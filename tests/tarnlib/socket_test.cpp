#include <tarnlib/zosocket.h>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <thread>

#include <chrono>
#include <string>
#include <vector>

using namespace TarnLib301;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kLoopback = 0x7F000001;

/// A listening socket on a free loopback port.
struct Listener {
    CZOSocketGuard sock;
    std::uint16_t port = 0;

    explicit Listener(int backlog = 16) : sock(CZOSocket::socket()) {
        EXPECT_TRUE(sock);
        EXPECT_TRUE(CZOSocket::bind(sock.get(), kLoopback, 0));
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        ::getsockname(sock.get(), reinterpret_cast<sockaddr*>(&sa), &len);
        port = ntohs(sa.sin_port);
        EXPECT_TRUE(CZOSocket::listen(sock.get(), backlog));
    }
};

/// A loopback port on which nothing listens.
std::uint16_t ClosedPort() {
    Listener l;
    return l.port;  // closed again when `l` goes
}

/// A listener whose accept queue is full: further connection attempts get no
/// answer to their SYN and stay pending.
struct FullListener {
    Listener listener{0};
    std::vector<CZOSocketGuard> fillers;

    FullListener() {
        // Connect until an attempt no longer completes at once.
        for (int i = 0; i < 8; ++i) {
            CZOSocketGuard s(CZOSocket::socket());
            if (!CZOSocket::connectEx(s.get(), kLoopback, listener.port, 200ms)) break;
            fillers.push_back(std::move(s));
        }
    }
};

}  // namespace

TEST(CZOSocket, SplitNamePort) {
    struct Case {
        const char16_t* text;
        bool ok;
        const char16_t* host;
        int port;
    } cases[] = {
        {u"host", true, u"host", -1},
        {u"host:6400", true, u"host", 6400},
        {u"host:", true, u"host", -1},
        {u"10.1.2.3:0", true, u"10.1.2.3", 0},
        {u"host:65535", true, u"host", 65535},
        {u"host:65536", false, u"host", -1},
        {u"host:64x", false, u"host", -1},
        {u"host:-1", false, u"host", -1},
        {u"[::1]:80", true, u"::1", 80},
        {u"[::1]", true, u"::1", -1},
        {u"fe80::1", true, u"fe80::1", -1},
        {u"", true, u"", -1},
    };
    for (const auto& c : cases) {
        SWCharString host;
        int port = 99;
        EXPECT_EQ(CZOSocket::splitNamePort(c.text, host, port), c.ok) << SWCharString(c.text).toUtf8();
        EXPECT_EQ(host, SWCharString(c.host)) << SWCharString(c.text).toUtf8();
        EXPECT_EQ(port, c.port) << SWCharString(c.text).toUtf8();
    }
}

TEST(CZOSocket, MatchHosts) {
    struct Case {
        const char16_t* a;
        const char16_t* b;
        bool exact;
        bool partial;
    } cases[] = {
        {u"srv1:6400", u"srv1:6400", true, false},
        {u"SRV1", u"srv1:6400", true, false},            // case, default port on one side
        {u"srv1", u"srv1", true, false},                 // default port on both sides
        {u"srv1:6401", u"srv1", false, false},           // port differs from the default
        {u"srv1:7000", u"srv1:7001", false, false},
        {u"srv1", u"srv1.corp.example", false, true},    // short name against a full one
        {u"srv1.corp.example:6400", u"SRV1", false, true},
        {u"srv1.corp", u"srv1.corp.example", false, true},
        {u"srv1:7000", u"srv1.corp.example", false, false},  // partial needs equal ports
        {u"srv1", u"srv10.corp.example", false, false},  // prefix, but not a whole label
        {u"srv1.corp.example.", u"srv1.corp.example", true, false},  // final dot
        {u"srv1", u"srv2", false, false},
        {u"127.0.0.1", u"127.0.0.1:6400", true, false},  // numeric addresses
        {u"127.0.0.1", u"127.0.0.2", false, false},
        {u"[::1]:6400", u"::1", true, false},
        {u"localhost", u"127.0.0.1", true, false},       // a name against an address resolves the name
        {u"127.0.0.1:6400", u"LOCALHOST", true, false},
        {u"localhost:6401", u"127.0.0.1", false, false},
        {u"no-such-host.invalid", u"127.0.0.1", false, false},
        {u"host:bad", u"host:bad", false, false},        // a malformed port never matches
        {u"", u"srv1", false, false},
    };
    for (const auto& c : cases) {
        bool partial = !c.partial;
        EXPECT_EQ(CZOSocket::matchhosts(c.a, c.b, 6400, partial), c.exact)
            << SWCharString(c.a).toUtf8() << " vs " << SWCharString(c.b).toUtf8();
        EXPECT_EQ(partial, c.partial) << SWCharString(c.a).toUtf8() << " vs " << SWCharString(c.b).toUtf8();
    }
}

TEST(CZOSocket, AddressesAndPortNames) {
    for (const char16_t* ok : {u"10.1.2.3", u"255.255.255.255", u"::1", u"fe80::1"})
        EXPECT_TRUE(CZOSocket::isValidIPAddrString(ok)) << SWCharString(ok).toUtf8();
    for (const char16_t* bad : {u"", u"10.1.2", u"10.1.2.256", u"host.example", u"10.1.2.3:80", u" 10.1.2.3"})
        EXPECT_FALSE(CZOSocket::isValidIPAddrString(bad)) << SWCharString(bad).toUtf8();

    EXPECT_EQ(CZOSocket::getportbyname(u"6400", 1), 6400);
    EXPECT_EQ(CZOSocket::getportbyname(u"0", 1), 0);
    EXPECT_EQ(CZOSocket::getportbyname(u"70000", 1), 1);
    EXPECT_EQ(CZOSocket::getportbyname(u"no-such-service", 17), 17);
    EXPECT_EQ(CZOSocket::getportbyname(u"", 17), 17);

    std::uint32_t addr = 0;
    EXPECT_TRUE(CZOSocket::gethostbyname("127.0.0.1", addr));
    EXPECT_EQ(addr, kLoopback);
    EXPECT_TRUE(CZOSocket::gethostbyname("localhost", addr));
    EXPECT_EQ(addr >> 24, 127u);
    EXPECT_FALSE(CZOSocket::gethostbyname("no-such-host.invalid", addr));
    EXPECT_EQ(CZOSocket::getLastError(), ZOSocketError::HostNotFound);
    EXPECT_EQ(CZOSocket::addressToString(kLoopback), "127.0.0.1");
}

TEST(CZOSocket, ExchangeAndErrorNumbers) {
    Listener l;
    CZOSocketGuard client(CZOSocket::socket());
    ASSERT_TRUE(CZOSocket::connectEx(client.get(), "localhost", l.port, 2s));
    std::uint32_t peer = 0;
    CZOSocketGuard server(CZOSocket::accept(l.sock.get(), &peer));
    ASSERT_TRUE(server);
    EXPECT_EQ(peer, kLoopback);

    EXPECT_EQ(CZOSocket::isReadable(server.get(), 0ms), 0);
    ASSERT_EQ(CZOSocket::send(client.get(), "kind", 4), 4);
    EXPECT_EQ(CZOSocket::isReadable(server.get(), 2s), 1);
    char buf[8] = {};
    EXPECT_EQ(CZOSocket::recv(server.get(), buf, sizeof buf), 4);
    EXPECT_EQ(std::string(buf, 4), "kind");
    client.reset();
    EXPECT_EQ(CZOSocket::isReadable(server.get(), 2s), 1);  // the close is readable
    EXPECT_EQ(CZOSocket::recv(server.get(), buf, sizeof buf), 0);
    // Sending to a closed peer soon fails, and never raises SIGPIPE.
    bool failed = false;
    for (int i = 0; i < 50 && !failed; ++i) {
        failed = CZOSocket::send(server.get(), "x", 1) == SOCKET_ERROR;
        if (!failed) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(failed);

    // Refused, unresolvable and timed-out connections give their numbers.
    CZOSocketGuard a(CZOSocket::socket());
    EXPECT_FALSE(CZOSocket::connectEx(a.get(), "127.0.0.1", ClosedPort(), 2s));
    EXPECT_EQ(CZOSocket::getLastError(), ZOSocketError::ConnectionRefused);
    CZOSocketGuard b(CZOSocket::socket());
    EXPECT_FALSE(CZOSocket::connectEx(b.get(), "no-such-host.invalid", 80, 2s));
    EXPECT_EQ(CZOSocket::getLastError(), ZOSocketError::HostNotFound);
    FullListener full;
    CZOSocketGuard c(CZOSocket::socket());
    EXPECT_FALSE(CZOSocket::connectEx(c.get(), kLoopback, full.listener.port, 300ms));
    EXPECT_EQ(CZOSocket::getLastError(), ZOSocketError::TimedOut);

    EXPECT_TRUE(CZOSocket::isTransientError(ZOSocketError::Interrupted));
    EXPECT_TRUE(CZOSocket::isTransientError(ZOSocketError::RawEAgain));
    EXPECT_FALSE(CZOSocket::isTransientError(ZOSocketError::ConnectionRefused));
    EXPECT_EQ(CZOSocket::errnoToSocketError(EINPROGRESS), ZOSocketError::InProgress);
    EXPECT_EQ(CZOSocket::errnoToSocketError(EWOULDBLOCK), ZOSocketError::WouldBlock);
}

TEST(CZOSocket, PortInUse) {
    Listener l;
    EXPECT_TRUE(CZOSocket::is_port_in_use(l.port));
    EXPECT_FALSE(CZOSocket::is_port_in_use(ClosedPort()));
}

TEST(CZOSocket, PingRoundTakesOneTimeoutForAllTargets) {
    // Many targets of every kind: listening, closed, never completing, unresolvable.
    std::vector<Listener> listening(20);
    std::vector<FullListener> full(4);
    std::vector<CZOSocket::ServerToPing> targets;
    std::vector<bool> expected;
    for (std::size_t i = 0; i < 20; ++i) {
        targets.push_back({i % 2 ? u"127.0.0.1" : u"localhost", listening[i].port, false, "up"});
        expected.push_back(true);
        targets.push_back({u"127.0.0.1", ClosedPort(), true, "closed"});
        expected.push_back(false);
    }
    for (auto& f : full)
        for (int i = 0; i < 5; ++i) {
            targets.push_back({u"127.0.0.1", f.listener.port, true, "hangs"});
            expected.push_back(false);
        }
    targets.push_back({u"no-such-host.invalid", 80, true, "unknown"});
    expected.push_back(false);
    targets.push_back({u"127.0.0.1", 0, true, "no port"});
    expected.push_back(false);

    const auto timeout = 1s;
    const auto start = std::chrono::steady_clock::now();
    int answered = CZOSocket::ping(targets, timeout);
    const auto took = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(answered, 20);
    for (std::size_t i = 0; i < targets.size(); ++i)
        EXPECT_EQ(targets[i].answered, expected[i]) << "target " << i << " (" << targets[i].key << ")";
    // 20 hanging targets waited for one by one would take 20 time-outs.
    EXPECT_GE(took, timeout - 50ms);
    EXPECT_LT(took, 3 * timeout);
}

TEST(CZOSocket, PingWithoutPendingTargetsReturnsAtOnce) {
    Listener l;
    std::vector<CZOSocket::ServerToPing> targets{{u"127.0.0.1", l.port, false, ""},
                                                 {u"127.0.0.1", ClosedPort(), true, ""}};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CZOSocket::ping(targets, 10s), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_TRUE(targets[0].answered);
    EXPECT_FALSE(targets[1].answered);
    EXPECT_EQ(CZOSocket::ping({}, 10s), 0);
}
