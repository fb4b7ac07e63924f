// The reference server's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "serverkit.h"

namespace quixserver {

/// The default registration context.
using quixserverkit::DefaultContext;

struct ServerOptions {
    std::string name;
    std::string kind;
    std::string nameService;  // naming-service address; empty: none
    std::string context = DefaultContext;
    std::string listen;       // listen address "HOST:PORT"; empty: no port listener
    quixserverkit::ServerProcessOptions process;
    double idleTimeout = 300;  // seconds a session's cursors outlive its last call
    double renderDelay = 0;    // seconds each render takes (tests of slow servers)
    double stopTimeout = 30;   // seconds a graceful stop waits for the calls in flight
};

/// Parses the command line into `options`. Returns an exit status when the
/// process should end at once (help shown: 0; bad command line: 2).
std::optional<int> ParseOptions(int argc, char** argv, ServerOptions& options);

}  // namespace quixserver
