// MetricsServer: an HTTP server (cpp-httplib) of the process's own that
// answers GET /metrics with the Prometheus text format of a metrics registry
// (<quixlibhelper/metrics.h>, <quixlibhelper/metricstext.h>). A host may add
// routes of its own (a status page) through Options::routes; it needs
// <httplib.h> (Debian's libcpp-httplib-dev) for that, nothing otherwise.
// The HTTP code lives in a plug-in (libquixmetricshttp.so, installed beside
// the library) loaded by the first MetricsServer, so that a process serving
// no HTTP never loads cpp-httplib.
//
// It listens on the address it is given, [HOST:]PORT, on the loopback
// interface (127.0.0.1) unless a host is given (0.0.0.0 for every
// interface); port 0 takes a free one (port() tells which). Requests are
// served from a small pool of threads of its own, each read and write
// within Options::ioTimeout, so a slow or silent HTTP client costs only a
// thread of this pool for that long, never the requests of the library.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <quixlibhelper/metrics.h>

namespace httplib {
class Server;
}

namespace Roradirezozor301::metrics {

namespace detail {
class MetricsHttpServer;
}

class MetricsServer {
public:
    struct Options {
        /// Adds routes besides GET /metrics (called once, before listening).
        std::function<void(httplib::Server&)> routes;
        /// Threads that serve requests (an open keep-alive connection or a
        /// stream holds one).
        int threads = 8;
        /// The longest wait for one read or write of a client.
        std::chrono::seconds ioTimeout{5};
    };

    /// Starts serving on `address` ("[HOST:]PORT" or "[IPV6]:PORT").
    /// Throws std::invalid_argument for an address that is not one, and
    /// std::runtime_error (with the system's reason) when it cannot listen there
    /// (TarnLib301::CSharedLibraryException, one of these, when the HTTP
    /// plug-in cannot be loaded).
    explicit MetricsServer(const std::string& address);
    MetricsServer(const std::string& address, Options options, const Registry& registry = Registry::Process());
    /// Stops listening, ends the requests in flight and joins the threads.
    ~MetricsServer();
    MetricsServer(const MetricsServer&) = delete;
    MetricsServer& operator=(const MetricsServer&) = delete;

    /// The host and port it listens on ("127.0.0.1", 9464).
    const std::string& host() const noexcept { return m_host; }
    std::uint16_t port() const noexcept { return m_port; }
    /// "http://HOST:PORT" (an IPv6 host in brackets).
    std::string url() const;

private:
    std::unique_ptr<detail::MetricsHttpServer> m_server;
    std::string m_host;
    std::uint16_t m_port = 0;
};

/// Splits "[HOST:]PORT" (or "[IPV6]:PORT") into its host (127.0.0.1 when
/// left out) and port (0 to 65535). Throws std::invalid_argument with what
/// is wrong.
std::pair<std::string, std::uint16_t> ParseListenAddress(const std::string& address);

}  // namespace Roradirezozor301::metrics
