/*
 * Keeps one error-info object per thread. SetErrorInfo replaces it, GetErrorInfo hands it over and
 * empties the slot, and PeekErrorInfo returns a shared copy while leaving it in place. A nonzero
 * reserved argument is refused with E_INVALIDARG.
 */
#include "tarnlib/comerrorinfo.h"

#include <new>

namespace TarnLib301 {

namespace {
thread_local std::shared_ptr<const SErrorInfo> t_errorInfo;
}

HRESULT CreateErrorInfo(std::shared_ptr<SErrorInfo>& out) noexcept {
    try {
        out = std::make_shared<SErrorInfo>();
        return S_OK;
    } catch (const std::bad_alloc&) {
        out.reset();
        return E_OUTOFMEMORY;
    }
}

HRESULT SetErrorInfo(std::uint32_t reserved, std::shared_ptr<const SErrorInfo> info) noexcept {
    if (reserved != 0) return E_INVALIDARG;
    t_errorInfo = std::move(info);
    return S_OK;
}

HRESULT GetErrorInfo(std::uint32_t reserved, std::shared_ptr<const SErrorInfo>& out) noexcept {
    if (reserved != 0) return E_INVALIDARG;
    out = std::move(t_errorInfo);
    t_errorInfo.reset();
    // S_FALSE means nothing was set since the last take.
    return out ? S_OK : S_FALSE;
}

std::shared_ptr<const SErrorInfo> PeekErrorInfo() noexcept { return t_errorInfo; }

}  // namespace TarnLib301
