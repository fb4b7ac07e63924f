// The HTTP server of the metrics: the address, and the plug-in that serves it.
#include <quixlibhelper/metricsserver.h>

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include <quixlibhelper/metricstext.h>
#include <tarnlib/sharedlibrary.h>

#include "quixmetricshttp.h"

namespace Roradirezozor301::metrics {

std::pair<std::string, std::uint16_t> ParseListenAddress(const std::string& address) {
    std::string host = "127.0.0.1", port = address;
    if (!address.empty() && address.front() == '[') {
        const auto close = address.find("]:");
        if (close == std::string::npos) throw std::invalid_argument("'" + address + "' is not [IPV6]:PORT");
        host = address.substr(1, close - 1);
        port = address.substr(close + 2);
    } else if (const auto colon = address.rfind(':'); colon != std::string::npos) {
        host = address.substr(0, colon);
        port = address.substr(colon + 1);
        if (host.find(':') != std::string::npos)
            throw std::invalid_argument("'" + address + "': write an IPv6 address in brackets, [ADDRESS]:PORT");
    }
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (host.empty() || port.empty() || ec != std::errc() || end != port.data() + port.size() || value > 65535)
        throw std::invalid_argument("'" + address + "' is not [HOST:]PORT with a port from 0 to 65535");
    return {host, static_cast<std::uint16_t>(value)};
}

namespace {

/// The HTTP plug-in, loaded on first use from the folder of this library
/// when it is there (the build tree and an installed tree keep them side by
/// side), else along the loader's search path. Never unloaded: the servers
/// it made run its code. A file that cannot be loaded is tried again next time.
class HttpPlugin {
public:
    static const HttpPlugin& Instance() {
        static const HttpPlugin* const plugin = new HttpPlugin();
        return *plugin;
    }

    std::unique_ptr<detail::MetricsHttpServer> start(const detail::MetricsHttpSettings& settings) const {
        return std::unique_ptr<detail::MetricsHttpServer>(m_start(settings));
    }

private:
    HttpPlugin() {
        using TarnLib301::CSharedLibrary;
        m_library.LoadLibraryBeside(
            CSharedLibrary::DllName2FileName(TarnLib301::SWCharString::FromUtf8(detail::MetricsHttpPluginName)),
            reinterpret_cast<const void*>(&ParseListenAddress));
        m_start = m_library.GetFunction<detail::QuixMetricsHttpStartFn>(detail::MetricsHttpPluginEntry);
        if (!m_start)
            throw TarnLib301::CSharedLibraryException(
                m_library.GetFileName(), std::string("no entry point ") + detail::MetricsHttpPluginEntry +
                                             ": the HTTP plug-in belongs to another version of the library");
    }

    TarnLib301::CSharedLibrary m_library;
    detail::QuixMetricsHttpStartFn m_start = nullptr;
};

}  // namespace

MetricsServer::MetricsServer(const std::string& address) : MetricsServer(address, Options()) {}

MetricsServer::MetricsServer(const std::string& address, Options options, const Registry& registry) {
    const auto [host, port] = ParseListenAddress(address);
    detail::MetricsHttpSettings settings;
    settings.host = host;
    settings.port = port;
    settings.threads = std::max(options.threads, 1);
    settings.ioTimeout = std::chrono::duration_cast<std::chrono::seconds>(options.ioTimeout);
    settings.renderMetrics = [&registry](std::string& text) { AppendText(registry, text); };
    settings.contentType = TextContentType;
    settings.routes = std::move(options.routes);
    m_server = HttpPlugin::Instance().start(settings);
    m_host = host;
    m_port = m_server->port();
}

MetricsServer::~MetricsServer() = default;

std::string MetricsServer::url() const {
    const bool v6 = m_host.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + m_host + "]" : m_host) + ":" + std::to_string(m_port);
}

}  // namespace Roradirezozor301::metrics
