/*
 * Allocates and frees length-prefixed UTF-16 strings: one malloc block holds a 32-bit byte count,
 * the text and a zero terminator, and the returned BSTR points at the text. Every builder goes
 * through SysAllocStringLen, and SysFreeString and the length getters step back four bytes to the
 * prefix, so they accept only null or pointers made here.
 */
#include "tarnlib/combstr.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace TarnLib301 {

namespace {

// Layout: [uint32 byte length][text][char16_t 0]; the BSTR points at the text.
constexpr std::size_t kPrefix = sizeof(std::uint32_t);

std::uint32_t* PrefixOf(const char16_t* s) noexcept {
    return reinterpret_cast<std::uint32_t*>(reinterpret_cast<char*>(const_cast<char16_t*>(s)) - kPrefix);
}

}  // namespace

BSTR SysAllocStringLen(const char16_t* s, std::uint32_t len) noexcept {
    // The byte length must fit the 32-bit prefix.
    if (len > (std::numeric_limits<std::uint32_t>::max() - kPrefix - 2) / 2) return nullptr;
    const std::size_t bytes = std::size_t(len) * sizeof(char16_t);
    void* block = std::malloc(kPrefix + bytes + sizeof(char16_t));
    if (!block) return nullptr;
    auto* prefix = static_cast<std::uint32_t*>(block);
    *prefix = static_cast<std::uint32_t>(bytes);
    auto* text = reinterpret_cast<char16_t*>(static_cast<char*>(block) + kPrefix);
    if (s) std::memcpy(text, s, bytes);
    else std::memset(text, 0, bytes);
    text[len] = 0;
    return text;
}

BSTR SysAllocString(const char16_t* s) noexcept {
    if (!s) return nullptr;
    std::size_t n = std::char_traits<char16_t>::length(s);
    if (n > std::numeric_limits<std::uint32_t>::max()) return nullptr;
    return SysAllocStringLen(s, static_cast<std::uint32_t>(n));
}

BSTR SysAllocString(const SWCharString& s) noexcept {
    if (s.size() > std::numeric_limits<std::uint32_t>::max()) return nullptr;
    return SysAllocStringLen(s.data(), static_cast<std::uint32_t>(s.size()));
}

void SysFreeString(BSTR s) noexcept {
    if (s) std::free(PrefixOf(s));
}

std::uint32_t SysStringByteLen(const char16_t* s) noexcept { return s ? *PrefixOf(s) : 0; }

std::uint32_t SysStringLen(const char16_t* s) noexcept { return SysStringByteLen(s) / sizeof(char16_t); }

// A null BSTR converts to an empty string; the length comes from the prefix, so embedded zero
// units are kept.
SWCharString BstrToString(const char16_t* s) { return s ? SWCharString(s, SysStringLen(s)) : SWCharString(); }

}  // namespace TarnLib301
