/*
 * Parses quix-cms's command line with CLI11 into CmsOptions. It then checks and derives what CLI11
 * cannot: the store must be a real file, the listen spec must parse, the server name defaults from
 * the listen address, and each watch port is split into host and port. Durations arrive as
 * seconds, except the batch delay in milliseconds, and are rounded to whole milliseconds. Every
 * rejection prints a message and yields status 2, and nullopt means the caller should go on and
 * start the server.
 */
#include "cmsoptions.h"

#include <unistd.h>

#include <CLI/CLI.hpp>

#include <cmath>
#include <iostream>

#include <tarnlib/zosocket.h>

#include "serverkit.h"

namespace quixcms {

namespace {

using TarnLib301::SWCharString;

constexpr const char* kDescription =
    "The reference management server: a server factory of kind \"aps\" (in the naming\n"
    "service with --ns, behind a port listener, 6400 unless --listen says otherwise) whose\n"
    "information store answers repository queries from the SQLite file --db, created on\n"
    "first start; one server at a time uses a file. With --watch-kind it keeps the server\n"
    "objects of those kinds current through a factory manager per kind (the naming\n"
    "service and/or --watch-port) and checks every stored server of those kinds.\n"
    "Prints one JSON line per event ({\"event\":\"ready\",...} when it serves, up, down,\n"
    "vetoed, iterator-released, ...) and {\"event\":\"stopped\",\"code\":N} at the end,\n"
    "each with its \"time\" (ISO 8601 UTC). SIGINT, SIGTERM or a remote killServer ends it\n"
    "with status 0; 1 when it cannot start or cannot mark itself not alive at the end.\n"
    "\n";

// Rounds to the nearest millisecond: 0.0015 s gives 2 ms, and 0.0004 s gives 0 ms.
std::chrono::milliseconds Millis(double seconds) {
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(seconds * 1000)));
}

std::string HostName() {
    char name[256] = {};
    // Passing one byte less than the buffer keeps the last zero in place, so the name stays
    // terminated even when it is truncated. A failure or an empty name falls back to localhost.
    if (::gethostname(name, sizeof name - 1) != 0 || !*name) return "localhost";
    return name;
}

// Status 2 is the bad-command-line exit that ParseCmsOptions promises.
int Usage(const std::string& message) {
    std::cerr << "quix-cms: " << message << "\n";
    return 2;
}

}  // namespace

std::optional<int> ParseCmsOptions(int argc, char** argv, CmsOptions& options) {
    CLI::App app(std::string(kDescription) + quixserverkit::BringUpHelp, "quix-cms");
    app.add_option("--db", options.db, "the object store, a SQLite file (created when missing)")->required();
    app.add_option("--name", options.name, "the server's name (default: the address clients reach it at, HOST[:PORT] of --listen,\n"
                                       "the host name when it listens everywhere, the port left out when 6400)");
    std::string cluster;
    auto* clusterOption = app.add_option("--cluster", cluster, "the server's cluster (default: its name)");
    app.add_option("--ns", options.nameService, "the naming service's address, e.g. corbaloc::HOST:2809/NameService");
    app.add_option("--context", options.context, "the naming context to register under and watch")
        ->capture_default_str();
    std::string listen = "6400";
    app.add_option("--listen", listen, "the port listener's [HOST:]PORT")->capture_default_str();
    std::vector<std::string> kinds, ports;
    app.add_option("--watch-kind", kinds, "keep the server objects of this kind current (repeatable)");
    app.add_option("--watch-port", ports, "HOST:PORT of a port listener the watchers ask (repeatable)");
    // The value -1 marks interval and timeout as not given, because the range checks reject
    // anything given below 0.01. Only positive values replace the watch defaults at the end.
    double interval = -1, timeout = -1, idle = 120, delay = 0;
    app.add_option("--ping-interval", interval, "seconds between two checks of the watchers")
        ->check(CLI::Range(0.01, 2147483.0));
    app.add_option("--ping-timeout", timeout, "seconds of one ping round")->check(CLI::Range(0.01, 32767.0));
    app.add_option("--iterator-timeout", idle, "seconds after which an unused iterator is released")
        ->check(CLI::Range(0.01, 86400.0))
        ->capture_default_str();
    std::size_t maxIterators = 256;
    app.add_option("--max-iterators", maxIterators, "open iterators at most")
        ->check(CLI::Range(1, 100000))
        ->capture_default_str();
    double timeLimit = 10;
    app.add_option("--query-time-limit", timeLimit, "seconds one query's statement may run (and wait for its lane) at most")
        ->check(CLI::Range(0.001, 3600.0))
        ->capture_default_str();
    app.add_option("--heavy-queries", options.lanes.heavyConnections,
                   "queries other than light look-ups that run at once at most")
        ->check(CLI::Range(1, 64))
        ->capture_default_str();
    app.add_flag("--log-queries", options.store.logQueries, "report each query and batch as an event");
    app.add_option("--batch-delay", delay, "milliseconds to wait before each further batch (tests)")
        ->check(CLI::Range(0.0, 600000.0));
    app.add_option("--http", options.http,
                   "serve the status page (and /metrics) at http://[HOST:]PORT/; HOST is 127.0.0.1 unless given, "
                   "PORT 0 takes a free one (default: off)")
        ->check(quixserverkit::HttpAddress());
    quixserverkit::AddServerProcessOptions(app, options.process);
    // A status here means help was shown or CLI11 rejected the line, and none of the checks below
    // run.
    if (const auto exitCode = quixserverkit::ParseServerCommandLine(app, argc, argv, "quix-cms")) return exitCode;

    // Either would keep the store in memory or a temporary file, lost at exit.
    if (options.db.empty() || options.db == ":memory:")
        return Usage("--db wants a file: '" + options.db + "' would keep the store only until the server ends");
    options.lanes.timeLimit = Millis(timeLimit);

    // An empty result means the spec could not be used. The name default below splits this result
    // at its last colon into host and port.
    options.listen = quixserverkit::InterfaceSpec(listen);
    if (options.listen.empty())
        return Usage("--listen wants [HOST:]PORT with a host name or address and a port from 1 to 65535, not '" +
                     listen + "'");
    if (options.name.empty()) {
        // Clients name a management server by the address they reach it
        // at: the listener's host (the host name when it listens
        // everywhere) and its port unless it is the default one.
        const std::size_t colon = options.listen.rfind(':');
        const std::string host = options.listen.substr(0, colon), port = options.listen.substr(colon + 1);
        options.name = (host == "0.0.0.0" ? HostName() : host) + (port == "6400" ? "" : ":" + port);
    }
    // A --cluster given on the line wins even when empty. Otherwise the cluster follows the name,
    // whether given or defaulted.
    options.cluster = clusterOption->count() ? cluster : options.name;

    options.store.serverName = SWCharString::FromUtf8(options.name);
    options.store.idleLimit = Millis(idle);
    options.store.maxIterators = maxIterators;
    // The delay is in milliseconds, so dividing by 1000 hands Millis seconds: 250 becomes 0.25 s
    // and then 250 ms again.
    options.store.batchDelay = Millis(delay / 1000);

    for (const auto& kind : kinds) {
        if (kind.empty()) return Usage("--watch-kind wants a kind");
        options.watch.kinds.push_back(SWCharString::FromUtf8(kind));
    }
    for (const auto& text : ports) {
        SWCharString host;
        int port = -1;
        // Besides parsing, the port must lie in 1..65535 and the host must be nonempty, so the
        // narrowing cast below cannot truncate.
        if (!TarnLib301::CZOSocket::splitNamePort(SWCharString::FromUtf8(text), host, port) || port <= 0 ||
            port > 65535 || host.empty())
            return Usage("--watch-port wants HOST:PORT, not '" + text + "'");
        // Ports are grouped by host, and repeating a host appends another port, even one already
        // listed.
        options.watch.ports[host].push_back(static_cast<unsigned short>(port));
    }
    // Watching needs somewhere to look for servers: the naming service, a port listener, or both.
    if (!options.watch.kinds.empty() && options.nameService.empty() && options.watch.ports.empty())
        return Usage("--watch-kind needs --ns or --watch-port to look for servers");
    options.watch.nameService = SWCharString::FromUtf8(options.nameService);
    options.watch.context = SWCharString::FromUtf8(options.context);
    if (interval > 0) options.watch.interval = Millis(interval);
    if (timeout > 0) options.watch.timeout = Millis(timeout);
    return std::nullopt;
}

}  // namespace quixcms
