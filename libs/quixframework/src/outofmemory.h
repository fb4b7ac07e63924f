// Failed allocations in the query classes surface as the service layer's
// out-of-memory failure.
#pragma once

#include <new>
#include <utility>

namespace Roradirezozor301 {

/// Throws QUIXFrameworkException OutOfMemory ("Out of memory", 42502).
[[noreturn]] void ThrowOutOfMemory();

/// Runs f, turning std::bad_alloc into ThrowOutOfMemory().
template <class F>
decltype(auto) GuardAllocation(F&& f) {
    try {
        return std::forward<F>(f)();
    } catch (const std::bad_alloc&) {
        ThrowOutOfMemory();
    }
}

}  // namespace Roradirezozor301
