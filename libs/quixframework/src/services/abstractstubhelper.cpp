// Obtains a service stub through the process-wide service router, giving nil and a trace when no
// router is set. By default, every system exception counts as recoverable and every service as
// stateless.
#define QUIX_MODULE "managedservice"

#include "quixframework/abstractstubhelper.h"

#include <tarnlib/slog.h>

#include "quixframework/iservicerouter.h"

namespace Roradirezozor301 {

CORBA::Object_ptr AbstractStubHelper::getService(const SWCharString& svc, const CSmartRefCountPtr<ServerSpec>& spec,
                                                 const SWCharString& uri, const SWCharString& token) {
    CSmartRefCountPtr<IServiceRouter> mgr = GetProcessServiceRouter();
    // The router is read once and held as a counted copy, so replacing it while the call runs does
    // not affect this call.
    if (!mgr) {
        TarnLib301::STraceFmt(0, QUIX_MODULE, u"getService(): no service manager for service %1", svc);
        return CORBA::Object::_nil();
    }
    return mgr->getUnmanagedService(svc, spec, uri, token);
}

bool AbstractStubHelper::isRecoverable(const CORBA::SystemException& /*e*/) { return true; }

bool AbstractStubHelper::isStateful() { return false; }

}  // namespace Roradirezozor301
