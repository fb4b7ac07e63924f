// GetIOR through SOCKS proxies: a real Dante server on loopback for SOCKS 4
// and 5 without authentication, and a scripted SOCKS 5 peer for user name
// and password and for proxies that refuse.
#include <quixlibhelper/getior.h>
#include <quixlibhelper/veskportlistener.h>

#include <tarnlib/diag.h>

#include <gtest/gtest.h>

#include <optional>

#include <chrono>
#include <string>
#include <thread>

#include "peers.h"
#include "quixtest/freeport.h"

using namespace Roradirezozor301;
using namespace TarnLib301;
using namespace discoverytest;

namespace {

// The reference the listener in ThroughDante hands out, which each successful Ask must return
// unchanged.
const std::string kReference = "IOR:000000000000002649444c3a";
const std::string kName = "behind-the-firewall";

// Always asks for the kind "APSClassFactory" with 256-byte buffers. It returns the status and
// clears *reference unless the status is GETIOR_OK.
int Ask(const std::string& host, std::uint16_t port, std::string* reference = nullptr) {
    char ref[256], name[256];
    std::uint32_t refLen = sizeof ref, nameLen = sizeof name;
    int st = GetIOR(host.c_str(), port, "APSClassFactory", ref, &refLen, name, &nameLen);
    if (reference) *reference = st == GETIOR_OK ? ref : "";
    return st;
}

// Skips when danted is absent. Otherwise it runs a Dante proxy and a port listener on a free
// loopback port, which answers the kind "APSClassFactory" with kReference.
class ThroughDante : public ::testing::Test {
protected:
    void SetUp() override {
        if (!DanteProxy::Available()) GTEST_SKIP() << "danted is not installed (scripts/deps.sh installs it)";
        proxy = std::make_unique<DanteProxy>();
        ASSERT_TRUE(proxy->running()) << proxy->log();
        listener = std::make_unique<VESKPortListener>(u"behind-the-firewall", u"APSClassFactory", kReference,
                                                      u"127.0.0.1", quixtest::FreeLoopbackPort());
        // Both the socket creation and the listener's start must succeed before any test uses the
        // port.
        ASSERT_TRUE(listener->createSocket() && listener->start());
    }
    void TearDown() override {
        // The listener is null when SetUp skipped or stopped before creating it.
        if (listener) listener->stopAndJoin();
    }
    std::string Proxy(int version) const { return std::to_string(version) + ";127.0.0.1:" + std::to_string(proxy->port()); }

    std::unique_ptr<DanteProxy> proxy;
    std::unique_ptr<VESKPortListener> listener;
};

}  // namespace

TEST_F(ThroughDante, ReachesTheListener) {
    const std::uint16_t port = listener->getPort();
    struct Case {
        const char* what;
        std::string host;
    } cases[] = {
        {"SOCKS 5, numeric target", "socks://" + Proxy(5) + "/127.0.0.1"},
        {"SOCKS 5, target resolved by the proxy", "socks://" + Proxy(5) + "/localhost"},
        {"SOCKS 4", "socks://" + Proxy(4) + "/127.0.0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string reference;
        EXPECT_EQ(Ask(c.host, port, &reference), GETIOR_OK) << proxy->log();
        EXPECT_EQ(reference, kReference);
    }
}

TEST_F(ThroughDante, AChainOfProxies) {
    // Dante will not connect to itself, so the second hop is another one.
    DanteProxy second;
    ASSERT_TRUE(second.running()) << second.log();
    // Entries of the chain are joined by '&' and the target follows '/'. Here a SOCKS 5 hop leads
    // to a SOCKS 4 hop, which connects to 127.0.0.1.
    const std::string chain = "socks://" + Proxy(5) + "&4;127.0.0.1:" + std::to_string(second.port()) + "/127.0.0.1";
    std::string reference;
    EXPECT_EQ(Ask(chain, listener->getPort(), &reference), GETIOR_OK) << proxy->log() << second.log();
    EXPECT_EQ(reference, kReference);
}

TEST_F(ThroughDante, ReportsARefusedTarget) {
    // Nothing listens on this port, so the proxy's connection to the target fails, and both SOCKS
    // versions must report GETIOR_REFUSED.
    const std::uint16_t closed = quixtest::FreeLoopbackPort();
    EXPECT_EQ(Ask("socks://" + Proxy(5) + "/127.0.0.1", closed), GETIOR_REFUSED);
    EXPECT_EQ(Ask("socks://" + Proxy(4) + "/127.0.0.1", closed), GETIOR_REFUSED);
}

TEST(GetIORSocks, ProxyFailures) {
    const std::uint16_t nowhere = quixtest::FreeLoopbackPort();
    // The handler reads and returns without sending any reply, which the "closes without
    // answering" case relies on.
    ScriptedServer silentProxy([](int fd) { RecvSome(fd, 200); });
    const std::string silent = "127.0.0.1:" + std::to_string(silentProxy.port());
    // Sleeping 6 seconds keeps this proxy silent past the 5 seconds the time-out case expects.
    ScriptedServer stalledProxy([](int) { std::this_thread::sleep_for(std::chrono::seconds(6)); });
    const std::string stalled = "127.0.0.1:" + std::to_string(stalledProxy.port());
    struct Case {
        const char* what;
        std::string host;
        int status;
    } cases[] = {
        {"proxy refuses connections", "socks://5;127.0.0.1:" + std::to_string(nowhere) + "/127.0.0.1", GETIOR_REFUSED},
        {"proxy name does not resolve", "socks://5;no-such-proxy.invalid:1080/127.0.0.1", GETIOR_HOST_NOT_FOUND},
        {"SOCKS 4 target name does not resolve", "socks://4;" + silent + "/no-such-host.invalid",
         GETIOR_HOST_NOT_FOUND},
        {"proxy closes without answering", "socks://5;" + silent + "/127.0.0.1", GETIOR_FAILED},
        {"proxy never answers within the 5 seconds", "socks://5;" + stalled + "/127.0.0.1", GETIOR_TIMED_OUT},
        {"malformed proxy list", "socks://7;127.0.0.1:1080/127.0.0.1", GETIOR_FAILED},
        {"no target", "socks://5;127.0.0.1:1080/", GETIOR_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Port 13000 is only the target's port; none of these cases gets as far as the target.
        EXPECT_EQ(Ask(c.host, 13000), c.status);
    }
}

namespace {

/// A SOCKS 5 proxy that wants user "alice" with password "s3cret", records
/// the target it is asked for and then answers as a port listener itself.
struct PasswordProxy {
    // Filled from the domain-name CONNECT request, for example "cms.example.com:6400".
    std::string target;   // "host:port" as requested
    // Holds the raw method bytes of the greeting, such as 0x00 for no authentication and 0x02 for
    // user name and password.
    std::string methods;  // the methods the client offered
    ScriptedServer server{[this](int fd) { Serve(fd); }};

    void Serve(int fd) {
        // The greeting is the version byte and the count of methods that follow.
        std::string hello = RecvExact(fd, 2);
        if (hello.size() != 2) return;
        methods = RecvExact(fd, static_cast<unsigned char>(hello[1]));
        // Without method 0x02 it answers 0xFF, meaning no method is acceptable, and stops.
        if (methods.find('\x02') == std::string::npos) {
            SendAll(fd, std::string("\x05\xFF", 2));
            return;
        }
        SendAll(fd, std::string("\x05\x02", 2));
        // The sub-negotiation starts with its version byte (0x01) and the user name's length, then
        // the password's length and the password.
        std::string head = RecvExact(fd, 2);
        std::string user = RecvExact(fd, static_cast<unsigned char>(head[1]));
        std::string plen = RecvExact(fd, 1);
        std::string password = RecvExact(fd, static_cast<unsigned char>(plen[0]));
        const bool good = head[0] == '\x01' && user == "alice" && password == "s3cret";
        // Status 0 accepts and any other value refuses; on a refusal the exchange ends there.
        SendAll(fd, std::string("\x01", 1) + (good ? '\x00' : '\x01'));
        if (!good) return;
        // Reads the version, command, reserved and address-type bytes plus one more. With type
        // 0x03 (domain name) that byte is the name's length.
        std::string req = RecvExact(fd, 5);
        if (req.size() != 5 || req[3] != '\x03') return;
        // The name is followed by two big-endian port bytes. For example, 6400 arrives as 0x19
        // 0x00, and (25 << 8) | 0 gives 6400.
        std::string rest = RecvExact(fd, static_cast<unsigned char>(req[4]) + 2u);
        const std::size_t n = static_cast<unsigned char>(req[4]);
        target = rest.substr(0, n) + ":" +
                 std::to_string((static_cast<unsigned char>(rest[n]) << 8) | static_cast<unsigned char>(rest[n + 1]));
        // Success, bound to a name (the client must skip a variable-length address).
        SendAll(fd, std::string("\x05\x00\x00\x03\x04", 5) + "bind" + std::string("\x04\x38", 2));
        // After CONNECT, the same stream carries the GetIOR exchange, so the proxy answers the
        // kind itself.
        if (RecvSome(fd, 2000) == "APSClassFactory") SendAll(fd, Answer(kReference, kName));
    }
};

}  // namespace

TEST(GetIORSocks, UserNameAndPassword) {
    PasswordProxy proxy;
    const std::string at = "@127.0.0.1:" + std::to_string(proxy.server.port());
    std::string reference;
    // Credentials go as "user:password@" before the proxy's host and port. The target name travels
    // to the proxy unresolved.
    EXPECT_EQ(Ask("socks://5;alice:s3cret" + at + "/cms.example.com", 6400, &reference), GETIOR_OK);
    EXPECT_EQ(reference, kReference);
    EXPECT_EQ(proxy.target, "cms.example.com:6400");
    EXPECT_NE(proxy.methods.find('\x00'), std::string::npos) << "no-authentication is offered too";

    // Traces of "getior" at level 3 are recorded during the refused attempt. The configuration
    // ends before the records are searched for the wrong password.
    TraceCapture traces;
    std::optional<ScopedTraceConfig> traced(std::in_place, "getior=3");
    EXPECT_EQ(Ask("socks://5;alice:wrong" + at + "/cms.example.com", 6400), GETIOR_FAILED);
    traced.reset();
    for (const auto& r : traces.records()) EXPECT_EQ(r.text.find("wrong"), std::string::npos) << r.text;

    // Without credentials the proxy accepts none of the offered methods.
    EXPECT_EQ(Ask("socks://5;127.0.0.1:" + std::to_string(proxy.server.port()) + "/cms.example.com", 6400),
              GETIOR_FAILED);
}
