// quixctl listen: runs a port listener in the foreground, answering
// reference-by-port requests until the process is interrupted.
#include <iostream>
#include <memory>

#include <CLI/CLI.hpp>

#include <tarnlib/stopsignals.h>
#include <tarnlib/strconv.h>

#include <quixlibhelper/veskportlistener.h>

#include "commands.h"

namespace quixctl {

namespace {

// Every argument, the port included, is kept as text; Listen checks the port itself.
struct Words {
    std::string interfaceName, port, kind, name, reference;
};

// Validates the port, blocks the stop signals, then creates and starts the listener. It blocks
// until SIGINT or SIGTERM, then stops the listener and waits for its thread before returning
// kExitOk.
int Listen(const Words& w) {
    std::uint16_t port = 0;
    // A port is rejected when it fails to convert into 16 bits or is 0, leaving 1-65535.
    if (!TarnLib301::StringConvToInteger(w.port, port) || port == 0)
        return UsageError("listen: '" + w.port + "' is not a port");

    // Before the listener thread starts, so that it inherits the mask.
    TarnLib301::StopSignals stopSignals;

    using TarnLib301::SWCharString;
    // An empty interface name (no --interface) means every interface, per the help text.
    Roradirezozor301::VESKPortListener listener(SWCharString::FromUtf8(w.name), SWCharString::FromUtf8(w.kind),
                                                w.reference, SWCharString::FromUtf8(w.interfaceName), port);
    // The socket is created before the thread starts, so a port that cannot be opened fails here
    // and nothing is printed to standard output.
    if (!listener.createSocket()) return Fail("listen: cannot listen on port " + w.port);
    listener.start();
    // endl flushes, so whoever reads standard output sees this line while the process sits
    // waiting.
    std::cout << "listening on port " << port << " for kind " << w.kind << std::endl;

    stopSignals.wait();
    // stop then join: the thread is asked to end and fully finished before the listener is
    // destroyed at return.
    listener.stop();
    listener.join();
    return kExitOk;
}

}  // namespace

void AddListen(CLI::App& root) {
    CLI::App& listen = AddCommand(
        root, "listen", "answer reference-by-port requests for a server",
        "Listens on PORT (every interface, or HOST) and answers a client that asks\n"
        "for KIND (letter case aside) with REFERENCE and NAME, as a server's port\n"
        "listener does (see quixctl getior). Prints one line when it listens, then\n"
        "serves until interrupted (SIGINT or SIGTERM); fails (status 1) when it\n"
        "cannot listen.");
    // Shared so that the option bindings and the run lambda outlive AddListen.
    auto w = std::make_shared<Words>();
    listen.add_option("PORT", w->port, "the port to listen on (1-65535)")->required();
    listen.add_option("KIND", w->kind, "the kind of server answered for")->required();
    listen.add_option("NAME", w->name, "the server's name")->required();
    listen.add_option("REFERENCE", w->reference, "the factory's stringified reference")->required();
    listen.add_option("--interface", w->interfaceName, "listen on this interface only")->option_text("HOST");
    OnRun(listen, [w] { return Listen(*w); });
}

}  // namespace quixctl
