// BSTR: the automation string. A BSTR points at UTF-16 text that is
// zero-terminated and preceded by its length in bytes, so it may hold
// embedded zero characters. A null BSTR is the empty string.
#pragma once

#include <cstdint>

#include "tarnlib/sstring.h"

namespace TarnLib301 {

using BSTR = char16_t*;

/// A new BSTR holding a copy of the zero-terminated text `s`; null when `s`
/// is null or memory is short. Free it with SysFreeString.
BSTR SysAllocString(const char16_t* s) noexcept;
/// A new BSTR of `len` characters copied from `s` (zero-filled when `s` is
/// null); null when memory is short.
BSTR SysAllocStringLen(const char16_t* s, std::uint32_t len) noexcept;
/// A new BSTR holding the whole of `s`, embedded zero characters included.
BSTR SysAllocString(const SWCharString& s) noexcept;
/// Frees a BSTR; null is ignored.
void SysFreeString(BSTR s) noexcept;
/// Number of characters of a BSTR (0 for null).
std::uint32_t SysStringLen(const char16_t* s) noexcept;
/// Number of bytes of a BSTR's text (0 for null).
std::uint32_t SysStringByteLen(const char16_t* s) noexcept;
/// The whole text of a BSTR (empty for null).
SWCharString BstrToString(const char16_t* s);

}  // namespace TarnLib301
