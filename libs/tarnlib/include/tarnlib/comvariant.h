// VARIANT: the automation value, a type tag and a union of values. A
// VARIANT owns the BSTR or SAFEARRAY it holds (freed by VariantClear); a
// VT_BYREF variant points at a value it does not own. SVariant is the RAII
// form that clears itself.
#pragma once

#include <cstdint>

#include "tarnlib/combstr.h"
#include "tarnlib/comsafearray.h"
#include "tarnlib/comtypes.h"

namespace TarnLib301 {

struct VARIANT {
    VARTYPE vt = VT_EMPTY;
    std::uint16_t wReserved1 = 0;
    std::uint16_t wReserved2 = 0;
    std::uint16_t wReserved3 = 0;
    union {
        std::int64_t llVal = 0;
        std::uint64_t ullVal;
        std::int32_t lVal;
        std::uint32_t ulVal;
        std::int32_t intVal;
        std::uint32_t uintVal;
        std::int16_t iVal;
        std::uint16_t uiVal;
        std::int8_t cVal;
        std::uint8_t bVal;
        float fltVal;
        double dblVal;
        DATE date;
        VARIANT_BOOL boolVal;
        HRESULT scode;
        BSTR bstrVal;
        SAFEARRAY* parray;
        std::int64_t* pllVal;
        std::uint64_t* pullVal;
        std::int32_t* plVal;
        std::uint32_t* pulVal;
        std::int16_t* piVal;
        std::uint16_t* puiVal;
        std::int8_t* pcVal;
        std::uint8_t* pbVal;
        float* pfltVal;
        double* pdblVal;
        DATE* pdate;
        VARIANT_BOOL* pboolVal;
        BSTR* pbstrVal;
        SAFEARRAY** pparray;
        VARIANT* pvarVal;
        void* byref;
    };
};

/// Makes `v` empty without freeing anything (for fresh storage).
void VariantInit(VARIANT* v) noexcept;
/// Frees what `v` owns (BSTR, SAFEARRAY) and makes it empty.
HRESULT VariantClear(VARIANT* v) noexcept;
/// Clears `dest`, then makes it a deep copy of `src` (a by-reference variant
/// is copied as the same reference). `dest` stays empty on failure.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) noexcept;

/// A VARIANT that clears itself when it goes; copies are deep.
class SVariant : public VARIANT {
public:
    SVariant() noexcept = default;
    SVariant(const SVariant& o) noexcept : VARIANT() { VariantCopy(this, &o); }
    explicit SVariant(const VARIANT& o) noexcept : VARIANT() { VariantCopy(this, &o); }
    SVariant& operator=(const SVariant& o) noexcept {
        if (this != &o) VariantCopy(this, &o);
        return *this;
    }
    ~SVariant() { VariantClear(this); }
};

}  // namespace TarnLib301
