// Helpers shared by the holders and the bag for the text form: the 64-digit
// alphabet, the checked reading of flag and id parts, and kind names for
// assertion texts.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "quixlibhelper/typeholderbase.h"

namespace Roradirezozor301::detail {

/// The 6-bit digits of the compact text form, digit value 0 first.
inline constexpr char kDigits[] = "0123456789?@ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

/// What DigitValue gives for a character outside the digit set.
inline constexpr std::uint32_t kNotADigit = 64;

/// The value of every character: its digit value, or kNotADigit. (A copy
/// per translation unit, so that the reader finds it without indirection.)
constexpr auto kDigitValues = [] {
    std::array<std::uint8_t, 256> t{};
    for (auto& v : t) v = std::uint8_t(kNotADigit);
    for (int d = 0; d < 64; ++d) t[static_cast<unsigned char>(kDigits[d])] = std::uint8_t(d);
    return t;
}();

/// Value of a digit character, or kNotADigit.
inline std::uint32_t DigitValue(char c) noexcept { return kDigitValues[static_cast<unsigned char>(c)]; }

/// A fault in a piece of text: where it is and what was expected there.
/// No fault when `at` is null.
struct TextFault {
    const char* at = nullptr;
    const char* expected = nullptr;
    explicit operator bool() const noexcept { return at != nullptr; }
};

/// ReadFlags and ReadCompactId in full: every form, and where a fault is.
TextFault ReadFlagsChecked(const char* first, const char* last, std::uint32_t& word) noexcept;
TextFault ReadCompactIdChecked(const char* first, const char* last, std::uint32_t& id) noexcept;

/// Reads the flag digits and the kind digit of an entry ([first, last), the
/// text after its ","): at most four flag digits (bits 26-31, 20-25, 14-19,
/// 8-13) and then one kind digit, every one from the digit set.
inline TextFault ReadFlags(const char* first, const char* last, std::uint32_t& word) noexcept {
    // The usual case inline: one to five digits, screened all at once (a
    // character outside the set sets bit 6 of `all`).
    if (last - first >= 1 && last - first <= 5) {
        std::uint32_t all = DigitValue(last[-1]);
        std::uint32_t w = all;
        int shift = 26;
        for (const char* p = first; p != last - 1; ++p, shift -= 6) {
            const std::uint32_t d = DigitValue(*p);
            all |= d;
            w |= d << shift;
        }
        if (!(all & kNotADigit)) {
            word = w;
            return {};
        }
    }
    return ReadFlagsChecked(first, last, word);
}

/// Reads a numeric id part of the current form (not the "_" + name form):
/// an optional group prefix ("." for group 1, "0" + a digit below 16 for a
/// group), then at most four digits of the low 24 bits. The result is
/// always below the run-time range (0x10000000).
inline TextFault ReadCompactId(const char* first, const char* last, std::uint32_t& id) noexcept {
    // The usual case inline: group 0 or 1 and up to four digits.
    const char* p = first;
    const std::uint32_t group = p != last && *p == '.' ? 1 : 0;
    p += group;
    if (last - p <= 4 && (p == last || *p != '0' || group)) {
        std::uint32_t low = 0, all = 0;
        for (; p != last; ++p) {
            const std::uint32_t d = DigitValue(*p);
            all |= d;
            low = low * 64 + d;
        }
        if (!(all & kNotADigit)) {
            id = (group << 24) | low;
            return {};
        }
    }
    return ReadCompactIdChecked(first, last, id);
}

}  // namespace Roradirezozor301::detail

namespace Roradirezozor301 {

// Inline here: every entry of every text written goes through them.
inline char* TypeHolder::WriteCompactId(char* p, std::uint32_t m, bool withValue) noexcept {
    *p++ = '&';
    if (m >= 0x1000000u) {
        const std::uint32_t g = (m >> 24) & 15;
        if (g == 1) {
            *p++ = '.';
        } else {
            *p++ = '0';
            *p++ = detail::kDigits[g];
        }
    }
    const std::uint32_t low = m & 0xFFFFFF;
    bool started = false;
    for (int shift = 18; shift >= 0; shift -= 6) {
        const std::uint32_t d = (low >> shift) & 63;
        if (d || started) {
            *p++ = detail::kDigits[d];
            started = true;
        }
    }
    if (withValue) *p++ = '=';
    return p;
}

inline char* TypeHolder::WriteFlags(char* p, std::uint32_t word) noexcept {
    const std::uint32_t d[4] = {(word >> 26) & 63, (word >> 20) & 63, (word >> 14) & 63, (word >> 8) & 63};
    int last = 0;
    for (int i = 1; i < 4; ++i)
        if (d[i]) last = i;
    *p++ = ',';
    for (int i = 0; i <= last; ++i) *p++ = detail::kDigits[d[i]];
    *p++ = detail::kDigits[word & 63];
    return p;
}

}  // namespace Roradirezozor301

namespace Roradirezozor301::detail {

/// What the value text of `kind` must look like ("a number", ...), or null
/// for a kind that has no text form.
const char* ValueExpectation(std::int32_t kind) noexcept;

/// A bag's text held as UTF-16, as the 8-bit text the reader takes: code
/// units up to 0xFF as one byte each, every other one as its escape
/// "%uXXXX". Inside a value it reads back as the same character; anywhere
/// else it is refused (it never turns into a digit or a separator).
SAsciiString NarrowBagText(std::u16string_view text);

/// "CORBA_tk_long" and so on: the kind a holder family stores.
const char* KindName(TypeHolder::Family family) noexcept;

}  // namespace Roradirezozor301::detail
