// What the service layer's own tests reach inside a ServiceMgr: its server
// controller and its session table. Not installed: hosts use IServiceMgr.
#pragma once

#include "quixframework/servicemgr.h"

namespace Roradirezozor301 {

struct ServiceMgrInternals {
    static ServerController& controller(ServiceMgr& mgr) { return *mgr.m_controller; }
    static ManagedSessions& sessions(ServiceMgr& mgr) { return *mgr.m_sessions; }
};

}  // namespace Roradirezozor301
