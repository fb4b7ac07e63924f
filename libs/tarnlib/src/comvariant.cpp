/*
 * Manages the lifetime of VARIANT values. VariantInit resets one to VT_EMPTY with a zeroed
 * payload. VariantClear frees a by-value array or string and then resets the variant. VariantCopy
 * clears the destination, deep-copies arrays and strings, and copies every other type bitwise.
 */
#include "tarnlib/comvariant.h"

namespace TarnLib301 {

void VariantInit(VARIANT* v) noexcept {
    if (!v) return;
    v->vt = VT_EMPTY;
    v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
    v->llVal = 0;
}

HRESULT VariantClear(VARIANT* v) noexcept {
    if (!v) return E_INVALIDARG;
    // By-reference variants own nothing, so only by-value arrays and strings are freed. A failed
    // array destroy returns early and leaves the variant untouched.
    if (!(v->vt & VT_BYREF)) {
        if (v->vt & VT_ARRAY) {
            HRESULT hr = SafeArrayDestroy(v->parray);
            if (FAILED(hr)) return hr;
        } else if (v->vt == VT_BSTR) {
            SysFreeString(v->bstrVal);
        }
    }
    VariantInit(v);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) noexcept {
    if (!dest || !src) return E_INVALIDARG;
    // Copying onto itself would clear the source before reading it, so it returns at once.
    if (dest == src) return S_OK;
    HRESULT hr = VariantClear(dest);
    if (FAILED(hr)) return hr;
    if (!(src->vt & VT_BYREF)) {
        if (src->vt & VT_ARRAY) {
            SAFEARRAY* copy = nullptr;
            hr = SafeArrayCopy(src->parray, &copy);
            if (FAILED(hr)) return hr;
            dest->vt = src->vt;
            dest->parray = copy;
            return S_OK;
        }
        if (src->vt == VT_BSTR) {
            BSTR copy = nullptr;
            // A null string stays null in the copy; only a failed allocation of a non-null string
            // fails.
            if (src->bstrVal && !(copy = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal))))
                return E_OUTOFMEMORY;
            dest->vt = VT_BSTR;
            dest->bstrVal = copy;
            return S_OK;
        }
    }
    *dest = *src;
    return S_OK;
}

}  // namespace TarnLib301
