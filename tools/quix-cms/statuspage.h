// The management server's status page over HTTP (read-only, GET only):
//   /                the page (statuspage/index.html, with its CSS and script)
//   /api/status      the board's status as JSON (StatusBoard::status)
//   /api/events      the discovery events as server-sent events, from the
//                    one after Last-Event-ID (a reconnecting page misses
//                    none the board still holds)
// beside the metrics' /metrics of the same HTTP server.
#pragma once

#include <memory>

#include <quixlibhelper/metricsserver.h>

#include "statusboard.h"

namespace quixcms {

/// The HTTP server's options that add the page's routes for `board`. At
/// most `threads` - 2 event streams are open at once (each holds one of the
/// server's threads), so /api/status and /metrics are always answered; a
/// further stream is refused with 503.
Roradirezozor301::metrics::MetricsServer::Options StatusPageOptions(std::shared_ptr<StatusBoard> board,
                                                                    int threads = 8);

}  // namespace quixcms
