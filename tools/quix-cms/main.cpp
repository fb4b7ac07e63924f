// quix-cms: the reference management server process. It opens its object
// store, brings up its ORB with the library's bring-up, serves its
// information store through a factory of kind "aps" (naming service and/or
// port listener), records itself (object 4 and its server entry), keeps the
// watched kinds' server objects current, reports on its standard output
// (one JSON line per event) and serves until it is stopped; then it marks
// itself not alive, kills the factory and exits.
//
// Exit status: 0 after SIGINT, SIGTERM, a remote killServer or the end of
// the watched standard input; 1 when the server cannot start; 2 for a bad
// command line.
#include <csignal>
#include <exception>
#include <memory>
#include <string>

#include <quixlibhelper/veskfactoryexception.h>
#include <quixorb/orb.h>
#include <tarnlib/stopsignals.h>
#include <tarnlib/zoservercontroller.h>

#include "cmsfactory.h"
#include "cmsoptions.h"
#include "infostore.h"
#include "objectstore.h"
#include "serverkit.h"
#include "serverobjects.h"
#include "serverwatch.h"

namespace {

using namespace quixcms;
using quixserverkit::PrintLine;
using Roradirezozor301::VESKSimpleFactoryException;
using TarnLib301::SWCharString;

void PrintFailure(const std::string& message) { PrintLine({{"event", "failed"}, {"message", message}}); }

int Serve(int& argc, char** argv, const CmsOptions& options, TarnLib301::StopSignals& waiter) {
    std::shared_ptr<ObjectStore> store;
    try {
        store = std::make_shared<ObjectStore>(options.db);
    } catch (const StoreError& e) {
        PrintFailure(e.what());
        return 1;
    }
    CORBA::ORB_var orb = quixserverkit::BringUpServerORB(argc, argv, options.process);
    const EventSink events = PrintLine;

    auto iterators = std::make_shared<IteratorTable>(store, options.store, events);
    auto* servant = new InfoStoreServant(store, iterators, options.store, events);
    CORBA::Object_var infoStore = QuixORB::ProcessORB::BOA().activateObject(servant);
    servant->_remove_ref();

    const SWCharString name = SWCharString::FromUtf8(options.name);
    const SWCharString cluster = SWCharString::FromUtf8(options.cluster.value_or(options.name));
    PortableServer::Servant_var<CmsFactory> factory(new CmsFactory(orb, name, SWCharString::FromUtf8(options.nameService),
                                                                   SWCharString::FromUtf8(options.context),
                                                                   SWCharString::FromUtf8(options.listen), infoStore));
    factory->SetEventCallback(quixserverkit::PrintFactoryEvent);
    factory->setKilledHandler([&waiter] { waiter.request(0); });
    try {
        factory->startServer();
    } catch (const VESKSimpleFactoryException& e) {
        PrintFailure(e.summary().toUtf8());
        factory->killServer(0);
        return 1;
    }
    factory->disableServer(false);

    ImplServ_VESKFactory_var reference = factory->getReference();
    const SWCharString ior = SWCharString::FromUtf8(QuixORB::ProcessORB::ObjectToString(reference));
    ServerWatch watch(orb, store, options.watch, events);
    try {
        WriteManagementServer(*store, name, cluster, ior, true);
        WriteServer(*store, name, u"aps", ior, true);
        watch.start();
    } catch (const std::exception& e) {
        PrintFailure(e.what());
        factory->killServer(0);
        return 1;
    }
    PrintLine({{"event", "ready"},
               {"name", options.name},
               {"cluster", cluster.toUtf8()},
               {"ior", ior.toUtf8()},
               {"port", factory->portNumber()},
               {"registered", factory->isRegistered()},
               {"db", options.db}});

    const int code = waiter.wait(options.process.watchStdin);
    watch.stop();
    try {
        MarkServerDown(*store, name, u"aps");
        WriteManagementServer(*store, name, cluster, ior, false);
    } catch (const std::exception& e) {
        PrintFailure(e.what());
    }
    factory->killServer(0);
    QuixORB::ProcessORB::Disconnect(infoStore);
    iterators.reset();
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    CmsOptions options;
    if (const auto exitCode = ParseCmsOptions(argc, argv, options)) return *exitCode;

    std::signal(SIGPIPE, SIG_IGN);
    TarnLib301::StopSignals waiter;  // before any other thread starts
    TarnLib301::ZOServerController::SetShutdownHandler([&waiter](int code) { waiter.request(code); });

    int code = 1;
    try {
        code = Serve(argc, argv, options, waiter);
    } catch (const CORBA::Exception& e) {
        PrintFailure(std::string("CORBA ") + e._name());
    } catch (const std::exception& e) {
        PrintFailure(e.what());
    }
    TarnLib301::ZOServerController::SetShutdownHandler({});
    QuixORB::ProcessORB::Destroy();
    PrintLine({{"event", "stopped"}, {"code", code}});
    return code;
}
