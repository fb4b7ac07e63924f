// A complete client of the reference server's demo report service, through
// the service manager: one user session, a stateless renderer whose calls
// move to another server when theirs is lost, and the exceptions a client
// catches. It renders a report a few times, 0.3 seconds apart, and prints
// the server that answered each call:
//
//     example_reportclient CMS [KIND [CALLS]]
//
// CMS is the management server as HOST:PORT (quix-cms), KIND the kind of
// the report servers it watches (default "report"), CALLS how many calls
// (default 3). Exit status 0 when every call succeeded. The suite runs it
// against omniNames, quix-cms and two quix-server processes, and stops the
// server of the first call while it runs (tests/examples).
//
// Build it from an installed quixlib with
//     find_package(quixlib CONFIG REQUIRED)
//     target_link_libraries(reportclient PRIVATE quixlib::quixframework quixlib::quixreportdemo)
// (quixreportdemo: the demo service's stubs and stub helpers, <reportdemo/...>).
#include <chrono>
#include <exception>
#include <iostream>
#include <string>
#include <thread>

#include <quixframework/managedcall.h>        // CallManaged
#include <quixframework/servicemgrfactory.h> // ServiceMgrFactory, ServiceMgrFactoryInit
#include <quixlibhelper/genericclientexception.h>
#include <quixlibhelper/quixframeworkexception.h>
#include <quixorb/orb.h>                     // the process's ORB: its call time-out
#include <quixorb/squixstring.h>             // text <-> CORBA wide strings
#include <reportdemo/stubhelpers.h>           // the demo service's stub helpers

using namespace Roradirezozor301;
using QuixORB::SQUIXString;
using TarnLib301::MakeSmartRefCount;
using TarnLib301::SWCharString;

namespace {

/// Prints why the manager chose, lost or restored a server.
void PrintEvent(const RoutingEvent& e) {
    std::cout << "routing: " << RoutingEventKindName(e.kind) << " " << e.server.toUtf8() << " ("
              << e.reason.toUtf8() << ")" << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: " << argv[0] << " CMS [KIND [CALLS]]\n";
        return 2;
    }
    const SWCharString cms = SWCharString::FromUtf8(argv[1]);
    const SWCharString kind = SWCharString::FromUtf8(argc > 2 ? argv[2] : "report");
    const int calls = argc > 3 ? std::stoi(argv[3]) : 3;

    // [manager]
    // The command line's ORB options (-ORB..., -protocol, -ssl_...) reach the manager's ORB.
    ServiceMgrFactory::setProcessArguments(TarnLib301::CParamLineArgs(argc, argv));
    ServiceMgrFactoryInit init;  // the process's service manager lives for this scope
    if (!init) {
        std::cerr << "the service manager could not start (KLD_TRACE=servicemgr=0 says why)\n";
        return 1;
    }
    const CSmartRefCountPtr<IServiceMgr> mgr = ServiceMgrFactory::getServiceMgr();
    mgr->setCallTimeout(std::chrono::seconds(10));  // each call to a server's factory
    QuixORB::ProcessORB::SetCallTimeout(10000);     // and every other call of the process (ms)
    mgr->getEventSink()->setCallback(PrintEvent);   // why a server was chosen, lost, ...
    // [manager]

    int failed = 0;
    for (int n = 1; n <= calls; ++n) {
        if (n > 1) std::this_thread::sleep_for(std::chrono::milliseconds(300));
        try {
            // [client]
            // Which server: a kind, at the management server "HOST:PORT" (no name: any server of the kind).
            auto spec = MakeSmartRefCount<ServerSpec>(u"", kind, cms);
            const SWCharString uri = u"reportclient-example";  // the user session: one URI, one session
            const SWCharString token = u"";                     // the session's logon token, if the server wants one
            ReportDemo::RendererHelperFactory helpers;           // makes the renderer's stub helper
            auto svc = mgr->getService(IManagedService::NO_ID, ReportDemo::RendererService, spec, uri, token, helpers);

            // Text travels as CORBA wide strings: SQUIXString converts both ways.
            const CORBA::WString_var title = SQUIXString::ToCORBA(u"Quarterly report");
            ReportDemo::Texts arguments;
            arguments.length(1);
            arguments[0] = SQUIXString::ToCORBA(u"north region");

            // One call: bound first, tried again on another server when its own is lost.
            CORBA::WString_var text = CallManaged<ReportDemo::ReportRenderer>(
                svc, [&](ReportDemo::ReportRenderer_ptr r) { return r->render(title.in(), arguments); });
            const SWCharString report = SQUIXString::ToSWCharString(text.in());
            // [client]
            CORBA::WString_var server = CallManaged<ReportDemo::ReportRenderer>(
                svc, [](ReportDemo::ReportRenderer_ptr r) { return r->serverName(); });
            std::cout << "call " << n << ": " << SQUIXString::ToSWCharString(server.in()).toUtf8() << ": "
                      << report.toUtf8().substr(0, report.toUtf8().find('\n')) << std::endl;
        } catch (const QUIXFrameworkException& e) {
            // The service layer: no server of the spec (code 2), the management server or every
            // server down (9), a stateful service given up with its server (10), ...
            std::cout << "call " << n << " failed: " << e.what() << " (code " << e.errCode() << ", "
                      << e.details().toUtf8() << (e.cause().empty() ? "" : ": " + e.cause().toUtf8()) << ")"
                      << std::endl;
            ++failed;
        } catch (const ReportDemo::ReportFailure& e) {
            // The service's own refusal (a user exception): its reason, as the server gave it.
            std::cout << "call " << n << " refused: " << SQUIXString::ToSWCharString(e.reason.in()).toUtf8()
                      << std::endl;
            ++failed;
        } catch (const CORBA::SystemException& e) {
            // Every try failed (or the call ran out of time): the library's reading of the ORB's failure.
            const GenericClientException mapped(e);
            std::cout << "call " << n << " failed: " << mapped.get_ReasonLine().toUtf8() << " ("
                      << mapped.get_Detail().toUtf8() << ")" << std::endl;
            ++failed;
        }
    }
    mgr->getEventSink()->setCallback(nullptr);
    return failed == 0 ? 0 : 1;
}
