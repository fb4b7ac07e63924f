// cold-quixlib CMS: a client's cold start through the library, in a process
// of its own. Brings up the process's ORB and service manager the way a
// client does, gets the demo renderer of a server of the kind "report"
// through the management server at CMS (HOST:PORT), makes one call
// (serverName through CallManaged) and prints the server's name and the
// exchanges it made (exchanges.h). COLD_TRACE=1 writes each exchange and
// step to standard error. Exit status 0 when the call was answered.
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>

#include <quixframework/idirectory.h>
#include <quixframework/managedcall.h>
#include <quixframework/rawsocketdirectory.h>
#include <quixframework/servicemgrfactory.h>
#include <quixlibhelper/genericclientexception.h>
#include <quixlibhelper/quixframeworkexception.h>
#include <quixorb/orb.h>
#include <quixorb/squixstring.h>
#include <reportdemo/stubhelpers.h>

#include "exchanges.h"

using namespace Roradirezozor301;
using TarnLib301::MakeSmartRefCount;
using TarnLib301::SWCharString;

namespace {

/// The manager's bootstrap directory (a management server's port listener),
/// each of its exchanges counted.
class CountedSocketDirectory : public IDirectory {
public:
    explicit CountedSocketDirectory(std::chrono::milliseconds limit) : m_socket(limit) {}
    void find(const CSmartRefCountPtr<ServerSpec>& spec, const SWCharString& uri, const SWCharString& selectList,
              int useLike, TarnLib301::ZOArray<CSmartRefCountPtr<CPropWireObject>>& results) override {
        coldbench::PortListenerExchange(spec->getCMS().toUtf8(), spec->getKind().toUtf8());
        m_socket.find(spec, uri, selectList, useLike, results);
    }

private:
    RawSocketDirectory m_socket;
};

/// The client's work, from the ORB's bring-up to the release of the manager.
int Run(int argc, char** argv) {
    const auto limit = std::chrono::seconds(10);
    coldbench::Step("service manager and ORB");
    ServiceMgrFactory::setProcessArguments(TarnLib301::CParamLineArgs(argc, argv));
    ServiceMgrFactoryInit init;
    if (!init) {
        std::fprintf(stderr, "cold-quixlib: the service manager could not start\n");
        return 1;
    }
    // From the ORB's creation on (it sends nothing before); capture.sh
    // checks that the wire carries no more than is counted.
    coldbench::CountRequests();
    try {
        const CSmartRefCountPtr<IServiceMgr> mgr = ServiceMgrFactory::getServiceMgr();
        mgr->setCallTimeout(limit);
        QuixORB::ProcessORB::SetCallTimeout(static_cast<unsigned long>(limit.count() * 1000));
        mgr->setBootstrapDirectory(MakeSmartRefCount<CountedSocketDirectory>(limit));

        coldbench::Step("getService");
        const auto spec = MakeSmartRefCount<ServerSpec>(u"", u"report", SWCharString::FromUtf8(argv[1]));
        ReportDemo::RendererHelperFactory helpers;
        const auto svc =
            mgr->getService(IManagedService::NO_ID, ReportDemo::RendererService, spec, u"cold-user", u"", helpers);
        coldbench::Step("call");
        CORBA::WString_var name = CallManaged<ReportDemo::ReportRenderer>(
            svc, [](ReportDemo::ReportRenderer_ptr r) { return r->serverName(); });
        coldbench::Step("done");
        std::fprintf(stderr, "cold-quixlib: answered by %s\n",
                     QuixORB::SQUIXString::ToSWCharString(name.in()).toUtf8().c_str());
    } catch (const QUIXFrameworkException& e) {
        std::fprintf(stderr, "cold-quixlib: %s (%s)\n", e.toString().toUtf8().c_str(), e.details().toUtf8().c_str());
        return 1;
    } catch (const CORBA::Exception& e) {
        std::fprintf(stderr, "cold-quixlib: %s\n", GenericClientException(e).get_ReasonLine().toUtf8().c_str());
        return 1;
    }
    coldbench::Step("release");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CMS\n", argv[0]);
        return 2;
    }
    const int status = Run(argc, argv);
    coldbench::PrintCounts();  // every exchange of the process, its end included
    return status;
}
