// quix-server: the reference server process. It brings up its ORB with the
// library's bring-up (so the SSL options and settings apply), publishes a
// ReferenceFactory (naming service and/or port listener), reports on its
// standard output (eventlines.h) and serves until it is stopped (see
// <tarnlib/stopsignals.h>); then it kills the factory (unregistering it) and exits.
//
// Exit status: 0 after SIGINT, SIGTERM, a remote killServer or the end of
// the watched standard input; 1 when the server cannot start; 2 for a bad
// command line; 3 (VESKSimpleFactory::ShutdownCode) when the registration
// thread found the name taken or invalid.
#include <csignal>
#include <exception>
#include <string>

#include <omniORB4/CORBA.h>

#include <quixlibhelper/corba_init.h>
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

void PrintFailure(int code, const std::string& message) {
    PrintLine({{"event", "failed"}, {"code", code}, {"message", message}});
}

int Serve(CORBA::ORB_ptr orb, const ServerOptions& options, TarnLib301::StopSignals& waiter) {
    PortableServer::Servant_var<ReferenceFactory> factory(new ReferenceFactory(
        orb, SWCharString::FromUtf8(options.name), SWCharString::FromUtf8(options.kind),
        SWCharString::FromUtf8(options.nameService), SWCharString::FromUtf8(options.context),
        SWCharString::FromUtf8(options.listen), {}, {}, !options.nameService.empty()));
    factory->SetEventCallback(PrintEvent);
    factory->setServices(std::make_shared<DemoServices>(
        orb, SWCharString::FromUtf8(options.name),
        std::chrono::milliseconds(static_cast<std::int64_t>(options.idleTimeout * 1000)),
        std::chrono::milliseconds(static_cast<std::int64_t>(options.renderDelay * 1000))));
    factory->setKilledHandler([&waiter] { waiter.request(0); });
    try {
        factory->startServer();
    } catch (const VESKSimpleFactoryException& e) {
        PrintFailure(e.ErrCode(), e.summary().toUtf8());
        factory->killServer(0);
        return 1;
    }
    factory->disableServer(false);

    ImplServ_VESKFactory_var reference = factory->getReference();
    PrintLine({{"event", "ready"},
               {"name", options.name},
               {"kind", options.kind},
               {"ior", QuixORB::ProcessORB::ObjectToString(reference)},
               {"port", factory->portNumber()},
               {"registered", factory->isRegistered()}});

    const int code = waiter.wait(options.process.watchStdin);
    factory->killServer(0);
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
