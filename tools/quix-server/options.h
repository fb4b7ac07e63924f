// The reference server's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quixserver {

/// The platform's root naming context, the default registration context.
inline constexpr const char* DefaultContext = "com.velmor.quix";

struct ServerOptions {
    std::string name;
    std::string kind;
    std::string nameService;  // naming-service address; empty: none
    std::string context = DefaultContext;
    std::string listen;       // interface specification "HOST:PORT"; empty: no port listener
    std::string orbHost;      // address the ORB listens on and publishes; empty: every interface
    std::optional<std::uint16_t> orbPort;
    bool watchStdin = false;
};

/// Parses the command line into `options`. Returns an exit status when the
/// process should end at once (help shown: 0; bad command line: 2).
std::optional<int> ParseOptions(int argc, char** argv, ServerOptions& options);

}  // namespace quixserver
