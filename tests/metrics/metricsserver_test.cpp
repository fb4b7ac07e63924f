// The metrics' HTTP server on real loopback sockets: what it answers, where
// it listens, and that a silent client holds up no other.
#include <chrono>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <quixlibhelper/metrics.h>
#include <quixlibhelper/metricsserver.h>
#include <quixlibhelper/metricstext.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace metrics = Roradirezozor301::metrics;
using ::testing::HasSubstr;

namespace {

TEST(MetricsAddress, ParsesHostAndPortAndRefusesTheRest) {
    struct Case {
        const char* text;
        const char* host;
        int port;  // -1: refused
    };
    const Case cases[] = {
        {"9464", "127.0.0.1", 9464},     {"0", "127.0.0.1", 0},          {"0.0.0.0:80", "0.0.0.0", 80},
        {"[::1]:9000", "::1", 9000},     {"localhost:65535", "localhost", 65535},
        {"65536", "", -1},               {"", "", -1},                   {"abc", "", -1},
        {":80", "", -1},                 {"host:", "", -1},              {"::1:80", "", -1},
        {"[::1]80", "", -1},             {"12 ", "", -1},                {"-1", "", -1},
    };
    for (const Case& c : cases) {
        if (c.port < 0) {
            EXPECT_THROW(metrics::ParseListenAddress(c.text), std::invalid_argument) << c.text;
        } else {
            const auto [host, port] = metrics::ParseListenAddress(c.text);
            EXPECT_EQ(host, c.host) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        }
    }
}

TEST(MetricsServer, ServesTheTextFormatOnLoopback) {
    metrics::Registry registry;
    registry.counter("srv_requests_total", "Requests.", {{"kind", "x"}}).inc(5);
    // Address "0" lets the system pick a free port. port() reports the one actually bound, so it
    // is nonzero and the URL is built from it.
    metrics::MetricsServer server("0", {}, registry);
    EXPECT_EQ(server.host(), "127.0.0.1");
    ASSERT_NE(server.port(), 0);
    EXPECT_EQ(server.url(), "http://127.0.0.1:" + std::to_string(server.port()));

    httplib::Client client("127.0.0.1", server.port());
    // Five-second timeouts keep a server that never answers from hanging the test.
    client.set_connection_timeout(5);
    client.set_read_timeout(5);
    auto r = client.Get("/metrics");
    ASSERT_TRUE(r) << httplib::to_string(r.error());
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Type"), metrics::TextContentType);
    // The body equals Text of the same registry.
    EXPECT_EQ(r->body, metrics::Text(registry));
    EXPECT_THAT(r->body, HasSubstr("srv_requests_total{kind=\"x\"} 5\n"));
    // GET /metrics answers 200. Another path gives 404, and a POST to /metrics is only required
    // not to give 200.
    r = client.Get("/other");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404);
    r = client.Post("/metrics", "x", "text/plain");
    ASSERT_TRUE(r);
    EXPECT_NE(r->status, 200);
}

// A second server on the port of a live one throws runtime_error whose message names the address,
// and FAIL runs only if the constructor returns. A bad address text throws invalid_argument and a
// host that cannot be resolved throws runtime_error, so the two kinds of failure are told apart by
// type.
TEST(MetricsServer, ReportsAnAddressInUseWithTheSystemsReason) {
    metrics::MetricsServer first("0");
    try {
        metrics::MetricsServer second(std::to_string(first.port()));
        FAIL() << "a second server listened on the same port";
    } catch (const std::runtime_error& e) {
        EXPECT_THAT(e.what(), HasSubstr("cannot listen on 127.0.0.1:" + std::to_string(first.port())));
    }
    EXPECT_THROW(metrics::MetricsServer("nonsense"), std::invalid_argument);
    EXPECT_THROW(metrics::MetricsServer("no.such.host.invalid:0"), std::runtime_error);
}

// The server has two worker threads and a two-second I/O timeout. The silent connection may occupy
// one thread, so the GET must be served by the other in under two seconds, before that timeout
// could free a thread.
TEST(MetricsServer, ASilentClientHoldsUpNoOtherRequest) {
    metrics::MetricsServer::Options options;
    options.threads = 2;
    options.ioTimeout = std::chrono::seconds(2);
    metrics::MetricsServer server("0", options);
    // A client that connects and never sends its request.
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(silent, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server.port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Close shuts the raw socket on every way out of the test, including a failed ASSERT below.
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } closeSilent{silent};
    httplib::Client client("127.0.0.1", server.port());
    client.set_read_timeout(5);
    const auto start = std::chrono::steady_clock::now();
    auto r = client.Get("/metrics");
    ASSERT_TRUE(r) << httplib::to_string(r.error());
    EXPECT_EQ(r->status, 200);
    // Answered while the silent client still waits for its time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

}  // namespace
