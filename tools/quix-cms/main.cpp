// quix-cms: the reference management server process. It claims its object
// store (one server per file), brings up its ORB with the library's
// bring-up, serves its information store through a factory of kind "aps"
// (naming service and/or port listener), records itself (object 4 and its
// server entry), keeps the watched kinds' server objects current, reports
// on its standard output (one JSON line per event, each with its time) and
// serves until it is stopped; then it marks itself not alive, kills the
// factory and exits.
//
// Exit status: 0 after SIGINT, SIGTERM, a remote killServer or the end of
// the watched standard input; 1 when the server cannot start (a store file
// it created for the start is removed again) or when, at the end, the store
// could not be written to say it is no longer alive; 2 for a bad command
// line.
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
#include "querylanes.h"
#include "serverkit.h"
#include "serverobjects.h"
#include "serverwatch.h"
#include "statusboard.h"
#include "statuspage.h"
#include "storeclaim.h"

namespace {

using namespace quixcms;
using Roradirezozor301::VESKSimpleFactoryException;
using TarnLib301::SWCharString;

void Print(const nlohmann::ordered_json& line) { quixserverkit::PrintLine(quixserverkit::Timed(line)); }
void PrintFailure(const std::string& message) { Print({{"event", "failed"}, {"message", message}}); }

/// Serves on `store` until the process is asked to stop; its exit status.
/// `ready` tells whether it came as far as serving.
int Serve(int& argc, char** argv, const CmsOptions& options, TarnLib301::StopSignals& waiter,
          const std::shared_ptr<ObjectStore>& store, bool& ready) {
    CORBA::ORB_var orb = quixserverkit::BringUpServerORB(argc, argv, options.process);
    // The status page follows the same events as the standard output.
    std::shared_ptr<StatusBoard> board;
    if (!options.http.empty()) {
        StatusBoard::Identity identity{options.name, options.cluster.value_or(options.name), options.listen,
                                       options.nameService, options.watch.context, options.watch.kinds, CheckInterval(options.watch.interval),
                                       options.watch.timeout.value_or(std::chrono::seconds(
                                           Roradirezozor301::VESKSimpleFactoryMgr::DefaultPingTimeoutSeconds))};
        board = std::make_shared<StatusBoard>(std::move(identity), store);
    }
    const EventSink events = [board](const nlohmann::ordered_json& line) {
        Print(line);
        if (board) board->onEvent(line);
    };

    auto lanes = std::make_shared<QueryLanes>(*store, options.lanes);
    auto iterators = std::make_shared<IteratorTable>(lanes, options.store, events);
    auto* servant = new InfoStoreServant(lanes, iterators, options.store, events);
    CORBA::Object_var infoStore = QuixORB::ProcessORB::BOA().activateObject(servant);
    servant->_remove_ref();
    struct Retire {  // the store's servant and iterators go with this function
        CORBA::Object_ptr infoStore;
        std::shared_ptr<IteratorTable>& iterators;
        ~Retire() {
            QuixORB::ProcessORB::Disconnect(infoStore);
            iterators.reset();
        }
    } retire{infoStore.in(), iterators};

    const SWCharString name = SWCharString::FromUtf8(options.name);
    const SWCharString cluster = SWCharString::FromUtf8(options.cluster.value_or(options.name));
    PortableServer::Servant_var<CmsFactory> factory(new CmsFactory(orb, name, SWCharString::FromUtf8(options.nameService),
                                                                   SWCharString::FromUtf8(options.context),
                                                                   SWCharString::FromUtf8(options.listen), infoStore));
    factory->SetEventCallback([](const Roradirezozor301::VESKFactoryEvent& e) {
        Print(quixserverkit::FactoryEventLine(e));
    });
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
    if (board) watch.setCheckedCallback([board](const std::u16string& kind) { board->onChecked(kind); });
    const auto abandon = [&](const std::string& why) {
        PrintFailure(why);
        watch.stop();
        factory->killServer(0);
        return 1;
    };
    try {
        WriteManagementServer(*store, name, cluster, ior, true);
        WriteServer(*store, name, u"aps", ior, true);
        watch.start();
    } catch (const std::exception& e) {
        return abandon(e.what());
    } catch (const VESKSimpleFactoryException& e) {  // the naming-service client cannot be loaded
        return abandon(e.summary().toUtf8());
    }
    std::unique_ptr<Roradirezozor301::metrics::MetricsServer> metricsServer, statusServer;
    // The page's event streams end before its server stops.
    struct CloseBoard {
        std::shared_ptr<StatusBoard>& board;
        ~CloseBoard() {
            if (board) board->close();
        }
    };
    try {
        metricsServer = quixserverkit::StartMetrics(options.process);
        if (metricsServer) Print({{"event", "metrics"}, {"url", metricsServer->url() + "/metrics"}});
        if (board) {
            statusServer = std::make_unique<Roradirezozor301::metrics::MetricsServer>(options.http, StatusPageOptions(board));
            Print({{"event", "status-page"}, {"url", statusServer->url() + "/"}});
        }
    } catch (const std::exception& e) {
        return abandon(e.what());
    }
    CloseBoard closeBoard{board};
    ready = true;
    Print({{"event", "ready"},
           {"name", options.name},
           {"cluster", cluster.toUtf8()},
           {"ior", ior.toUtf8()},
           {"port", factory->portNumber()},
           {"registered", factory->isRegistered()},
           {"db", store->path().string()}});

    int code = waiter.wait(options.process.watchStdin);
    watch.stop();
    try {
        MarkServerDown(*store, name, u"aps");
        WriteManagementServer(*store, name, cluster, ior, false);
    } catch (const std::exception& e) {
        // Clients would go on seeing this server alive: the end is a failure.
        PrintFailure(std::string("the store still says this server is alive: ") + e.what());
        code = 1;
    }
    factory->killServer(0);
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
    bool ready = false;
    std::unique_ptr<StoreClaim> claim;
    try {
        claim = std::make_unique<StoreClaim>(options.db);
        auto store = std::make_shared<ObjectStore>(claim->path());
        code = Serve(argc, argv, options, waiter, store, ready);
    } catch (const CORBA::Exception& e) {
        PrintFailure(std::string("CORBA ") + e._name());
    } catch (const std::exception& e) {
        PrintFailure(e.what());
    }
    TarnLib301::ZOServerController::SetShutdownHandler({});
    QuixORB::ProcessORB::Destroy();  // the last references to the store go with the servants
    if (claim && !ready) claim->discardIfCreated();
    claim.reset();
    Print({{"event", "stopped"}, {"code", code}});
    return code;
}
