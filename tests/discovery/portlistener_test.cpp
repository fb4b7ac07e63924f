// The reference-by-port exchange over real loopback sockets: VESKPortListener
// as the server, GetIOR as the client, and scripted peers for the answers a
// well-behaved listener never gives.
#include <quixlibhelper/getior.h>
#include <quixlibhelper/veskportlistener.h>

#include <tarnlib/diag.h>
#include <tarnlib/zosocket.h>

#include <gtest/gtest.h>

#include <optional>

#include <dlfcn.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "listenerfixture.h"
#include "peers.h"
#include "quixtest/freeport.h"

using namespace Roradirezozor301;
using namespace TarnLib301;
using namespace discoverytest;

namespace {

/// One GetIOR call with buffers of the given sizes.
struct Call {
    // The status stays -1 only if GetIOR was never reached.
    int status = -1;
    std::string reference, name;
    // Each length is the buffer size going in. After the call, the BufferSizes test expects the
    // text length plus its terminator, both when the text is delivered and when the buffer is too
    // small.
    std::uint32_t referenceLength = 0, nameLength = 0;
};

// Both buffers are filled with 'x'. Reading them back through c_str stops at the first terminator
// GetIOR writes; a buffer left untouched reads back as all x's.
Call Ask(const char* host, std::uint16_t port, const char* kind, std::uint32_t referenceSize = 1024,
         std::uint32_t nameSize = 1024, bool wantName = true) {
    Call c;
    std::string ref(referenceSize, 'x'), name(nameSize, 'x');
    c.referenceLength = referenceSize;
    c.nameLength = nameSize;
    // When no name is wanted, both the name buffer and its length pointer are passed as null
    // together, the only pairing the RefusesUnusableArguments test shows being accepted.
    c.status = GetIOR(host, port, kind, ref.data(), &c.referenceLength, wantName ? name.data() : nullptr,
                      wantName ? &c.nameLength : nullptr);
    if (referenceSize) c.reference = ref.c_str();
    if (wantName && nameSize) c.name = name.c_str();
    return c;
}

}  // namespace

// The kind is matched without regard to letter case. Each reported length counts the terminator,
// so it is one more than the text length.
TEST(PortListener, ServesItsKindInAnyLetterCase) {
    RunningListener server;
    ASSERT_TRUE(server.ok);
    for (const char* kind : {"APSClassFactory", "apsclassfactory", "APSCLASSFACTORY"}) {
        SCOPED_TRACE(kind);
        Call c = Ask("127.0.0.1", server.port(), kind);
        ASSERT_EQ(c.status, GETIOR_OK);
        EXPECT_EQ(c.reference, kReference);
        EXPECT_EQ(c.referenceLength, kReference.size() + 1);
        EXPECT_EQ(c.name, kName);
        EXPECT_EQ(c.nameLength, kName.size() + 1);
    }
}

TEST(PortListener, AnswersNothingToAnotherKind) {
    RunningListener server;
    ASSERT_TRUE(server.ok);
    TraceCapture traces;
    // Traces are enabled only while traced lives, and it is reset before the capture is searched.
    std::optional<ScopedTraceConfig> traced(std::in_place, "veskfactory=1,getior=0");
    // A prefix of the kind, another kind, and a longer kind that starts with it.
    for (const char* kind : {"APSClass", "EventServer", "APSClassFactoryEx"}) {
        SCOPED_TRACE(kind);
        Call c = Ask("127.0.0.1", server.port(), kind);
        EXPECT_EQ(c.status, GETIOR_FAILED);
        EXPECT_EQ(c.reference, "");
    }
    traced.reset();
    EXPECT_TRUE(traces.containsFragment("Request for factory of kind EventServer is received.  But supported kind is "
                                        "APSClassFactory"));
    // Still serving afterwards.
    EXPECT_EQ(Ask("127.0.0.1", server.port(), "APSClassFactory").status, GETIOR_OK);
}

// Each case is one call. Both lengths are expected as text length plus one whether or not the text
// fits. With a 30-character reference, for example, a 30-byte buffer gets GETIOR_BUFFER_TOO_SMALL
// and a length of 31, while a 31-byte buffer gets the text.
TEST(PortListener, BufferSizes) {
    RunningListener server;
    ASSERT_TRUE(server.ok);
    const auto r = static_cast<std::uint32_t>(kReference.size()), n = static_cast<std::uint32_t>(kName.size());
    struct Case {
        const char* what;
        std::uint32_t referenceSize, nameSize;
        bool wantName;
        int status;
        bool referenceDelivered, nameDelivered;
    } cases[] = {
        {"both fit exactly with terminator", r + 1, n + 1, true, GETIOR_OK, true, true},
        {"reference without room for the terminator", r, n + 1, true, GETIOR_BUFFER_TOO_SMALL, false, true},
        {"empty reference buffer", 0, n + 1, true, GETIOR_BUFFER_TOO_SMALL, false, true},
        {"name without room for the terminator", r + 1, n, true, GETIOR_BUFFER_TOO_SMALL, true, false},
        {"both too small", 8, 2, true, GETIOR_BUFFER_TOO_SMALL, false, false},
        {"name not asked for", r + 1, 0, false, GETIOR_OK, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Call got = Ask("127.0.0.1", server.port(), "APSClassFactory", c.referenceSize, c.nameSize, c.wantName);
        EXPECT_EQ(got.status, c.status);
        // Delivered: the text and its size; too small: the size needed.
        EXPECT_EQ(got.referenceLength, r + 1);
        EXPECT_EQ(got.reference, c.referenceDelivered ? kReference : "");
        if (c.wantName) {
            EXPECT_EQ(got.nameLength, n + 1);
            EXPECT_EQ(got.name, c.nameDelivered ? kName : "");
        }
    }
}

// The silent client connects and sends nothing. A readable socket whose recv returns 0 means the
// listener closed it in an orderly way. The elapsed time must reach RequestLimit, so the listener
// did not close it early, and a normal call afterwards shows it is still serving.
TEST(PortListener, DropsASilentClientAtItsLimitAndServesTheNext) {
    RunningListener server;
    ASSERT_TRUE(server.ok);
    CZOSocketGuard silent(CZOSocket::socket());
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(CZOSocket::connectEx(silent.get(), 0x7F000001u, server.port(), std::chrono::seconds(2)));
    ASSERT_EQ(CZOSocket::isReadable(silent.get(), VESKPortListener::RequestLimit + std::chrono::seconds(10)), 1);
    char byte = 0;
    EXPECT_EQ(CZOSocket::recv(silent.get(), &byte, 1), 0) << "closed without an answer";
    EXPECT_GE(std::chrono::steady_clock::now() - start, VESKPortListener::RequestLimit);
    EXPECT_EQ(Ask("127.0.0.1", server.port(), "APSClassFactory").status, GETIOR_OK);
}

TEST(PortListener, StopEndsAWaitingAcceptAndFreesThePort) {
    TraceCapture traces;
    std::optional<ScopedTraceConfig> traced(std::in_place, "veskfactory=3");
    auto server = std::make_unique<RunningListener>();
    ASSERT_TRUE(server->ok);
    const std::uint16_t port = server->port();
    // This first call proves the listener is serving before it is stopped.
    ASSERT_EQ(Ask("127.0.0.1", port, "APSClassFactory").status, GETIOR_OK);
    server->listener.stop();
    server->listener.join();  // returns because of the wake-up connection, not the 10-second poll step
    EXPECT_FALSE(server->listener.isRunning());
    traced.reset();
    EXPECT_TRUE(traces.containsFragment("Successfully faked connection to listening socket to unblock"));
    EXPECT_TRUE(traces.containsFragment("We are stopped with"));
    // Destroying the fixture must release the port, so a later call finds nothing listening and is
    // refused.
    server.reset();
    EXPECT_EQ(Ask("127.0.0.1", port, "APSClassFactory").status, GETIOR_REFUSED);
}

TEST(PortListener, SetupFailures) {
    // The port is taken by another listener.
    RunningListener first;
    ASSERT_TRUE(first.ok);
    // The second listener asks for the port the first already holds, so createSocket must fail.
    VESKPortListener second(u"b", u"APSClassFactory", "IOR:00", u"127.0.0.1", first.port());
    EXPECT_FALSE(second.createSocket());
    // The interface does not resolve.
    VESKPortListener unresolved(u"c", u"APSClassFactory", "IOR:00", u"no-such-host.invalid",
                                quixtest::FreeLoopbackPort());
    EXPECT_FALSE(unresolved.createSocket());
    // Port 0 is reported.
    AssertCapture asserts;
    VESKPortListener portless(u"d", u"APSClassFactory", "IOR:00", u"127.0.0.1", 0);
    // Only the "m_port>0" assertion is checked here; the result of createSocket is ignored.
    portless.createSocket();
    EXPECT_TRUE(asserts.contains("m_port>0"));
}

TEST(PortListener, ListensOnEveryInterfaceWhenNoneIsGiven) {
    RunningListener server(u"APSClassFactory", 0, u"");
    ASSERT_TRUE(server.ok);
    EXPECT_EQ(Ask("127.0.0.1", server.port(), "APSClassFactory").status, GETIOR_OK);
    EXPECT_EQ(Ask("localhost", server.port(), "APSClassFactory").status, GETIOR_OK);
}

TEST(GetIOR, DefaultsAreLoopbackPort13000AndAPSClassFactory) {
    if (CZOSocket::is_port_in_use(GetIORDefaultPort)) GTEST_SKIP() << "port 13000 is taken on this machine";
    RunningListener server(u"APSClassFactory", GetIORDefaultPort);
    ASSERT_TRUE(server.ok);
    // A null host, port 0 and a null kind must fall back to the defaults; the test is skipped when
    // port 13000 is taken.
    Call c = Ask(nullptr, 0, nullptr);
    EXPECT_EQ(c.status, GETIOR_OK);
    EXPECT_EQ(c.reference, kReference);
}

TEST(GetIOR, ConnectionFailures) {
    // The .invalid top-level domain is reserved and never resolves, which gives host-not-found. A
    // free loopback port has no listener, which gives a refused connection.
    EXPECT_EQ(Ask("no-such-host.invalid", 6400, "APSClassFactory").status, GETIOR_HOST_NOT_FOUND);
    EXPECT_EQ(Ask("127.0.0.1", quixtest::FreeLoopbackPort(), "APSClassFactory").status, GETIOR_REFUSED);
}

TEST(GetIOR, RefusesUnusableArguments) {
    std::uint32_t size = 16;
    char buffer[16];
    // Each call has exactly one unusable argument: a null reference buffer, a null size pointer, a
    // name buffer without its size pointer, or an empty kind.
    EXPECT_EQ(GetIOR("127.0.0.1", 1, "k", nullptr, &size, nullptr, nullptr), GETIOR_FAILED);
    EXPECT_EQ(GetIOR("127.0.0.1", 1, "k", buffer, nullptr, nullptr, nullptr), GETIOR_FAILED);
    EXPECT_EQ(GetIOR("127.0.0.1", 1, "k", buffer, &size, buffer, nullptr), GETIOR_FAILED);
    EXPECT_EQ(GetIOR("127.0.0.1", 1, "", buffer, &size, nullptr, nullptr), GETIOR_FAILED);
}

TEST(GetIOR, IsExportedUnderItsPlainName) {
    // The symbol is looked up by its unmangled name, and it must be the same function the test
    // calls directly.
    void* symbol = ::dlsym(RTLD_DEFAULT, "GetIOR");
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(symbol, reinterpret_cast<void*>(&GetIOR));
}

// Each scripted peer reads the request, then sends crafted bytes. The whole answer, as the cases
// build it, is a big-endian 32-bit length and the reference, followed by a length and the name.
TEST(GetIOR, AnswersOfMisbehavingServers) {
    const std::string whole = Answer(kReference, kName);
    struct Case {
        const char* what;
        std::function<void(int)> serve;
        int status;
    } cases[] = {
        {"answer one byte at a time",
         [&](int fd) {
             RecvSome(fd, 2000);
             for (char c : whole) SendAll(fd, std::string(1, c));
         },
         GETIOR_OK},
        {"a reference of 4 GiB announced",
         [&](int fd) {
             RecvSome(fd, 2000);
             // The peer announces 0xFFFFFFFF bytes but sends only 4 before closing; the call must
             // fail.
             SendAll(fd, BigEndian32(0xFFFFFFFFu) + "IOR:");
         },
         GETIOR_FAILED},
        {"a name longer than the bound announced",
         [&](int fd) {
             RecvSome(fd, 2000);
             // A valid 4-byte reference is followed by an announced name length of 1048577 bytes.
             SendAll(fd, BigEndian32(4) + "IOR:" + BigEndian32((1u << 20) + 1));
         },
         GETIOR_FAILED},
        {"closed in the middle of the reference",
         [&](int fd) {
             RecvSome(fd, 2000);
             SendAll(fd, whole.substr(0, 10));
         },
         GETIOR_FAILED},
        {"closed before the name",
         [&](int fd) {
             RecvSome(fd, 2000);
             SendAll(fd, BigEndian32(static_cast<std::uint32_t>(kReference.size())) + kReference);
         },
         GETIOR_FAILED},
        {"a length cut short",
         [&](int fd) {
             RecvSome(fd, 2000);
             // Only two of the four length bytes arrive before the peer closes.
             SendAll(fd, std::string("\0\0", 2));
         },
         GETIOR_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer peer(c.serve);
        Call got = Ask("127.0.0.1", peer.port(), "APSClassFactory");
        EXPECT_EQ(got.status, c.status);
        if (c.status == GETIOR_OK) {
            EXPECT_EQ(got.reference, kReference);
            EXPECT_EQ(got.name, kName);
        } else {
            EXPECT_EQ(got.reference, "");
            // On failure the reference length must keep the 1024 it was given, rather than being
            // set to a needed size.
            EXPECT_EQ(got.referenceLength, 1024u) << "left alone on failure";
        }
    }
}

// The peer records exactly what arrived, which must be the kind's bytes unchanged, with no change
// of letter case, no length prefix and no terminator.
TEST(GetIOR, SendsTheKindAsItStands) {
    std::string received;
    ScriptedServer peer([&](int fd) {
        received = RecvSome(fd, 2000);
        SendAll(fd, Answer(kReference, kName));
    });
    EXPECT_EQ(Ask("127.0.0.1", peer.port(), "ReportServer").status, GETIOR_OK);
    EXPECT_EQ(received, "ReportServer");
}
