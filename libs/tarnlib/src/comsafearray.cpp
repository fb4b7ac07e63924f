/*
 * Implements one-dimensional safe arrays on top of the BSTR and VARIANT helpers: a SAFEARRAY
 * header records the element type, element size, lower bound and count, with the elements in one
 * calloc block. Creation, copy and element access all go through the size table and bounds check
 * in the unnamed namespace. BSTR and VARIANT elements are deep-copied on the way in and out and
 * released by FreeElements on destroy; other types are copied as raw bytes. SafeArrayAccessData
 * and SafeArrayUnaccessData keep a lock count that SafeArrayDestroy refuses to pass.
 */
#include "tarnlib/comsafearray.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "tarnlib/combstr.h"
#include "tarnlib/comvariant.h"

namespace TarnLib301 {

namespace {

// Gives the bytes per element for the supported types; 0 marks an unsupported type, which makes
// creation fail.
std::uint32_t ElementSize(VARTYPE vt) noexcept {
    switch (vt) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: case VT_BOOL: return 2;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR: return 4;
    case VT_I8: case VT_UI8: case VT_R8: case VT_DATE: return 8;
    case VT_BSTR: return sizeof(BSTR);
    case VT_VARIANT: return sizeof(VARIANT);
    default: return 0;
    }
}

// Offset of the element at `index`, or false outside the bounds.
bool ElementOffset(const SAFEARRAY* psa, std::int32_t index, std::size_t& offset) noexcept {
    // Computed in 64 bits so that an index minus a negative bound cannot overflow. With lbound 1
    // and 3 elements, indices 1 to 3 give offsets 0, 1 and 2 times cbElements, while 0 and 4 are
    // rejected.
    const std::int64_t rel = std::int64_t(index) - psa->rgsabound[0].lLbound;
    if (rel < 0 || rel >= std::int64_t(psa->rgsabound[0].cElements)) return false;
    offset = std::size_t(rel) * psa->cbElements;
    return true;
}

// Releases only what the elements own; the data block itself is left to the caller.
void FreeElements(SAFEARRAY* psa) noexcept {
    const std::uint32_t n = psa->rgsabound[0].cElements;
    if (psa->vt == VT_BSTR) {
        auto* items = static_cast<BSTR*>(psa->pvData);
        for (std::uint32_t i = 0; i < n; ++i) SysFreeString(items[i]);
    } else if (psa->vt == VT_VARIANT) {
        auto* items = static_cast<VARIANT*>(psa->pvData);
        for (std::uint32_t i = 0; i < n; ++i) VariantClear(&items[i]);
    }
}

}  // namespace

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, std::int32_t lbound, std::uint32_t count) noexcept {
    const std::uint32_t size = ElementSize(vt);
    if (size == 0) return nullptr;
    // Guards count times size against size_t overflow before the allocation.
    if (count > std::numeric_limits<std::size_t>::max() / size) return nullptr;
    auto* psa = new (std::nothrow) SAFEARRAY;
    if (!psa) return nullptr;
    psa->vt = vt;
    psa->cbElements = size;
    psa->rgsabound[0].cElements = count;
    psa->rgsabound[0].lLbound = lbound;
    if (count) {
        psa->pvData = std::calloc(count, size);  // zero bits: null BSTRs, VT_EMPTY variants
        if (!psa->pvData) {
            delete psa;
            return nullptr;
        }
    }
    return psa;
}

// Only one dimension is supported; any other cDims, or a null bounds pointer, yields null.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, std::uint32_t cDims, const SAFEARRAYBOUND* bounds) noexcept {
    if (cDims != 1 || !bounds) return nullptr;
    return SafeArrayCreateVector(vt, bounds[0].lLbound, bounds[0].cElements);
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) noexcept {
    if (!psa) return S_OK;
    // Refused while SafeArrayAccessData calls remain unpaired, so a pointer handed out there is
    // not freed.
    if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
    FreeElements(psa);
    std::free(psa->pvData);
    delete psa;
    return S_OK;
}

HRESULT SafeArrayCopy(const SAFEARRAY* psa, SAFEARRAY** out) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!psa) return S_OK;
    // The copy starts zero-filled, so a failure part-way lets SafeArrayDestroy free only the
    // elements copied so far, since the rest are null BSTRs or empty variants.
    SAFEARRAY* copy = SafeArrayCreateVector(psa->vt, psa->rgsabound[0].lLbound, psa->rgsabound[0].cElements);
    if (!copy) return E_OUTOFMEMORY;
    const std::uint32_t n = psa->rgsabound[0].cElements;
    if (psa->vt == VT_BSTR) {
        auto* from = static_cast<const BSTR*>(psa->pvData);
        auto* to = static_cast<BSTR*>(copy->pvData);
        for (std::uint32_t i = 0; i < n; ++i) {
            if (!from[i]) continue;
            to[i] = SysAllocStringLen(from[i], SysStringLen(from[i]));
            if (!to[i]) {
                SafeArrayDestroy(copy);
                return E_OUTOFMEMORY;
            }
        }
    } else if (psa->vt == VT_VARIANT) {
        auto* from = static_cast<const VARIANT*>(psa->pvData);
        auto* to = static_cast<VARIANT*>(copy->pvData);
        for (std::uint32_t i = 0; i < n; ++i) {
            HRESULT hr = VariantCopy(&to[i], &from[i]);
            if (FAILED(hr)) {
                SafeArrayDestroy(copy);
                return hr;
            }
        }
    } else if (n) {
        std::memcpy(copy->pvData, psa->pvData, std::size_t(n) * psa->cbElements);
    }
    *out = copy;
    return S_OK;
}

std::uint32_t SafeArrayGetDim(const SAFEARRAY* psa) noexcept { return psa ? psa->cDims : 0; }

HRESULT SafeArrayGetVartype(const SAFEARRAY* psa, VARTYPE* vt) noexcept {
    if (!psa || !vt) return E_INVALIDARG;
    *vt = psa->vt;
    return S_OK;
}

HRESULT SafeArrayGetLBound(const SAFEARRAY* psa, std::uint32_t nDim, std::int32_t* lbound) noexcept {
    if (!psa || !lbound) return E_INVALIDARG;
    if (nDim != 1) return DISP_E_BADINDEX;
    *lbound = psa->rgsabound[0].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(const SAFEARRAY* psa, std::uint32_t nDim, std::int32_t* ubound) noexcept {
    if (!psa || !ubound) return E_INVALIDARG;
    if (nDim != 1) return DISP_E_BADINDEX;
    *ubound = static_cast<std::int32_t>(std::int64_t(psa->rgsabound[0].lLbound) + psa->rgsabound[0].cElements - 1);
    return S_OK;
}

HRESULT SafeArrayGetElement(const SAFEARRAY* psa, const std::int32_t* index, void* pv) noexcept {
    if (!psa || !index || !pv) return E_INVALIDARG;
    std::size_t off = 0;
    if (!ElementOffset(psa, *index, off)) return DISP_E_BADINDEX;
    const char* item = static_cast<const char*>(psa->pvData) + off;
    // pv receives a new BSTR that the caller owns, or null for a null element.
    if (psa->vt == VT_BSTR) {
        BSTR s = *reinterpret_cast<const BSTR*>(item);
        BSTR copy = nullptr;
        if (s && !(copy = SysAllocStringLen(s, SysStringLen(s)))) return E_OUTOFMEMORY;
        *static_cast<BSTR*>(pv) = copy;
        return S_OK;
    }
    if (psa->vt == VT_VARIANT) {
        // pv is initialised and then filled with a fresh copy; whatever it held before is not
        // cleared.
        auto* dest = static_cast<VARIANT*>(pv);
        VariantInit(dest);
        return VariantCopy(dest, reinterpret_cast<const VARIANT*>(item));
    }
    std::memcpy(pv, item, psa->cbElements);
    return S_OK;
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, const std::int32_t* index, const void* pv) noexcept {
    if (!psa || !index) return E_INVALIDARG;
    std::size_t off = 0;
    if (!ElementOffset(psa, *index, off)) return DISP_E_BADINDEX;
    char* item = static_cast<char*>(psa->pvData) + off;
    if (psa->vt == VT_BSTR) {
        // For BSTR arrays, pv is the BSTR itself, not a pointer to one. It must carry this
        // library's length prefix, and null stores a null element.
        auto s = static_cast<const char16_t*>(pv);
        BSTR copy = nullptr;
        // The copy is made before the old element is freed, so a failed allocation leaves the slot
        // unchanged.
        if (s && !(copy = SysAllocStringLen(s, SysStringLen(s)))) return E_OUTOFMEMORY;
        BSTR* slot = reinterpret_cast<BSTR*>(item);
        SysFreeString(*slot);
        *slot = copy;
        return S_OK;
    }
    if (!pv) return E_INVALIDARG;
    if (psa->vt == VT_VARIANT) {
        VARIANT copy;
        HRESULT hr = VariantCopy(&copy, static_cast<const VARIANT*>(pv));
        if (FAILED(hr)) return hr;
        VARIANT* slot = reinterpret_cast<VARIANT*>(item);
        // The old variant is cleared only after the copy has succeeded.
        VariantClear(slot);
        *slot = copy;
        return S_OK;
    }
    std::memcpy(item, pv, psa->cbElements);
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** data) noexcept {
    if (!psa || !data) return E_INVALIDARG;
    // Each successful call must be matched by SafeArrayUnaccessData, or SafeArrayDestroy keeps
    // failing.
    ++psa->cLocks;
    *data = psa->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) noexcept {
    if (!psa) return E_INVALIDARG;
    // An unaccess without a matching access is rejected rather than wrapping the count.
    if (psa->cLocks == 0) return E_FAIL;
    --psa->cLocks;
    return S_OK;
}

// Builds a zero-based BSTR array; any failed allocation destroys the partial array and returns
// null.
SAFEARRAY* SafeArrayFromStrings(const std::vector<SWCharString>& items) noexcept {
    if (items.size() > std::numeric_limits<std::uint32_t>::max()) return nullptr;
    SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, static_cast<std::uint32_t>(items.size()));
    if (!psa) return nullptr;
    auto* slots = static_cast<BSTR*>(psa->pvData);
    for (std::size_t i = 0; i < items.size(); ++i) {
        slots[i] = SysAllocString(items[i]);
        if (!slots[i]) {
            SafeArrayDestroy(psa);
            return nullptr;
        }
    }
    return psa;
}

bool SafeArrayToStrings(const SAFEARRAY* psa, std::vector<SWCharString>& out) {
    if (!psa || psa->vt != VT_BSTR || psa->cDims != 1) return false;
    const std::uint32_t n = psa->rgsabound[0].cElements;
    const auto* slots = static_cast<const BSTR*>(psa->pvData);
    // out is cleared only after the checks pass, so a false result leaves it untouched; null
    // elements become empty strings.
    out.clear();
    out.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) out.push_back(BstrToString(slots[i]));
    return true;
}

}  // namespace TarnLib301
