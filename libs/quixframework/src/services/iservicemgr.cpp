#include "quixframework/iservicemgr.h"

#include <mutex>

namespace Roradirezozor301 {

namespace {

std::mutex g_mutex;
CSmartRefCountPtr<IServiceMgr> g_mgr;

}  // namespace

CSmartRefCountPtr<IServiceMgr> GetProcessServiceMgr() {
    std::lock_guard guard(g_mutex);
    return g_mgr;
}

void SetProcessServiceMgr(const CSmartRefCountPtr<IServiceMgr>& mgr) {
    CSmartRefCountPtr<IServiceMgr> previous = mgr;
    {
        std::lock_guard guard(g_mutex);
        g_mgr.swap(previous);
    }
    // The previous manager is released outside the lock.
}

}  // namespace Roradirezozor301
