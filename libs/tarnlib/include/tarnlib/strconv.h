// Number text of the foundation: bounded integer parsing, integer and real
// formatting in the process's locale (SWCharStringConv, SAnsiStringConv) and
// without it (NeutralString, NeutralStringToReal), the table of the strings
// "0" to "99", and splitting a text at a separator.
//
// Integer grammar accepted by StringConvToInteger and the FromString
// integer overloads: an optional sign ("+" always, "-" only when the target
// can be negative), then one or more digits of the base (letters in either
// case for bases above 10), and nothing else: no blanks, no "0x" prefix, no
// trailing text. An empty text, junk or a value outside the target's range
// gives false and leaves the target unchanged. Overflow is detected before
// it happens, so no input causes undefined behaviour.
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <string_view>
#include <type_traits>

#include "tarnlib/containers.h"
#include "tarnlib/sstring.h"

namespace TarnLib301 {

namespace detail {
/// Parses sign and digits; the magnitude must not exceed maxPositive (for a
/// value without "-") or maxNegative (with "-"; a "-" is refused when
/// maxNegative is 0 and allowMinus is false).
bool ParseInteger(std::string_view text, int base, bool allowMinus, std::uint64_t maxPositive,
                  std::uint64_t maxNegative, bool& negative, std::uint64_t& magnitude) noexcept;
bool ParseInteger(std::u16string_view text, int base, bool allowMinus, std::uint64_t maxPositive,
                  std::uint64_t maxNegative, bool& negative, std::uint64_t& magnitude) noexcept;

/// The usual case of ParseInteger, inline: an optional "-" (when allowed)
/// and 1 to 18 decimal digits, which cannot overflow. False for any other
/// text, which ParseInteger then judges.
template <class Text>
inline bool QuickDecimal(Text text, bool allowMinus, bool& negative, std::uint64_t& magnitude) noexcept {
    const std::size_t first = !text.empty() && text[0] == '-' && allowMinus ? 1 : 0;
    if (text.size() - first == 0 || text.size() - first > 18) return false;
    std::uint64_t v = 0;
    for (std::size_t i = first; i < text.size(); ++i) {
        const auto d = static_cast<std::uint32_t>(text[i]) - std::uint32_t('0');
        if (d > 9) return false;
        v = v * 10 + d;
    }
    negative = first == 1;
    magnitude = v;
    return true;
}

template <class Text, class T>
bool ConvToInteger(Text text, T& value, int base) noexcept {
    if constexpr (std::is_same_v<T, bool>) {
        // A boolean is read as a 32-bit signed number; true when not 0.
        std::int32_t n = 0;
        if (!ConvToInteger(text, n, base)) return false;
        value = n != 0;
        return true;
    } else {
        using U = std::make_unsigned_t<T>;
        constexpr bool isSigned = std::is_signed_v<T>;
        constexpr std::uint64_t maxPos = static_cast<std::uint64_t>(std::numeric_limits<T>::max());
        constexpr std::uint64_t maxNeg = isSigned ? maxPos + 1 : 0;
        bool negative = false;
        std::uint64_t magnitude = 0;
        if (base == 10 && QuickDecimal(text, isSigned, negative, magnitude)) {
            if (magnitude > (negative ? maxNeg : maxPos)) return false;
        } else if (!ParseInteger(text, base, isSigned, maxPos, maxNeg, negative, magnitude)) {
            return false;
        }
        // Two's-complement negation in the unsigned type, then conversion
        // (well defined since C++20).
        U u = static_cast<U>(magnitude);
        value = static_cast<T>(negative ? static_cast<U>(U(0) - u) : u);
        return true;
    }
}
}  // namespace detail

/// Parses the whole of `text` as an integer of type T (any integer type or
/// bool) in `base` (2 to 36), bounded by T's range. A bool is read as a
/// 32-bit signed number and is true when that is not 0. Returns false (and
/// leaves `value` alone) on empty text, junk, a sign the type cannot take or
/// a value out of range.
template <class T>
    requires std::integral<T>
bool StringConvToInteger(std::u16string_view text, T& value, int base = 10) noexcept {
    return detail::ConvToInteger(text, value, base);
}
template <class T>
    requires std::integral<T>
bool StringConvToInteger(std::string_view text, T& value, int base = 10) noexcept {
    return detail::ConvToInteger(text, value, base);
}

/// The same with explicit bounds: the value must lie in [minValue, maxValue]
/// (a "-" is accepted only when minValue is negative).
bool StringConvToInteger(std::u16string_view text, std::int64_t& value, std::int64_t minValue,
                         std::int64_t maxValue, int base = 10) noexcept;
bool StringConvToInteger(std::string_view text, std::int64_t& value, std::int64_t minValue,
                         std::int64_t maxValue, int base = 10) noexcept;

/// The strings "0" to "99" (a fast path for the most frequent numbers).
struct SSmallNumbers {
    static constexpr int Count = 100;
    /// The decimal text of n, or an empty view when n is not in 0..99.
    static std::string_view Narrow(int n) noexcept;
    static std::u16string_view Wide(int n) noexcept;
};

/// Text of numbers in a string type S (SWCharStringConv for UTF-16,
/// SAnsiStringConv for 8-bit text). Integer texts do not depend on the
/// locale; real texts use the C library's current numeric locale (its
/// decimal separator), the "%.*g" form with the given number of significant
/// digits.
template <class S>
class SStringConvT {
public:
    using View = std::basic_string_view<typename S::value_type>;

    /// Decimal (or `base` 2..36, lower-case letters) text of an integer.
    template <class T>
        requires std::integral<T>
    static S ToString(T value, int base = 10) {
        S s;
        Append(s, value, base);
        return s;
    }
    /// Locale-dependent text of a real with `digits` significant digits
    /// (1 to 17; other values are clamped). Infinities and NaN give "inf",
    /// "-inf", "nan" or "-nan".
    static S ToString(double value, int digits) {
        S s;
        Append(s, value, digits);
        return s;
    }

    template <class T>
        requires std::integral<T>
    static void Append(S& out, T value, int base = 10) {
        if constexpr (std::is_same_v<T, bool>) AppendInteger(out, std::int64_t(value ? 1 : 0), base);
        else if constexpr (std::is_signed_v<T>) AppendInteger(out, static_cast<std::int64_t>(value), base);
        else AppendInteger(out, static_cast<std::uint64_t>(value), base);
    }
    static void Append(S& out, double value, int digits);

    /// Integer parsing with the grammar and bounds of StringConvToInteger.
    template <class T>
        requires std::integral<T>
    static bool FromString(View text, T& value, int base = 10) noexcept {
        return StringConvToInteger(text, value, base);
    }
    /// Locale-dependent real parsing (strtod in the current numeric locale):
    /// the whole text must be a number; no leading blanks. A value too large
    /// for the type gives false; a value too small becomes a denormal or 0.
    static bool FromString(View text, double& value) noexcept;
    static bool FromString(View text, float& value) noexcept;

private:
    static void AppendInteger(S& out, std::int64_t v, int base);
    static void AppendInteger(S& out, std::uint64_t v, int base);
};

extern template class SStringConvT<SWCharString>;
extern template class SStringConvT<SAnsiString>;
using SWCharStringConv = SStringConvT<SWCharString>;
using SAnsiStringConv = SStringConvT<SAnsiString>;

/// Locale-independent number text: the shortest text that reads back to the
/// very same value of the type written ("0.1", "1e+100", "123456789").
/// A float or double written and read back with NeutralStringToReal into the
/// same type is bit-identical, with these documented exceptions:
///   - negative zero is written "-0" and reads back as negative zero;
///   - denormals are written like any other value ("5e-324") and read back
///     exactly;
///   - infinities are written "inf" and "-inf" and read back as such;
///   - NaN is written "nan" or "-nan": it reads back as a quiet NaN with the
///     same sign, but its payload bits are not kept.
/// Always use the overload of the value's own type: a float widened to
/// double gives a longer text (still read back exactly as a float).
class NeutralString {
public:
    static void AppendNumber(SAnsiString& out, double value);
    static void AppendNumber(SAnsiString& out, float value);
    static void AppendNumber(SWCharString& out, double value);
    static void AppendNumber(SWCharString& out, float value);
    /// The same text written at `out` (room for kMaxLength chars); its end.
    static constexpr std::size_t kMaxLength = 32;
    static char* WriteNumber(char* out, double value) noexcept;
    static char* WriteNumber(char* out, float value) noexcept;
    template <class F>
        requires std::floating_point<F>
    static SWCharString FromNumber(F value) {
        SWCharString s;
        AppendNumber(s, value);
        return s;
    }
    template <class F>
        requires std::floating_point<F>
    static SAnsiString FromNumberA(F value) {
        SAnsiString s;
        AppendNumber(s, value);
        return s;
    }
};

/// Locale-independent real parsing. Accepts "." as the decimal separator,
/// an optional exponent ("e" or "E", signed), an optional leading "+" or
/// "-", and "inf", "infinity" and "nan" in any letter case (with a sign).
/// The whole text must be the number: no blanks, no trailing text, no
/// hexadecimal form. A value outside the type's range (overflow, or a
/// non-zero value that rounds to zero) gives false; `value` is then left
/// unchanged.
bool NeutralStringToReal(std::string_view text, double& value) noexcept;
bool NeutralStringToReal(std::string_view text, float& value) noexcept;
bool NeutralStringToReal(std::u16string_view text, double& value) noexcept;
bool NeutralStringToReal(std::u16string_view text, float& value) noexcept;

/// Splits `text` at every `separator`: "a;;b" gives "a", "" and "b"; a
/// trailing separator gives a trailing empty piece; an empty text gives no
/// piece at all.
ZOArray<SWCharString> SplitString(std::u16string_view text, char16_t separator);
ZOArray<SAnsiString> SplitString(std::string_view text, char separator);

}  // namespace TarnLib301
