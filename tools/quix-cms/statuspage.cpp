/*
 * Builds the status page's HTTP routes on the metrics server: the page's files from the
 * statusassets table, the board's status as JSON, and the board's discovery feed as server-sent
 * events. Each /api/events request keeps one server thread inside a chunked content provider. That
 * provider waits on eventsAfter for up to kKeepAlive, sends what it got and moves a per-stream
 * cursor to the last number sent. One atomic counter, shared by every copy of the route lambdas,
 * caps how many streams are open at once. A slot is taken on entry and given back by the
 * provider's release callback.
 */
#include "statuspage.h"

#include <atomic>
#include <charconv>

#include <httplib.h>

#include "statusassets.h"

namespace quixcms {

namespace {

using Json = nlohmann::ordered_json;

/// How long an event stream waits for an event before it sends a comment,
/// so that a page sees a live connection and a closed one is noticed.
constexpr std::chrono::seconds kKeepAlive{10};

// Set on each answer served from the board or the asset table; no-store makes every visit fetch a
// fresh status instead of a cached one.
void Headers(httplib::Response& response) {
    // Everything comes from this server; nothing may frame the page.
    response.set_header("Content-Security-Policy",
                        "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self'; "
                        "frame-ancestors 'none'");
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_header("Cache-Control", "no-store");
}

// An unknown path gets a bare 404 without the common headers; a found asset is sent with the
// content type the table gives.
void ServeAsset(const std::string& path, httplib::Response& response) {
    const statusassets::Asset* asset = statusassets::Find(path);
    if (!asset) {
        response.status = 404;
        return;
    }
    Headers(response);
    response.set_content(std::string(asset->body), std::string(asset->contentType).c_str());
}

// An absent header gives empty text, so from_chars fails and the stream starts at the oldest event
// the board still holds. Trailing characters ("12x") or a number too large for 64 bits also give
// 0. Example: "42" yields 42, and the page then receives events 43 onward.
std::uint64_t LastEventId(const httplib::Request& request) {
    const std::string text = request.get_header_value("Last-Event-ID");
    std::uint64_t id = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    return ec == std::errc() && end == text.data() + text.size() ? id : 0;
}

}  // namespace

Roradirezozor301::metrics::MetricsServer::Options StatusPageOptions(std::shared_ptr<StatusBoard> board, int threads) {
    Roradirezozor301::metrics::MetricsServer::Options options;
    // At least 3 threads, so at least one stream slot remains; the default of 8 leaves 6 streams.
    options.threads = std::max(threads, 3);
    const int maxStreams = options.threads - 2;
    auto streams = std::make_shared<std::atomic<int>>(0);
    options.routes = [board, maxStreams, streams](httplib::Server& server) {
        server.Get("/", [](const httplib::Request&, httplib::Response& response) { ServeAsset("/index.html", response); });
        // Only these three names match; the request path is looked up unchanged, with its leading
        // slash.
        server.Get("/(index\\.html|status\\.css|status\\.js)", [](const httplib::Request& request, httplib::Response& response) {
            ServeAsset(request.path, response);
        });
        server.Get("/api/status", [board](const httplib::Request&, httplib::Response& response) {
            Headers(response);
            // Compact output; replace turns invalid UTF-8 in stored names into replacement
            // characters instead of throwing from dump.
            response.set_content(board->status().dump(-1, ' ', false, Json::error_handler_t::replace),
                                 "application/json; charset=utf-8");
        });
        server.Get("/api/events", [board, maxStreams, streams](const httplib::Request& request,
                                                               httplib::Response& response) {
            // fetch_add returns the count before this request. With maxStreams 6, the seventh
            // request sees 6, undoes its increment and is refused.
            if (streams->fetch_add(1) >= maxStreams) {
                streams->fetch_sub(1);
                response.status = 503;
                response.set_header("Retry-After", "10");
                response.set_content("too many event streams are open", "text/plain; charset=utf-8");
                return;
            }
            Headers(response);
            // Shared so that every call of the provider sees and advances the same position; it
            // holds the number of the last event written.
            auto cursor = std::make_shared<std::uint64_t>(LastEventId(request));
            // The second callback runs when the response ends for any reason and gives the
            // stream's slot back.
            response.set_chunked_content_provider(
                "text/event-stream",
                [board, cursor](std::size_t, httplib::DataSink& sink) {
                    // Blocks for up to kKeepAlive; an empty result means a timeout or a closed
                    // board.
                    const auto entries = board->eventsAfter(*cursor, kKeepAlive);
                    // Checked after the wait, so close() ends every stream promptly instead of
                    // sending it one more keep-alive.
                    if (board->closed()) {
                        sink.done();
                        return true;
                    }
                    std::string out;
                    // An SSE comment line, ignored by the browser's EventSource; a failed write
                    // here is how a gone client is noticed.
                    if (entries.empty()) out = ": alive\n\n";
                    for (const auto& e : entries) {
                        // The id line is what the browser sends back as Last-Event-ID when it
                        // reconnects.
                        out += "id: " + std::to_string(e.seq) + "\nevent: discovery\ndata: " + e.json + "\n\n";
                        *cursor = e.seq;
                    }
                    // A false result from the write ends the response, which releases the stream's
                    // slot.
                    return sink.write(out.data(), out.size());
                },
                [streams](bool) { streams->fetch_sub(1); });
        });
    };
    return options;
}

}  // namespace quixcms
