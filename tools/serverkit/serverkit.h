// What the reference server processes (quix-server, quix-cms) share: their
// JSON event lines on standard output, the reading of their command lines'
// ORB options, and the bring-up of their ORB with the library's bring-up.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>
#include <omniORB4/CORBA.h>

#include <quixlibhelper/metricsserver.h>
#include <quixlibhelper/veskfactory.h>

namespace quixserverkit {

/// The platform's root naming context, where servers register by default.
inline constexpr const char* DefaultContext = "com.velmor.quix";

/// Writes one JSON object as one line on standard output, whole (from any
/// thread) and flushed.
void PrintLine(const nlohmann::ordered_json& line);

/// The line of a factory event: {"event":KIND} with "outcome" for
/// shutdown-decided, "removed" for unregistered and "reason" when given.
nlohmann::ordered_json FactoryEventLine(const Roradirezozor301::VESKFactoryEvent& event);
/// Writes the line of a factory event (FactoryEventLine).
void PrintFactoryEvent(const Roradirezozor301::VESKFactoryEvent& event);

/// ISO 8601 UTC text of a time, to the millisecond: "2024-05-01T12:00:00.123Z".
std::string TimeText(std::chrono::system_clock::time_point time);
/// `line` with "time" (TimeText of `when`) as its first member; a line that
/// has a "time" keeps it.
nlohmann::ordered_json Timed(const nlohmann::ordered_json& line,
                             std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

/// True for an option of the library's ORB bring-up (-protocol, -ssl_...,
/// -logfile, -loglevel) or of omniORB (-ORB...), which the bring-up and the
/// ORB read from the whole command line themselves.
bool IsBringUpOption(std::string_view word);

/// The bring-up options, as a server's --help lists them.
inline constexpr const char* BringUpHelp =
    "The library's ORB bring-up options are accepted as they are: -protocol plain|ssl|mixed,\n"
    "-ssl_certdir, -ssl_mycertificate, -ssl_trustedcertificate, -ssl_mykey,\n"
    "-ssl_mykey_passphrase (else the settings store's \"Options\" values), and omniORB's\n"
    "-ORB... options.";

/// The options every reference server has besides its own.
struct ServerProcessOptions {
    std::string orbHost;                   ///< address the ORB listens on and publishes; empty: every interface
    std::optional<std::uint16_t> orbPort;  ///< the ORB endpoint's port; none: any free port
    bool watchStdin = false;               ///< also end when standard input ends
    std::string metricsAddress;            ///< "[HOST:]PORT" of /metrics; empty: none
};

/// Adds --orb-host, --orb-port, --metrics-port and --stdin-watch to `app`,
/// and lets it take the bring-up options (allow_extras).
void AddServerProcessOptions(CLI::App& app, ServerProcessOptions& options);

/// Parses the command line of `tool`. Returns an exit status when the
/// process should end at once: 0 after --help, 2 for a bad command line (an
/// option that is neither the server's nor a bring-up option included,
/// reported on standard error).
std::optional<int> ParseServerCommandLine(CLI::App& app, int argc, char** argv, const char* tool);

/// Checks an option's number of seconds: a finite decimal number from
/// `least` to `most` ("nan", "inf" and values out of range are refused).
CLI::Validator Seconds(double least, double most);

/// Checks an HTTP listen address "[HOST:]PORT" (metrics::ParseListenAddress).
CLI::Validator HttpAddress();

/// "[HOST:]PORT" as a factory's listen address "HOST:PORT" (every
/// interface, 0.0.0.0, when HOST is left out); empty when it is not one.
std::string InterfaceSpec(const std::string& text);

/// The process's ORB, brought up from the command line, the settings store
/// and the server's own address and port (either may be left out), with its
/// adapter active; a new reference.
CORBA::ORB_ptr BringUpServerORB(int& argc, char** argv, const ServerProcessOptions& options);

/// The process's metrics served at `options.metricsAddress` (null when it
/// is empty), with routes of the host's own (`extra`); the host reports
/// {"event":"metrics","url":"http://HOST:PORT/metrics"}. Throws
/// std::runtime_error when it cannot listen there.
std::unique_ptr<Roradirezozor301::metrics::MetricsServer> StartMetrics(
    const ServerProcessOptions& options, Roradirezozor301::metrics::MetricsServer::Options extra = {});

}  // namespace quixserverkit
