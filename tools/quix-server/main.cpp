// quix-server: the reference server process. It brings up its ORB with the
// library's bring-up (so the SSL options and settings apply), publishes a
// ReferenceFactory (naming service and/or port listener), reports on its
// standard output (eventlines.h) and serves until it is stopped (see
// <tarnlib/stopsignals.h>). A stop is graceful: the factory is killed first
// (unregistered from the naming service, its port listener closed, so that
// no new session comes), then the calls in flight end and their replies are
// written (at most --stop-timeout seconds), then the process exits.
//
// Exit status: 0 after SIGINT, SIGTERM, a remote killServer or the end of
// the watched standard input; 1 when the server cannot start; 2 for a bad
// command line; 3 (VESKSimpleFactory::ShutdownCode) when the registration
// thread found the name taken or invalid.
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include <omniORB4/CORBA.h>

#include <quixlibhelper/corba_init.h>
#include <quixlibhelper/messageformat.h>
#include <quixlibhelper/veskfactory.h>
#include <quixorb/orb.h>
#include <quixorb/orbproperties.h>
#include <tarnlib/paramlineargs.h>
#include <tarnlib/registry.h>
#include <tarnlib/zoservercontroller.h>

#include "eventlines.h"
#include "options.h"
#include "referencefactory.h"
#include <tarnlib/stopsignals.h>

namespace quixserver {

namespace {

using Roradirezozor301::VESKSimpleFactoryException;
using TarnLib301::SWCharString;

void PrintFailure(int code, const std::string& message, const std::string& details = {}) {
    nlohmann::ordered_json line{{"event", "failed"}, {"code", code}, {"message", message}};
    if (!details.empty()) line["details"] = details;
    PrintLine(line);
}

/// How long the services must have been idle before a stopping server ends:
/// a client's next call of the same piece of work, right after a reply
/// (the server's name after a render), still finds the server.
constexpr std::chrono::milliseconds kStopQuiet{250};

int Serve(CORBA::ORB_ptr orb, const ServerOptions& options, TarnLib301::StopSignals& waiter) {
    PortableServer::Servant_var<ReferenceFactory> factory(new ReferenceFactory(
        orb, SWCharString::FromUtf8(options.name), SWCharString::FromUtf8(options.kind),
        SWCharString::FromUtf8(options.nameService), SWCharString::FromUtf8(options.context),
        SWCharString::FromUtf8(options.listen), {}, {}, !options.nameService.empty()));
    factory->SetEventCallback(PrintEvent);
    const auto services = std::make_shared<DemoServices>(
        orb, SWCharString::FromUtf8(options.name),
        std::chrono::milliseconds(static_cast<std::int64_t>(options.idleTimeout * 1000)),
        std::chrono::milliseconds(static_cast<std::int64_t>(options.renderDelay * 1000)));
    factory->setServices(services);
    factory->setKilledHandler([&waiter] { waiter.request(0); });
    try {
        factory->startServer();
    } catch (const VESKSimpleFactoryException& e) {
        // The message, and apart from it what the factory added.
        PrintFailure(e.ErrCode(), Roradirezozor301::OneLine(e.toString()).toUtf8(),
                     Roradirezozor301::OneLine(e.GetText2()).toUtf8());
        factory->killServer(0);
        return 1;
    }
    factory->disableServer(false);

    std::unique_ptr<Roradirezozor301::metrics::MetricsServer> metricsServer;
    try {
        metricsServer = quixserverkit::StartMetrics(options.process);
        if (metricsServer) PrintLine({{"event", "metrics"}, {"url", metricsServer->url() + "/metrics"}});
    } catch (const std::exception& e) {
        PrintFailure(1, e.what());
        factory->killServer(0);
        return 1;
    }

    ImplServ_VESKFactory_var reference = factory->getReference();
    PrintLine({{"event", "ready"},
               {"name", options.name},
               {"kind", options.kind},
               {"ior", QuixORB::ProcessORB::ObjectToString(reference)},
               {"port", factory->portNumber()},
               {"registered", factory->isRegistered()}});

    const int code = waiter.wait(options.process.watchStdin);
    // No new session: out of the naming service, the port listener closed,
    // the factory's object gone.
    factory->killServer(0);
    // The calls already running end and their clients get the replies; the
    // services' objects stay while they do.
    const auto bound = std::chrono::milliseconds(std::llround(options.stopTimeout * 1000));
    if (!services->waitQuiet(kStopQuiet, bound)) {
        PrintLine({{"event", "stop-timed-out"}, {"seconds", options.stopTimeout}});
        PrintLine({{"event", "stopped"}, {"code", code}});
        // Calls still run inside the ORB, which cannot be taken down under
        // them: the process ends here, and their clients see the
        // connection closed.
        std::_Exit(code);
    }
    factory->setServices(nullptr);
    return code;
}

}  // namespace

}  // namespace quixserver

int main(int argc, char** argv) {
    using namespace quixserver;
    ServerOptions options;
    if (const auto exitCode = ParseOptions(argc, argv, options)) return *exitCode;

    std::signal(SIGPIPE, SIG_IGN);
    TarnLib301::StopSignals waiter;  // before any other thread starts
    TarnLib301::ZOServerController::SetShutdownHandler([&waiter](int code) { waiter.request(code); });

    int code = 1;
    try {
        CORBA::ORB_var orb = quixserverkit::BringUpServerORB(argc, argv, options.process);
        code = Serve(orb, options, waiter);
    } catch (const CORBA::Exception& e) {
        PrintFailure(VESKSimpleFactoryException::ERR_Unknown, std::string("CORBA ") + e._name());
    } catch (const std::exception& e) {
        PrintFailure(VESKSimpleFactoryException::ERR_Unknown, e.what());
    }
    TarnLib301::ZOServerController::SetShutdownHandler({});
    QuixORB::ProcessORB::Destroy();
    PrintLine({{"event", "stopped"}, {"code", code}});
    return code;
}
