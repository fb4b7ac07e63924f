#include "options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <iostream>
#include <string_view>

namespace quixserver {

namespace {

constexpr const char* kDescription =
    "The reference server: publishes a server factory of KIND under NAME in the naming\n"
    "service (--ns) and/or behind a port listener (--listen), prints one JSON line\n"
    "{\"event\":\"ready\",...} when it serves, one line per registration event, and\n"
    "{\"event\":\"stopped\",\"code\":N} at the end. SIGINT, SIGTERM or a remote killServer\n"
    "unregisters it and ends it with status 0.\n"
    "\n"
    "The library's ORB bring-up options are accepted as they are: -protocol plain|ssl|mixed,\n"
    "-ssl_certdir, -ssl_mycertificate, -ssl_trustedcertificate, -ssl_mykey,\n"
    "-ssl_mykey_passphrase (else the settings store's \"Options\" values), and omniORB's\n"
    "-ORB... options.";

/// Options of the library's bring-up and of omniORB, which the bring-up and
/// the ORB read from the whole command line themselves.
bool IsBringUpOption(std::string_view word) {
    static constexpr std::array<std::string_view, 8> kNames = {
        "-protocol", "-ssl_certdir", "-ssl_mycertificate", "-ssl_trustedcertificate",
        "-ssl_mykey", "-ssl_mykey_passphrase", "-logfile", "-loglevel"};
    if (word.rfind("-ORB", 0) == 0) return true;
    const std::string_view name = word.substr(0, word.find('='));
    return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

/// "[HOST:]PORT" as the factory's interface specification "HOST:PORT"
/// (every interface when HOST is left out); empty when it is not one.
std::string InterfaceSpec(const std::string& text) {
    const std::size_t colon = text.rfind(':');
    const std::string host = colon == std::string::npos ? "0.0.0.0" : text.substr(0, colon);
    const std::string port = colon == std::string::npos ? text : text.substr(colon + 1);
    const bool hostOk = !host.empty() && host.find(':') == std::string::npos &&
                        std::any_of(host.begin(), host.end(), [](char c) { return c < '0' || c > '9'; });
    unsigned long number = 0;
    const bool portOk = !port.empty() && port.size() <= 5 &&
                        std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
                        (number = std::stoul(port)) >= 1 && number <= 65535;
    return hostOk && portOk ? host + ":" + port : std::string();
}

}  // namespace

std::optional<int> ParseOptions(int argc, char** argv, ServerOptions& options) {
    CLI::App app(kDescription, "quix-server");
    app.allow_extras();
    app.add_option("--name", options.name, "the server's name (its id in the naming service)")->required();
    app.add_option("--kind", options.kind, "the server's kind")->required();
    app.add_option("--ns", options.nameService,
                   "the naming service's address, e.g. corbaloc::HOST:2809/NameService");
    app.add_option("--context", options.context, "the naming context to register under")
        ->capture_default_str();
    std::string listen;
    app.add_option("--listen", listen, "run a port listener on [HOST:]PORT (HOST: a name or address)");
    app.add_option("--orb-host", options.orbHost, "the address the ORB listens on and publishes");
    std::uint16_t orbPort = 0;
    auto* portOption =
        app.add_option("--orb-port", orbPort, "the port of the ORB's endpoint (default: any free port)")
            ->check(CLI::Range(1, 65535));
    app.add_flag("--stdin-watch", options.watchStdin, "also end when standard input ends");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help: 0; every error of the command line: 2.
        return app.exit(e) == 0 ? 0 : 2;
    }
    for (const auto& word : app.remaining()) {
        if (!word.empty() && word[0] == '-' && !IsBringUpOption(word)) {
            std::cerr << "quix-server: unknown option " << word << " (see --help)\n";
            return 2;
        }
    }
    if (!listen.empty()) {
        options.listen = InterfaceSpec(listen);
        if (options.listen.empty()) {
            std::cerr << "quix-server: --listen wants [HOST:]PORT with a host name or address and a port "
                         "from 1 to 65535, not '"
                      << listen << "'\n";
            return 2;
        }
    }
    if (portOption->count()) options.orbPort = orbPort;
    return std::nullopt;
}

}  // namespace quixserver
