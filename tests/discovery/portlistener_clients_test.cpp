// The port listener with many clients at once, over real loopback sockets:
// idle and slow clients beside quick ones, requests in pieces, a flood of
// idle connections, a client that never reads, a process out of file
// descriptors, and a stop with clients connected.
#include <quixlibhelper/getior.h>
#include <quixlibhelper/veskportlistener.h>

#include <tarnlib/diag.h>
#include <tarnlib/zosocket.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "listenerfixture.h"
#include "peers.h"

using namespace Roradirezozor301;
using namespace TarnLib301;
using namespace discoverytest;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kRequestLimit = VESKPortListener::RequestLimit;
/// The trace of an accepted connection.
constexpr std::string_view kAccepted = "VESKPortListener::run: connection from";

/// A client on a raw socket: what it sends, and what the listener does to it.
class RawClient {
public:
    /// Connects to the listener; `receiveBuffer` > 0 shrinks the socket's
    /// receive buffer (a client that does not read then fills it soon).
    explicit RawClient(std::uint16_t port, int receiveBuffer = 0) : m_socket(CZOSocket::socket()) {
        if (receiveBuffer > 0)
            ::setsockopt(m_socket.get(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        connected = m_socket && CZOSocket::connectEx(m_socket.get(), 0x7F000001u, port, 2s);
        connectedAt = Clock::now();
    }

    bool Send(std::string_view bytes) { return SendAll(m_socket.get(), std::string(bytes)); }
    void ShutSending() { ::shutdown(m_socket.get(), SHUT_WR); }

    /// What came until the listener closed the connection, or until `until`.
    struct Seen {
        std::string data;
        bool closed = false;  // by the listener (an end or a reset)
        Clock::time_point closedAt;
    };
    Seen Await(Clock::time_point until) {
        Seen seen;
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
            pollfd p{m_socket.get(), POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(std::max<decltype(left)>(left, 0))) <= 0) return seen;
            char buffer[65536];
            const ssize_t n = ::recv(m_socket.get(), buffer, sizeof buffer, 0);
            if (n > 0) {
                seen.data.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            seen.closed = true;
            seen.closedAt = Clock::now();
            return seen;
        }
    }
    /// True when the listener has closed the connection, without waiting.
    bool ClosedNow() { return Await(Clock::now()).closed; }

    bool connected = false;
    Clock::time_point connectedAt;

private:
    CZOSocketGuard m_socket;
};

std::vector<std::unique_ptr<RawClient>> Connect(std::uint16_t port, int count) {
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < count; ++i) {
        clients.push_back(std::make_unique<RawClient>(port));
        // A loopback connect never waits: a pause now and then lets the
        // listener's thread run on a busy machine before the system's
        // queue of connections fills (which would cost a second to resend).
        if (i % 32 == 31) std::this_thread::sleep_for(1ms);
    }
    return clients;
}

/// One GetIOR call for the listeners' kind; true when answered with their reference.
bool Answered(std::uint16_t port) {
    std::string reference(1024, 'x'), name(1024, 'x');
    std::uint32_t referenceLength = 1024, nameLength = 1024;
    return GetIOR("127.0.0.1", port, "APSClassFactory", reference.data(), &referenceLength, name.data(),
                  &nameLength) == GETIOR_OK &&
           reference.c_str() == kReference && name.c_str() == kName;
}

/// Waits until a captured trace line holds `fragment`.
bool AwaitTrace(const TraceCapture& traces, std::string_view fragment, std::chrono::milliseconds within) {
    const auto until = Clock::now() + within;
    while (!traces.containsFragment(fragment)) {
        if (Clock::now() >= until) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

std::size_t CountTraces(const TraceCapture& traces, std::string_view fragment) {
    const auto records = traces.records();
    return static_cast<std::size_t>(std::count_if(records.begin(), records.end(), [&](const TraceRecord& r) {
        return r.text.find(fragment) != std::string::npos;
    }));
}

/// The process's soft limit on open files, put back when it goes.
class DescriptorLimit {
public:
    DescriptorLimit() { ::getrlimit(RLIMIT_NOFILE, &m_saved); }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &m_saved); }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;

    /// At least `wanted` files; false when the hard limit is lower.
    bool AtLeast(rlim_t wanted) {
        if (m_saved.rlim_cur >= wanted) return true;
        if (m_saved.rlim_max != RLIM_INFINITY && m_saved.rlim_max < wanted) return false;
        rlimit raised{wanted, m_saved.rlim_max};
        return ::setrlimit(RLIMIT_NOFILE, &raised) == 0;
    }
    /// Lowers the soft limit to `count` files above the highest one open now.
    bool Lower(int count) {
        int highest = 0;
        for (int fd = 0; fd < static_cast<int>(std::min<rlim_t>(m_saved.rlim_cur, 1 << 16)); ++fd)
            if (::fcntl(fd, F_GETFD) >= 0) highest = fd;
        rlimit lowered{static_cast<rlim_t>(highest + 1 + count), m_saved.rlim_max};
        return ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    rlim_t hard() const { return m_saved.rlim_max; }

private:
    rlimit m_saved{};
};

/// Descriptors taken until none is left, given back when it goes.
class Exhaustion {
public:
    Exhaustion() { Fill(); }
    ~Exhaustion() { Release(); }
    Exhaustion(const Exhaustion&) = delete;
    Exhaustion& operator=(const Exhaustion&) = delete;

    void Fill() {
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) m_fds.push_back(fd);
    }
    /// Frees one descriptor for the next socket.
    void FreeOne() {
        ::close(m_fds.back());
        m_fds.pop_back();
    }
    void Release() {
        for (int fd : m_fds) ::close(fd);
        m_fds.clear();
    }
    std::size_t size() const { return m_fds.size(); }

private:
    std::vector<int> m_fds;
};

}  // namespace

// Idle clients and a slow one cost only themselves: the others are answered
// at once, the slow one when its kind is whole, the idle ones are dropped at
// their limit without an answer.
TEST(PortListenerClients, IdleAndSlowClientsCostOnlyThemselves) {
    RunningListener server;
    ASSERT_TRUE(server.ok);
    auto idle = Connect(server.port(), 4);
    for (const auto& c : idle) ASSERT_TRUE(c->connected);
    const auto idleLimit = idle.front()->connectedAt + kRequestLimit;

    RawClient slow(server.port());
    ASSERT_TRUE(slow.connected);
    std::thread trickle([&slow] {
        for (char c : std::string("apsCLASSfactory")) {
            slow.Send(std::string_view(&c, 1));
            std::this_thread::sleep_for(40ms);
        }
    });
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(Answered(server.port())) << "call " << i;
    EXPECT_LT(Clock::now(), idleLimit) << "the others were answered before the idle clients' limit";
    if (Clock::now() < idleLimit) {
        for (const auto& c : idle) EXPECT_FALSE(c->ClosedNow()) << "an idle client is held until its limit";
    }
    trickle.join();

    const RawClient::Seen answer = slow.Await(slow.connectedAt + kRequestLimit + 5s);
    EXPECT_EQ(answer.data, Answer(kReference, kName));
    EXPECT_TRUE(answer.closed);
    EXPECT_LT(answer.closedAt, slow.connectedAt + kRequestLimit) << "answered as its kind was whole";

    for (const auto& c : idle) {
        const RawClient::Seen seen = c->Await(c->connectedAt + kRequestLimit + 5s);
        EXPECT_TRUE(seen.closed);
        EXPECT_EQ(seen.data, "");
        EXPECT_GE(seen.closedAt - c->connectedAt, kRequestLimit);
    }
}

// A request may come in pieces: it is answered once the kind is whole, and
// closed without an answer as soon as it cannot be the kind any more.
TEST(PortListenerClients, RequestsThatComeInPieces) {
    RunningListener server;
    ASSERT_TRUE(server.ok);
    TraceCapture traces;
    std::optional<ScopedTraceConfig> traced(std::in_place, "veskfactory=2");

    enum class Fate { Answered, ClosedAtOnce, DroppedAtLimit };
    struct Case {
        const char* what;
        std::vector<std::string> pieces;  // sent 40 ms apart
        bool shutAfter;                   // the client ends its sending side after the pieces
        Fate fate;
        RawClient::Seen seen{};
        Clock::time_point connectedAt{};
    };
    std::vector<std::string> bytes;
    for (char c : std::string("APSClassFactory")) bytes.emplace_back(1, c);
    std::vector<Case> cases = {
        {"the kind a byte at a time", bytes, false, Fate::Answered},
        {"another letter case, in two pieces", {"apsclass", "FACTORY"}, false, Fate::Answered},
        {"the kind, then the end of sending", {"APSClassFactory"}, true, Fate::Answered},
        {"a piece that departs from the kind", {"APSClass", "Fuctory"}, false, Fate::ClosedAtOnce},
        {"a byte past the kind in the same piece", {"APSClassFactoryX"}, false, Fate::ClosedAtOnce},
        {"a prefix, then the end of sending", {"APSClass"}, true, Fate::ClosedAtOnce},
        {"a prefix, then silence", {"APSClass"}, false, Fate::DroppedAtLimit},
    };
    // All at once: each costs only itself.
    std::vector<std::thread> clients;
    for (Case& c : cases)
        clients.emplace_back([&c, port = server.port()] {
            RawClient client(port);
            c.connectedAt = client.connectedAt;
            for (const std::string& piece : c.pieces) {
                client.Send(piece);
                std::this_thread::sleep_for(40ms);
            }
            if (c.shutAfter) client.ShutSending();
            c.seen = client.Await(client.connectedAt + kRequestLimit + 5s);
        });
    for (std::thread& t : clients) t.join();
    traced.reset();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(c.seen.closed);
        const auto closedAfter = c.seen.closedAt - c.connectedAt;
        switch (c.fate) {
            case Fate::Answered:
                EXPECT_EQ(c.seen.data, Answer(kReference, kName));
                EXPECT_LT(closedAfter, kRequestLimit);
                break;
            case Fate::ClosedAtOnce:
                EXPECT_EQ(c.seen.data, "");
                EXPECT_LT(closedAfter, kRequestLimit);
                break;
            case Fate::DroppedAtLimit:
                EXPECT_EQ(c.seen.data, "");
                EXPECT_GE(closedAfter, kRequestLimit);
                break;
        }
    }
    EXPECT_TRUE(traces.containsFragment(
        "Request for factory of kind APSClassFuctory is received.  But supported kind is APSClassFactory"));
    EXPECT_TRUE(traces.containsFragment("no complete request within 2000 ms (8 bytes received)"));
}

// 500 idle connections, more than the backlog and the clients held: the
// oldest make room at once, and a real client is answered.
TEST(PortListenerClients, AFloodOfIdleConnectionsCannotLockAClientOut) {
    constexpr int flood = 500;
    DescriptorLimit limit;
    if (!limit.AtLeast(flood + VESKPortListener::MaxClients + 256))
        GTEST_SKIP() << "needs about " << flood + VESKPortListener::MaxClients + 256
                     << " open files; the hard limit is " << limit.hard();
    RunningListener server;
    ASSERT_TRUE(server.ok);
    TraceCapture traces;
    ScopedTraceConfig traced("veskfactory=2");

    auto idle = Connect(server.port(), flood);
    for (int i = 0; i < flood; ++i) ASSERT_TRUE(idle[i]->connected) << "connection " << i;
    EXPECT_TRUE(Answered(server.port()));
    const auto answeredAt = Clock::now();

    // The client took a place too: the oldest of the rest made room.
    const std::size_t dropped = flood + 1 - VESKPortListener::MaxClients;
    for (std::size_t i = 0; i < dropped; ++i) {
        SCOPED_TRACE(i);
        const RawClient::Seen seen = idle[i]->Await(Clock::now() + 5s);
        EXPECT_TRUE(seen.closed);
        EXPECT_EQ(seen.data, "");
    }
    // The newest are held until their own limit. (On a machine so busy that
    // connecting took longer than the limit, the oldest went by their limit.)
    if (answeredAt < idle.front()->connectedAt + kRequestLimit) {
        for (std::size_t i = dropped; i < flood; ++i) EXPECT_FALSE(idle[i]->ClosedNow()) << "connection " << i;
        EXPECT_EQ(CountTraces(traces, "dropped without an answer to make room: too many clients"), dropped);
    }
}

// A client that asks and never reads its answer (larger than the socket
// buffers) does not stall the others; it is dropped at its answer's limit.
TEST(PortListenerClients, AClientThatNeverReadsCostsOnlyItself) {
    const std::string reference = "IOR:" + std::string(16u << 20, '7');
    RunningListener server(u"APSClassFactory", 0, u"127.0.0.1", reference);
    ASSERT_TRUE(server.ok);
    TraceCapture traces;
    ScopedTraceConfig traced("veskfactory=2");

    RawClient deaf(server.port(), 4096);
    ASSERT_TRUE(deaf.connected);
    ASSERT_TRUE(deaf.Send("APSClassFactory"));
    const std::string answer = Answer(reference, kName);
    for (int i = 0; i < 3; ++i) {
        RawClient reader(server.port());
        ASSERT_TRUE(reader.Send("APSClassFactory"));
        const RawClient::Seen seen = reader.Await(Clock::now() + 10s);
        EXPECT_TRUE(seen.closed);
        EXPECT_TRUE(seen.data == answer) << "client " << i << " got " << seen.data.size() << " of "
                                         << answer.size() << " bytes";
    }
    EXPECT_TRUE(AwaitTrace(traces, "its answer was not taken within 2000 ms",
                           VESKPortListener::AnswerLimit + kRequestLimit + 5s));
}

// Out of file descriptors: a new connection takes the place of a client
// held; with none held, the listener rests between attempts instead of
// spinning, and serves again once descriptors are free.
TEST(PortListenerClients, OutOfFileDescriptors) {
    RunningListener server;
    ASSERT_TRUE(server.ok);
    TraceCapture traces;
    ScopedTraceConfig traced("veskfactory=3");
    RawClient idle(server.port());
    ASSERT_TRUE(idle.connected);
    ASSERT_TRUE(AwaitTrace(traces, kAccepted, 5s));

    DescriptorLimit limit;
    ASSERT_TRUE(limit.Lower(16));
    {
        Exhaustion taken;
        ASSERT_GT(taken.size(), 0u);
        taken.FreeOne();  // for the client's socket, and no more
        EXPECT_TRUE(Answered(server.port()));
        // The listener's side is closed, too, before the descriptors are taken again.
        EXPECT_TRUE(AwaitTrace(traces, "answered", 5s));
    }
    EXPECT_TRUE(idle.Await(Clock::now() + 1s).closed) << "the idle client made room";
    EXPECT_TRUE(traces.containsFragment("dropped without an answer to make room: no file descriptor is free"));

    // Nobody held: nothing to make room with.
    std::optional<Exhaustion> taken(std::in_place);
    taken->FreeOne();
    RawClient late(server.port());
    ASSERT_TRUE(late.connected);
    ASSERT_TRUE(late.Send("APSClassFactory"));
    ASSERT_TRUE(AwaitTrace(traces, "accepting again in", 5s));
    const std::size_t before = CountTraces(traces, "Error in accept");
    std::this_thread::sleep_for(500ms);
    const std::size_t failures = CountTraces(traces, "Error in accept") - before;
    EXPECT_LE(failures, 500ms / VESKPortListener::AcceptPause + 2) << "accept is not retried without a rest";
    taken.reset();
    const RawClient::Seen seen = late.Await(Clock::now() + 5s);
    EXPECT_EQ(seen.data, Answer(kReference, kName));
}

// A stop is noticed at once, also with clients connected, and closes them.
TEST(PortListenerClients, StopClosesTheClientsHeld) {
    auto server = std::make_unique<RunningListener>();
    ASSERT_TRUE(server->ok);
    TraceCapture traces;
    std::optional<ScopedTraceConfig> traced(std::in_place, "veskfactory=3");
    auto clients = Connect(server->port(), 3);
    clients.push_back(std::make_unique<RawClient>(server->port()));
    ASSERT_TRUE(clients.back()->Send("APSClass"));
    const auto until = Clock::now() + 5s;
    while (CountTraces(traces, kAccepted) < clients.size() && Clock::now() < until) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(CountTraces(traces, kAccepted), clients.size());

    server->listener.stop();
    server->listener.join();
    EXPECT_FALSE(server->listener.isRunning());
    for (const auto& c : clients) {
        const RawClient::Seen seen = c->Await(Clock::now() + 5s);
        EXPECT_TRUE(seen.closed);
        EXPECT_EQ(seen.data, "");
        EXPECT_LT(seen.closedAt, c->connectedAt + kRequestLimit) << "closed by the stop, not by the limit";
    }
    traced.reset();
    EXPECT_TRUE(traces.containsFragment("We are stopped with"));
    EXPECT_TRUE(traces.containsFragment("the stop closes 4 client connection(s) without an answer"));
}
