// The ORB set-up of a new service manager, mapped onto omniORB: everything
// omniORB takes when the ORB is created goes into the ORB property store
// first; the call time-out is a run-time setting.
#define QUIX_MODULE "servicemgr"

#include <quixlibhelper/corba_init.h>
#include <quixlibhelper/genericclientexception.h>
#include <quixorb/orb.h>
#include <quixorb/orbproperties.h>
#include <tarnlib/strconv.h>
#include <tarnlib/slog.h>

#include "quixframework/servicemgr.h"

namespace Roradirezozor301 {

using namespace TarnLib301;

namespace {

/// "ThreadPoolSize": 0 (or absent, empty, not a number) lets each request
/// have a thread; otherwise a pool of that many threads, where a number
/// below 12 or above 150 gives 32.
void SetThreadSettings(const Registry& registry) {
    const auto store = QuixORB::ORBProperties::CreateProcessStore();
    std::int64_t size = 0;
    if (const auto value = registry.FindValue(ServiceMgr::ThreadPoolSizeValue); value && !value->empty())
        if (!StringConvToInteger(*value, size)) size = 0;
    store->setProperty(QuixORB::ORBKeys::ORBConcModel, "threaded");
    if (size == 0) {
        store->setProperty(QuixORB::ORBKeys::BOAConcModel, "thread_per_request");
        return;
    }
    if (size < 12 || size > 150) size = 32;
    store->setProperty(QuixORB::ORBKeys::BOAConcModel, "thread_pool");
    store->setProperty(QuixORB::ORBKeys::BOAThreadPool, std::to_string(size));
}

}  // namespace

bool ServiceMgr::initORB(const CParamLineArgs& args, const Registry& registry) {
    try {
        const CORBA_Init::BootstrapORBSettings settings = CORBA_Init::SetBootstrapORBProperties(registry);
        setCallTimeout(std::chrono::milliseconds(settings.connectionTimeout));
        if (QuixORB::ProcessORB::WasInitialized()) {
            // The host brought its ORB up itself: its settings stay.
            STraceFmt(1, QUIX_MODULE, u"initORB(): the process's ORB exists; its settings are kept");
            m_orb = QuixORB::ProcessORB::Instance();
            return true;
        }
        SetThreadSettings(registry);
        CORBA_Init::PrepareORB(args, registry, OCI_Config::ServiceManager);
        m_orb = QuixORB::ProcessORB::Init();
        QuixORB::ProcessORB::SetCallTimeout(settings.connectionTimeout);
        // A client that serves no object never opens the adapter: it does
        // not listen. One that does finds it letting requests in.
        QuixORB::ProcessORB::ActivateOnFirstUse();
        return true;
    } catch (const CORBA::Exception& e) {
        STraceFmt(0, QUIX_MODULE, u"initORB(): the ORB could not be brought up: %1", GenericClientException(e).get_ReasonLine());
    } catch (const std::exception& e) {
        STraceFmt(0, QUIX_MODULE, u"initORB(): the ORB could not be brought up: %1", SWCharString::FromUtf8(e.what()));
    }
    return false;
}

}  // namespace Roradirezozor301
