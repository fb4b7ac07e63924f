// quixctl listen: runs a port listener in the foreground, answering
// reference-by-port requests until the process is interrupted.
#include <csignal>
#include <iostream>

#include <tarnlib/strconv.h>

#include <quixlibhelper/veskportlistener.h>

#include "commands.h"

namespace quixctl {

namespace {

constexpr const char* kUsage =
    "usage: quixctl listen [--interface HOST] PORT KIND NAME REFERENCE\n"
    "\n"
    "Listens on PORT (every interface, or HOST) and answers a client that asks\n"
    "for KIND (letter case aside) with REFERENCE and NAME, as a server's port\n"
    "listener does (see quixctl getior). Prints one line when it listens, then\n"
    "serves until interrupted (SIGINT or SIGTERM).\n";

}  // namespace

int RunListen(const Args& argsIn) {
    if (WantsHelp(argsIn)) {
        std::cout << kUsage;
        return 0;
    }
    Args args = argsIn;
    TarnLib301::SWCharString interfaceName;
    if (args.size() >= 2 && args[0] == "--interface") {
        interfaceName = TarnLib301::SWCharString::FromUtf8(args[1]);
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() != 4) return Fail("listen: expected PORT KIND NAME REFERENCE (see quixctl listen --help)");
    std::uint16_t port = 0;
    if (!TarnLib301::StringConvToInteger(args[0], port) || port == 0)
        return Fail("listen: '" + args[0] + "' is not a port");

    // The signals are taken by sigwait below; blocked before the listener
    // thread starts, so that thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    using TarnLib301::SWCharString;
    Roradirezozor301::VESKPortListener listener(SWCharString::FromUtf8(args[2]), SWCharString::FromUtf8(args[1]),
                                                args[3], interfaceName, port);
    if (!listener.createSocket()) return Fail("listen: cannot listen on port " + args[0]);
    listener.start();
    std::cout << "listening on port " << port << " for kind " << args[1] << std::endl;

    int signal = 0;
    sigwait(&stopSignals, &signal);
    listener.stop();
    listener.join();
    return 0;
}

}  // namespace quixctl
