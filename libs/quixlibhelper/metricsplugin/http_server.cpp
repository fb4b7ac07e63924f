// The plug-in's HTTP server (see quixmetricshttp.h), over cpp-httplib.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>
#include <type_traits>

#include <httplib.h>
#include <sys/socket.h>

#include "quixmetricshttp.h"

namespace Roradirezozor301::metrics::detail {

namespace {

class HttplibServer final : public MetricsHttpServer {
public:
    explicit HttplibServer(const MetricsHttpSettings& s) : m_server(std::make_unique<httplib::Server>()) {
        const int threads = std::max(s.threads, 1);
        m_server->new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
        const auto timeout = s.ioTimeout.count();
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
        m_server->Get("/metrics", [render = s.renderMetrics, type = std::string(s.contentType)](
                                      const httplib::Request&, httplib::Response& response) {
            // Rendered into memory this thread used for the last answer: a large
            // registry's text (a megabyte for 500 servers) grows no new buffer
            // step by step each time.
            thread_local std::string text;
            text.clear();
            render(text);
            response.set_header("Cache-Control", "no-store");
            response.set_content(text.data(), text.size(), type.c_str());
            if (text.capacity() > 4 * text.size() + 65536) std::string().swap(text);  // the registry shrank a lot
        });
        if (s.routes) s.routes(*m_server);

        errno = 0;
        bool bound = false;
        if (s.port == 0) {
            const int any = m_server->bind_to_any_port(s.host);  // -1 when it cannot
            bound = any > 0;
            if (bound) m_port = static_cast<std::uint16_t>(any);
        } else {
            bound = m_server->bind_to_port(s.host, s.port);
            m_port = s.port;
        }
        if (!bound) {
            const std::string why = errno ? std::strerror(errno) : "the address does not resolve or is not usable";
            throw std::runtime_error("cannot listen on " + s.host + ":" + std::to_string(s.port) + ": " + why);
        }
        m_thread = std::thread([server = m_server.get()] { server->listen_after_bind(); });
        // Stopping before the loop runs would not reach it: wait until it does.
        for (int i = 0; i < 5000 && !m_server->is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    ~HttplibServer() override {
        m_server->stop();
        if (m_thread.joinable()) m_thread.join();
    }

    std::uint16_t port() const noexcept override { return m_port; }

private:
    std::unique_ptr<httplib::Server> m_server;
    std::uint16_t m_port = 0;
    std::thread m_thread;
};

}  // namespace

}  // namespace Roradirezozor301::metrics::detail

extern "C" __attribute__((visibility("default"))) Roradirezozor301::metrics::detail::MetricsHttpServer*
QuixMetricsHttp_Start_v1(const Roradirezozor301::metrics::detail::MetricsHttpSettings& settings) {
    using namespace Roradirezozor301::metrics::detail;
    // Checked against the library's declaration of the entry point.
    static_assert(std::is_same_v<decltype(&QuixMetricsHttp_Start_v1), QuixMetricsHttpStartFn>);
    return new HttplibServer(settings);
}
