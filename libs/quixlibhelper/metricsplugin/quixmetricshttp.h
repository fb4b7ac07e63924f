// The interface between the library and its HTTP plug-in
// (libquixmetricshttp.so), the only code of the library that needs
// cpp-httplib. MetricsServer loads the plug-in when it is first constructed,
// so a process that serves no HTTP never loads cpp-httplib (nor the
// compression and TLS libraries it brings along).
//
// The plug-in is built with the library from the same tree; the entry
// point's name carries the version of this layout, so a plug-in of another
// layout is not found instead of being misused.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace httplib {
class Server;
}

namespace Roradirezozor301::metrics::detail {

/// The plug-in's base name and its entry point (QuixMetricsHttpStartFn).
inline constexpr const char* MetricsHttpPluginName = "quixmetricshttp";
inline constexpr const char* MetricsHttpPluginEntry = "QuixMetricsHttp_Start_v1";

/// What the HTTP server is to do.
struct MetricsHttpSettings {
    std::string host;           ///< the address to listen on ("127.0.0.1", "::1", "0.0.0.0")
    std::uint16_t port = 0;     ///< 0: a free port
    int threads = 1;            ///< threads that serve requests (at least 1)
    std::chrono::seconds ioTimeout{5};
    /// Writes the body of GET /metrics into its argument (emptied before).
    std::function<void(std::string&)> renderMetrics;
    const char* contentType = "text/plain";
    /// Adds the host's own routes (may be empty).
    std::function<void(httplib::Server&)> routes;
};

/// One running HTTP server; deleting it stops listening, ends the requests
/// in flight and joins its threads.
class MetricsHttpServer {
public:
    virtual ~MetricsHttpServer() = default;
    /// The port it listens on.
    virtual std::uint16_t port() const noexcept = 0;
};

/// Starts a server (listening when it returns). Throws std::runtime_error
/// (with the system's reason) when it cannot listen there.
using QuixMetricsHttpStartFn = MetricsHttpServer* (*)(const MetricsHttpSettings& settings);

}  // namespace Roradirezozor301::metrics::detail
