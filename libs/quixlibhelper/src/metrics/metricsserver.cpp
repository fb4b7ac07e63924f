// The HTTP server of the metrics, over cpp-httplib.
#include <quixlibhelper/metricsserver.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>

#include <httplib.h>
#include <sys/socket.h>

#include <quixlibhelper/metricstext.h>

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

MetricsServer::MetricsServer(const std::string& address) : MetricsServer(address, Options()) {}

MetricsServer::MetricsServer(const std::string& address, Options options, const Registry& registry)
    : m_server(std::make_unique<httplib::Server>()) {
    const auto [host, port] = ParseListenAddress(address);
    m_host = host;
    const int threads = std::max(options.threads, 1);
    m_server->new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
    const auto timeout = std::chrono::duration_cast<std::chrono::seconds>(options.ioTimeout).count();
    m_server->set_read_timeout(timeout, 0);
    m_server->set_write_timeout(timeout, 0);
    m_server->set_keep_alive_timeout(timeout);
    m_server->set_payload_max_length(64 * 1024);  // nothing here takes a body
    // An answer's last segment goes out at once instead of waiting for the
    // client's delayed acknowledgement of the one before (some 40 ms).
    m_server->set_tcp_nodelay(true);
    // The library's default also sets SO_REUSEPORT, with which a second
    // process would share the port silently instead of being refused.
    m_server->set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    m_server->Get("/metrics", [&registry](const httplib::Request&, httplib::Response& response) {
        // Rendered into memory this thread used for the last answer: a large
        // registry's text (a megabyte for 500 servers) grows no new buffer
        // step by step each time.
        thread_local std::string text;
        text.clear();
        AppendText(registry, text);
        response.set_header("Cache-Control", "no-store");
        response.set_content(text.data(), text.size(), TextContentType);
        if (text.capacity() > 4 * text.size() + 65536) std::string().swap(text);  // the registry shrank a lot
    });
    if (options.routes) options.routes(*m_server);

    errno = 0;
    bool bound = false;
    if (port == 0) {
        const int any = m_server->bind_to_any_port(host);  // -1 when it cannot
        bound = any > 0;
        if (bound) m_port = static_cast<std::uint16_t>(any);
    } else {
        bound = m_server->bind_to_port(host, port);
    }
    if (!bound) {
        const std::string why = errno ? std::strerror(errno) : "the address does not resolve or is not usable";
        throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port) + ": " + why);
    }
    if (port != 0) m_port = port;
    m_thread = std::thread([server = m_server.get()] { server->listen_after_bind(); });
    // Stopping before the loop runs would not reach it: wait until it does.
    for (int i = 0; i < 5000 && !m_server->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

MetricsServer::~MetricsServer() {
    m_server->stop();
    if (m_thread.joinable()) m_thread.join();
}

std::string MetricsServer::url() const {
    const bool v6 = m_host.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + m_host + "]" : m_host) + ":" + std::to_string(m_port);
}

}  // namespace Roradirezozor301::metrics
