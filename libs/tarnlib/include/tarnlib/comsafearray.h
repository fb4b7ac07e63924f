// SAFEARRAY: the automation array, here one-dimensional (a vector with a
// lower bound), of BSTR, VARIANT or plain numeric elements. The functions
// keep the COM names and status codes; SafeArrayFromStrings and
// SafeArrayToStrings are the wrapper for the common array of strings.
#pragma once

#include <cstdint>
#include <vector>

#include "tarnlib/comtypes.h"
#include "tarnlib/sstring.h"

namespace TarnLib301 {

struct SAFEARRAYBOUND {
    std::uint32_t cElements = 0;
    std::int32_t lLbound = 0;
};

struct SAFEARRAY {
    std::uint16_t cDims = 1;
    std::uint16_t fFeatures = 0;
    std::uint32_t cbElements = 0;  ///< size of one element in bytes
    std::uint32_t cLocks = 0;      ///< SafeArrayAccessData nesting
    VARTYPE vt = VT_EMPTY;         ///< element type
    void* pvData = nullptr;
    SAFEARRAYBOUND rgsabound[1];
};

/// A new vector of `count` zeroed elements of type `vt` indexed from `lbound`;
/// null for an unsupported element type or when memory is short.
/// Supported: VT_I1, VT_UI1, VT_I2, VT_UI2, VT_I4, VT_UI4, VT_INT, VT_UINT,
/// VT_I8, VT_UI8, VT_R4, VT_R8, VT_DATE, VT_BOOL, VT_ERROR, VT_BSTR, VT_VARIANT.
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, std::int32_t lbound, std::uint32_t count) noexcept;
/// SafeArrayCreateVector for one dimension; more dimensions are not supported (null).
SAFEARRAY* SafeArrayCreate(VARTYPE vt, std::uint32_t cDims, const SAFEARRAYBOUND* bounds) noexcept;
/// Frees the array and every BSTR or VARIANT element; DISP_E_ARRAYISLOCKED while accessed.
HRESULT SafeArrayDestroy(SAFEARRAY* psa) noexcept;
/// A deep copy of the array in `*out`.
HRESULT SafeArrayCopy(const SAFEARRAY* psa, SAFEARRAY** out) noexcept;
std::uint32_t SafeArrayGetDim(const SAFEARRAY* psa) noexcept;
HRESULT SafeArrayGetVartype(const SAFEARRAY* psa, VARTYPE* vt) noexcept;
/// Bounds of dimension `nDim` (counted from 1).
HRESULT SafeArrayGetLBound(const SAFEARRAY* psa, std::uint32_t nDim, std::int32_t* lbound) noexcept;
HRESULT SafeArrayGetUBound(const SAFEARRAY* psa, std::uint32_t nDim, std::int32_t* ubound) noexcept;
/// Copies the element at `*index` into `pv` (a new BSTR or a VariantCopy for
/// those types: the caller frees it); DISP_E_BADINDEX outside the bounds.
HRESULT SafeArrayGetElement(const SAFEARRAY* psa, const std::int32_t* index, void* pv) noexcept;
/// Stores a copy of `*pv` at `*index`, freeing what was there. For VT_BSTR
/// `pv` is the BSTR itself (not a pointer to it), as in COM.
HRESULT SafeArrayPutElement(SAFEARRAY* psa, const std::int32_t* index, const void* pv) noexcept;
/// Direct access to the element storage; pair with SafeArrayUnaccessData.
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** data) noexcept;
HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) noexcept;

/// A new VT_BSTR vector (lower bound 0) holding copies of `items`; null when
/// memory is short.
SAFEARRAY* SafeArrayFromStrings(const std::vector<SWCharString>& items) noexcept;
/// Reads a one-dimensional VT_BSTR array into `out` (replacing its contents);
/// false for a null array or another element type.
bool SafeArrayToStrings(const SAFEARRAY* psa, std::vector<SWCharString>& out);

}  // namespace TarnLib301
