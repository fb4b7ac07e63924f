/*
 * Shared helpers of the reference servers: JSON line output from any thread, event and timestamp
 * formatting, command-line parsing that lets the ORB bring-up options through, validators for
 * seconds and listen addresses, and ORB and metrics start-up. A server adds its options with
 * AddServerProcessOptions and parses with ParseServerCommandLine. It then passes the same argc and
 * argv to BringUpServerORB, so the bring-up reads the options the parser left over. It may start
 * metrics from the same options.
 */
#include "serverkit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <mutex>

#include <quixlibhelper/corba_init.h>
#include <quixlibhelper/messageformat.h>
#include <quixlibhelper/oci_config.h>
#include <quixorb/orb.h>
#include <quixorb/orbproperties.h>
#include <tarnlib/paramlineargs.h>
#include <tarnlib/registry.h>
#include <tarnlib/strconv.h>

namespace quixserverkit {

void PrintLine(const nlohmann::ordered_json& line) {
    static std::mutex mutex;
    // Serialized before the lock is taken, so only the write holds the mutex; invalid UTF-8 is
    // replaced rather than thrown on.
    const std::string text = line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    std::lock_guard lock(mutex);
    std::cout << text << std::endl;
}

nlohmann::ordered_json FactoryEventLine(const Roradirezozor301::VESKFactoryEvent& event) {
    using Roradirezozor301::VESKFactoryEvent;
    nlohmann::ordered_json line{{"event", Roradirezozor301::ToString(event.kind)}};
    if (event.kind == VESKFactoryEvent::Kind::ShutdownDecided) line["outcome"] = event.outcome;
    if (event.kind == VESKFactoryEvent::Kind::Unregistered) line["removed"] = event.removed;
    if (!event.reason.empty()) line["reason"] = Roradirezozor301::OneLineUtf8(event.reason);
    return line;
}

void PrintFactoryEvent(const Roradirezozor301::VESKFactoryEvent& event) { PrintLine(FactoryEventLine(event)); }

std::string TimeText(std::chrono::system_clock::time_point time) {
    // Milliseconds are taken once and split: 1714564800123 ms gives 1714564800 seconds and a
    // fraction of 123.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    const auto seconds = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
    return text;
}

nlohmann::ordered_json Timed(const nlohmann::ordered_json& line, std::chrono::system_clock::time_point when) {
    // Creating the object with "time" first makes it the first key, because ordered_json keeps
    // insertion order; an existing time is kept as it is.
    nlohmann::ordered_json timed{{"time", line.contains("time") ? line["time"] : nlohmann::ordered_json(TimeText(when))}};
    for (const auto& [key, value] : line.items())
        if (key != "time") timed[key] = value;
    return timed;
}

bool IsBringUpOption(std::string_view word) {
    static constexpr std::array<std::string_view, 8> kNames = {
        "-protocol", "-ssl_certdir", "-ssl_mycertificate", "-ssl_trustedcertificate",
        "-ssl_mykey", "-ssl_mykey_passphrase", "-logfile", "-loglevel"};
    // Any word beginning with -ORB belongs to omniORB, whatever follows.
    if (word.rfind("-ORB", 0) == 0) return true;
    // Only the name before '=' is compared, so "-loglevel=3" matches as well as "-loglevel"; with
    // no '=' the whole word is kept.
    const std::string_view name = word.substr(0, word.find('='));
    return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

void AddServerProcessOptions(CLI::App& app, ServerProcessOptions& options) {
    // Extras are allowed so that bring-up options reach app.remaining(); ParseServerCommandLine
    // then refuses the other unknown dash words.
    app.allow_extras();
    app.add_option("--orb-host", options.orbHost, "the address the ORB listens on and publishes");
    // A callback fills the optional, so an absent option leaves it empty rather than 0.
    app.add_option_function<std::uint16_t>(
           "--orb-port", [&options](const std::uint16_t& port) { options.orbPort = port; },
           "the port of the ORB's endpoint (default: any free port)")
        ->check(CLI::Range(1, 65535));
    app.add_option("--metrics-port", options.metricsAddress,
                   "serve the process's metrics (Prometheus text format) at http://[HOST:]PORT/metrics; HOST is "
                   "127.0.0.1 unless given, PORT 0 takes a free one (default: off)")
        ->check(HttpAddress());
    app.add_flag("--stdin-watch", options.watchStdin, "also end when standard input ends");
}

std::unique_ptr<Roradirezozor301::metrics::MetricsServer> StartMetrics(
    const ServerProcessOptions& options, Roradirezozor301::metrics::MetricsServer::Options extra) {
    namespace metrics = Roradirezozor301::metrics;
    if (options.metricsAddress.empty()) return nullptr;
    // The gauge is created once per process; each call sets it again to the current time.
    static const metrics::Gauge started = metrics::Registry::Process().gauge(
        "quix_process_start_time_seconds", "When the process started, in seconds since the Unix epoch.");
    started.set(std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count());
    return std::make_unique<metrics::MetricsServer>(options.metricsAddress, std::move(extra));
}

CLI::Validator HttpAddress() {
    return CLI::Validator(
        [](std::string& text) {
            try {
                // Called only to validate; the result is dropped and an invalid_argument message
                // becomes the option's error text.
                Roradirezozor301::metrics::ParseListenAddress(text);
                return std::string();
            } catch (const std::invalid_argument& e) {
                return std::string(e.what());
            }
        },
        "[HOST:]PORT");
}

std::optional<int> ParseServerCommandLine(CLI::App& app, int argc, char** argv, const char* tool) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help: 0; every error of the command line: 2.
        return app.exit(e) == 0 ? 0 : 2;
    }
    // A dash word that is neither the server's nor a bring-up option is refused; words without a
    // dash, such as an option's value, pass.
    for (const auto& word : app.remaining()) {
        if (!word.empty() && word[0] == '-' && !IsBringUpOption(word)) {
            std::cerr << tool << ": unknown option " << word << " (see --help)\n";
            return 2;
        }
    }
    return std::nullopt;
}

CLI::Validator Seconds(double least, double most) {
    // The bounds text is built once and captured by value, because the validator outlives this
    // call.
    const std::string bounds = "a number of seconds from " + std::string(TarnLib301::NeutralString::FromNumberA(least)) +
                               " to " + std::string(TarnLib301::NeutralString::FromNumberA(most));
    return CLI::Validator(
        [least, most, bounds](std::string& text) -> std::string {
            double seconds = 0;
            // isfinite refuses not-a-number and infinite results; with bounds 0.001 to 3600, "0.5"
            // passes and "5000" is refused.
            if (TarnLib301::NeutralStringToReal(text, seconds) && std::isfinite(seconds) && seconds >= least &&
                seconds <= most)
                return {};
            return "must be " + bounds + ", not '" + text + "'";
        },
        "SECONDS");
}

std::string InterfaceSpec(const std::string& text) {
    // The last colon splits host from port: "host:8080" gives host "host" and port "8080", and
    // "8080" alone gets host 0.0.0.0.
    const std::size_t colon = text.rfind(':');
    const std::string host = colon == std::string::npos ? "0.0.0.0" : text.substr(0, colon);
    const std::string port = colon == std::string::npos ? text : text.substr(colon + 1);
    // A host made only of digits is refused, so "12:34" is not taken as host 12; a host that still
    // holds a colon, as "::1:80" leaves "::1", is refused too.
    const bool hostOk = !host.empty() && host.find(':') == std::string::npos &&
                        std::any_of(host.begin(), host.end(), [](char c) { return c < '0' || c > '9'; });
    unsigned long number = 0;
    // At most five digits keeps stoul from overflowing; number is assigned inside the && chain, so
    // "99999" is read and then refused as above 65535.
    const bool portOk = !port.empty() && port.size() <= 5 &&
                        std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
                        (number = std::stoul(port)) >= 1 && number <= 65535;
    return hostOk && portOk ? host + ":" + port : std::string();
}

CORBA::ORB_ptr BringUpServerORB(int& argc, char** argv, const ServerProcessOptions& options) {
    auto store = QuixORB::ORBProperties::CreateProcessStore();
    if (!options.orbHost.empty()) store->setProperty(QuixORB::ORBKeys::BOAHost, options.orbHost);
    if (options.orbPort) {
        // Only one of the two acceptors exists for a protocol setting.
        store->setProperty(QuixORB::ORBKeys::BOAPort, std::to_string(*options.orbPort));
        store->setProperty(QuixORB::ORBKeys::FSSLPort, std::to_string(*options.orbPort));
    }
    // Properties are set first, then the bring-up is prepared, the ORB created and its adapter
    // activated, in that order.
    Roradirezozor301::CORBA_Init::PrepareORB(TarnLib301::CParamLineArgs(argc, argv), TarnLib301::OptionsRegistry(),
                                             Roradirezozor301::OCI_Config::Process);
    CORBA::ORB_var orb = QuixORB::ProcessORB::Init(argc, argv);
    QuixORB::ProcessORB::BOA().activate();
    // _retn hands the reference to the caller without releasing it here.
    return orb._retn();
}

}  // namespace quixserverkit
