// ServiceMgrFactory: makes and holds the process's one service manager.
// init() and release() nest: the manager lives from the first init to the
// matching last release. ServiceMgrFactoryInit does both for a scope:
//
//   ServiceMgrFactoryInit init;                      // brings up the ORB
//   auto mgr = ServiceMgrFactory::getServiceMgr();
//   auto svc = mgr->getService(IManagedService::NO_ID, u"ReportRenderer", spec, uri, token, helpers);
#pragma once

#include <tarnlib/paramlineargs.h>
#include <tarnlib/refcount.h>

#include "quixframework/iservicemgr.h"

namespace Roradirezozor301 {

class ServiceMgrFactory {
public:
    ServiceMgrFactory() = delete;

    /// Creates the manager on the first call (its ORB set-up reads the
    /// settings store's "Options" values and the arguments given to
    /// setProcessArguments); later calls count. When the ORB set-up fails
    /// the manager is not kept (getServiceMgr gives null) and the failure
    /// is traced. True when the manager exists afterwards (this call is
    /// then to be matched by a release).
    static bool init();
    /// Undoes one init; the last one releases the manager.
    static void release();
    /// The manager, or null before init (reported).
    static CSmartRefCountPtr<IServiceMgr> getServiceMgr();
    /// Forgets the manager without releasing it.
    static void reset();
    /// The command line the ORB set-up reads (-protocol, -ssl_..., -ORB...);
    /// call before the first init. Without it, none.
    static void setProcessArguments(const TarnLib301::CParamLineArgs& args);
};

/// init() in its constructor, release() in its destructor (only when init
/// made or counted a manager).
class ServiceMgrFactoryInit {
public:
    ServiceMgrFactoryInit() : m_initialized(ServiceMgrFactory::init()) {}
    ~ServiceMgrFactoryInit() {
        if (m_initialized) ServiceMgrFactory::release();
    }
    /// Whether the manager exists.
    explicit operator bool() const noexcept { return m_initialized; }
    ServiceMgrFactoryInit(const ServiceMgrFactoryInit&) = delete;
    ServiceMgrFactoryInit& operator=(const ServiceMgrFactoryInit&) = delete;

private:
    bool m_initialized;
};

}  // namespace Roradirezozor301
