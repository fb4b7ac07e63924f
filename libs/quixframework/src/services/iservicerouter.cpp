#include "quixframework/iservicerouter.h"

#include <mutex>

namespace Roradirezozor301 {

namespace {

std::mutex g_mutex;
CSmartRefCountPtr<IServiceRouter> g_mgr;

}  // namespace

CSmartRefCountPtr<IServiceRouter> GetProcessServiceRouter() {
    std::lock_guard guard(g_mutex);
    return g_mgr;
}

void SetProcessServiceRouter(const CSmartRefCountPtr<IServiceRouter>& mgr) {
    CSmartRefCountPtr<IServiceRouter> previous = mgr;
    {
        std::lock_guard guard(g_mutex);
        g_mgr.swap(previous);
    }
    // The previous manager is released outside the lock.
}

}  // namespace Roradirezozor301
