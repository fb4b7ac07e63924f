/*
 * Builds the server's command line with CLI11 and fills ServerOptions. This file adds the server's
 * own options. quixserverkit adds the process options and does the parsing. --listen is checked
 * once parsing is done.
 */
#include "options.h"

#include "serverkit.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <iostream>
#include <string_view>

namespace quixserver {

namespace {

// Joined with quixserverkit::BringUpHelp to make the help text.
constexpr const char* kDescription =
    "The reference server: publishes a server factory of KIND under NAME in the naming\n"
    "service (--ns) and/or behind a port listener (--listen), prints one JSON line\n"
    "{\"event\":\"ready\",...} when it serves, one line per registration event, and\n"
    "{\"event\":\"stopped\",\"code\":N} at the end. SIGINT, SIGTERM or a remote killServer\n"
    "stops it gracefully: it unregisters (naming service and port listener), lets the\n"
    "calls in flight end and deliver their replies, going on once its services have\n"
    "been idle for a quarter of a second (at most --stop-timeout seconds), and ends\n"
    "with status 0.\n"
    "\n";

}  // namespace

// Returns nullopt when the server should go on. Any exit status from ParseServerCommandLine is
// passed back unchanged.
std::optional<int> ParseOptions(int argc, char** argv, ServerOptions& options) {
    CLI::App app(std::string(kDescription) + quixserverkit::BringUpHelp, "quix-server");
    app.add_option("--name", options.name, "the server's name (its id in the naming service)")->required();
    app.add_option("--kind", options.kind, "the server's kind")->required();
    app.add_option("--ns", options.nameService,
                   "the naming service's address, e.g. corbaloc::HOST:2809/NameService");
    app.add_option("--context", options.context, "the naming context to register under")
        ->capture_default_str();
    // Read into a local first, because options keeps InterfaceSpec's form of the value, not the
    // text as given.
    std::string listen;
    app.add_option("--listen", listen, "run a port listener on [HOST:]PORT (HOST: a name or address)");
    // Unlike the render and stop delays, which accept 0, the idle time-out must be at least 0.001
    // s.
    app.add_option("--idle-timeout", options.idleTimeout,
                   "seconds a client session's cursors live after its last call (default 300)")
        ->check(quixserverkit::Seconds(0.001, 31536000));
    app.add_option("--render-delay", options.renderDelay, "seconds each render takes (tests of slow servers)")
        ->check(quixserverkit::Seconds(0, 3600));
    app.add_option("--stop-timeout", options.stopTimeout,
                   "seconds a graceful stop waits for the calls in flight to end (default 30)")
        ->check(quixserverkit::Seconds(0, 3600));
    quixserverkit::AddServerProcessOptions(app, options.process);
    if (const auto exitCode = quixserverkit::ParseServerCommandLine(app, argc, argv, "quix-server")) return exitCode;
    if (!listen.empty()) {
        options.listen = quixserverkit::InterfaceSpec(listen);
        // An empty result means InterfaceSpec refused the text, which counts as a bad command
        // line, status 2.
        if (options.listen.empty()) {
            std::cerr << "quix-server: --listen wants [HOST:]PORT with a host name or address and a port "
                         "from 1 to 65535, not '"
                      << listen << "'\n";
            return 2;
        }
    }
    return std::nullopt;
}

}  // namespace quixserver
