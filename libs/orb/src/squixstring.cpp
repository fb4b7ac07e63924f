/*
 * Converts text between UTF-16 strings and CORBA wide strings. A UTF-16 view is cut at its first
 * zero unit and copied unit by unit. CORBA wide text going to an SWCharString is encoded as
 * UTF-16, and any value above 0x10FFFF becomes U+FFFD.
 */
#include "quixorb/squixstring.h"

#include <string>

namespace QuixORB {

namespace {

constexpr CORBA::WChar kReplacement = 0xFFFD;

// Length up to the first zero code unit: a CORBA wide string ends there.
std::size_t TerminatedLength(std::u16string_view text) {
    const auto z = text.find(u'\0');
    return z == std::u16string_view::npos ? text.size() : z;
}

// Values up to 0xFFFF take one unit, and values up to 0x10FFFF take a surrogate pair. For example,
// 0x1F600 gives u = 0xF600, then 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
void AppendUtf16(TarnLib301::SWCharString& out, CORBA::WChar c) {
    const auto v = static_cast<std::uint32_t>(c);
    if (v <= 0xFFFF) {
        out.push_back(static_cast<char16_t>(v));
    } else if (v <= 0x10FFFF) {
        const std::uint32_t u = v - 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (u >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (u & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(kReplacement));
    }
}

}  // namespace

// Copies unit by unit with no surrogate decoding, so a surrogate pair stays as two WChars.
SQUIXString::SQUIXString(std::u16string_view text) {
    const std::size_t n = TerminatedLength(text);
    m_text.resize(n);
    for (std::size_t i = 0; i < n; ++i) m_text[i] = static_cast<CORBA::WChar>(text[i]);
}

SQUIXString::SQUIXString(const CORBA::WChar* text) {
    if (text) m_text.assign(text);
}

CORBA::WChar* SQUIXString::dup() const { return CORBA::wstring_dup(m_text.c_str()); }

TarnLib301::SWCharString SQUIXString::ToSWCharString(const CORBA::WChar* text) {
    TarnLib301::SWCharString out;
    if (!text) return out;
    const std::size_t n = std::char_traits<CORBA::WChar>::length(text);
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) AppendUtf16(out, text[i]);
    return out;
}

CORBA::WChar* SQUIXString::ToCORBA(std::u16string_view text) {
    const std::size_t n = TerminatedLength(text);
    // wstring_alloc(n) reserves n characters plus the terminator, which out[n] then fills.
    CORBA::WChar* out = CORBA::wstring_alloc(static_cast<CORBA::ULong>(n));
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<CORBA::WChar>(text[i]);
    out[n] = 0;
    return out;
}

}  // namespace QuixORB
