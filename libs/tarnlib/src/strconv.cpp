/*
 * Converts between numbers and text for narrow and UTF-16 strings. Integers are parsed by one
 * routine that checks the sign and the magnitude against bounds derived from the caller's min and
 * max. They are formatted through std::to_chars, with a precomputed table for 0 to 99. Reals have
 * a locale form (printf "%.*g" and strtod) and a neutral form (the shortest-real writer, and
 * std::from_chars with a fast path for short plain decimals). UTF-16 input to the neutral parser
 * is first narrowed to ASCII, and SplitString cuts text at a separator into a ZOArray.
 */
#include "tarnlib/strconv.h"

#include "shortestreal.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <type_traits>

namespace TarnLib301 {

namespace {

// ---- small numbers -------------------------------------------------------------

struct SmallNumberTable {
    // Each number n gets two digits at index 2n, both always written, so 7 is stored as "07".
    // Narrow and Wide return only the second digit for n below 10.
    std::array<char, 200> narrow{};
    std::array<char16_t, 200> wide{};
    constexpr SmallNumberTable() {
        for (int n = 0; n < 100; ++n) {
            narrow[2 * n] = static_cast<char>('0' + n / 10);
            narrow[2 * n + 1] = static_cast<char>('0' + n % 10);
            wide[2 * n] = static_cast<char16_t>(narrow[2 * n]);
            wide[2 * n + 1] = static_cast<char16_t>(narrow[2 * n + 1]);
        }
    }
};
// Built at compile time, so lookups need no setup at run time.
constexpr SmallNumberTable kSmall;

// ---- integer parsing -----------------------------------------------------------

inline int DigitValue(std::uint32_t c) noexcept {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'z') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'Z') return static_cast<int>(c - 'A' + 10);
    // Any character that is not an ASCII letter or digit maps to 99. This includes non-ASCII code
    // units and negative chars cast to large values. Since 99 exceeds every accepted base, the
    // caller rejects it.
    return 99;
}

template <class Ch>
bool ParseIntegerImpl(std::basic_string_view<Ch> text, int base, bool allowMinus, std::uint64_t maxPositive,
                      std::uint64_t maxNegative, bool& negative, std::uint64_t& magnitude) noexcept {
    // An empty text, a lone sign, or a base outside 2 to 36 fails without touching negative or
    // magnitude.
    if (base < 2 || base > 36 || text.empty()) return false;
    std::size_t i = 0;
    bool neg = false;
    if (text[0] == Ch('+') || text[0] == Ch('-')) {
        neg = text[0] == Ch('-');
        if (neg && !allowMinus) return false;
        i = 1;
        if (text.size() == 1) return false;
    }
    // The magnitude bound depends on the sign. For example, "-128" passes with maxNegative 128,
    // while "128" fails with maxPositive 127.
    const std::uint64_t limit = neg ? maxNegative : maxPositive;
    if (base == 10 && text.size() - i <= 19) {
        // Nineteen decimal digits cannot overflow 64 bits: no check per digit.
        std::uint64_t v = 0;
        for (; i < text.size(); ++i) {
            // Unsigned subtraction wraps characters below '0' to huge values, so one comparison
            // rejects everything that is not a decimal digit.
            const auto d = static_cast<std::uint32_t>(text[i]) - std::uint32_t('0');
            if (d > 9) return false;
            v = v * 10 + d;
        }
        if (v > limit) return false;
        negative = neg;
        magnitude = v;
        return true;
    }
    const auto b = static_cast<std::uint64_t>(base);
    std::uint64_t v = 0;
    for (; i < text.size(); ++i) {
        int d = DigitValue(static_cast<std::uint32_t>(text[i]));
        if (d >= base) return false;
        // v * b + d <= limit, checked without overflowing.
        if (v > (limit - static_cast<std::uint64_t>(d)) / b) return false;
        v = v * b + static_cast<std::uint64_t>(d);
    }
    negative = neg;
    magnitude = v;
    return true;
}

template <class Text>
bool BoundedParse(Text text, std::int64_t& value, std::int64_t minValue, std::int64_t maxValue, int base) noexcept {
    if (minValue > maxValue) return false;
    const bool allowMinus = minValue < 0;
    // A negative maxValue leaves no room for positive magnitudes. A text such as "0" still parses
    // here and is then rejected by the range check below.
    const std::uint64_t maxPos = maxValue < 0 ? 0 : static_cast<std::uint64_t>(maxValue);
    // |minValue| without overflow for INT64_MIN.
    const std::uint64_t maxNeg = minValue < 0 ? std::uint64_t(0) - static_cast<std::uint64_t>(minValue) : 0;
    bool negative = false;
    std::uint64_t magnitude = 0;
    if (!detail::ParseInteger(text, base, allowMinus, maxPos, maxNeg, negative, magnitude)) return false;
    // Negating in unsigned arithmetic and then casting gives INT64_MIN for magnitude 2^63 without
    // signed overflow.
    std::int64_t v = negative ? static_cast<std::int64_t>(std::uint64_t(0) - magnitude) : static_cast<std::int64_t>(magnitude);
    if (v < minValue || v > maxValue) return false;  // e.g. "-0" ... "5" with minValue 10
    value = v;
    return true;
}

// ---- integer formatting --------------------------------------------------------

template <class S, class N>
void AppendIntegerImpl(S& out, N v, int base) {
    // Non-negative values below 100 in base 10 are copied from the digit table, skipping
    // std::to_chars.
    bool small = base == 10 && v < 100;
    if constexpr (std::is_signed_v<N>) small = small && v >= 0;
    if (small) {
        for (char c : SSmallNumbers::Narrow(static_cast<int>(v))) out.push_back(static_cast<typename S::value_type>(c));
        return;
    }
    // A base out of range falls back to decimal instead of failing.
    if (base < 2 || base > 36) base = 10;
    // 72 chars hold the longest result: 64 binary digits of a 64-bit value plus a minus sign.
    char buf[72];
    auto r = std::to_chars(buf, buf + sizeof buf, v, base);
    const std::size_t n = static_cast<std::size_t>(r.ptr - buf);
    const std::size_t at = out.size();
    out.resize(at + n);
    for (std::size_t i = 0; i < n; ++i) out[at + i] = static_cast<typename S::value_type>(buf[i]);
}

// ---- reals ---------------------------------------------------------------------

int ClampDigits(int digits) noexcept { return digits < 1 ? 1 : (digits > 17 ? 17 : digits); }

// "%.*g" in the current C locale.
std::size_t FormatLocale(char* buf, std::size_t size, double value, int digits) noexcept {
    // The precision is clamped to 1..17, so 0 becomes 1 and 30 becomes 17.
    int n = std::snprintf(buf, size, "%.*g", ClampDigits(digits), value);
    // snprintf returns the length it wanted, so a truncated result is reported as size - 1, the
    // chars written before the terminator. An encoding error gives 0.
    return n < 0 ? 0 : (static_cast<std::size_t>(n) < size ? static_cast<std::size_t>(n) : size - 1);
}

// Copies an ASCII-only UTF-16 text into a narrow buffer; false on any other
// character.
template <std::size_t N>
bool NarrowAscii(std::u16string_view text, std::array<char, N>& buf, std::string& heap, std::string_view& out) {
    char* p = buf.data();
    // Texts longer than N are copied into heap, and out then points into it. heap must therefore
    // outlive out.
    if (text.size() > N) {
        heap.resize(text.size());
        p = heap.data();
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A unit at or above 0x80 rejects the text, even after part of the buffer has been
        // written.
        if (text[i] >= 0x80) return false;
        p[i] = static_cast<char>(text[i]);
    }
    out = std::string_view(p, text.size());
    return true;
}

bool ParseLocale(std::string_view text, double& value) noexcept {
    if (text.empty()) return false;
    const unsigned char c0 = static_cast<unsigned char>(text[0]);
    // Leading whitespace is rejected here because strtod would otherwise skip it.
    if (c0 == ' ' || (c0 >= '\t' && c0 <= '\r')) return false;
    // An embedded NUL would end the text early for strtod. Such texts therefore fail instead of
    // being read as a prefix.
    if (text.find('\0') != std::string_view::npos) return false;
    std::string s(text);  // strtod needs a terminated text
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size()) return false;
    // Overflow to infinity fails. Underflow that sets ERANGE with a finite or zero result is
    // accepted.
    if (errno == ERANGE && std::isinf(v)) return false;
    value = v;
    return true;
}

// "-ddd.ddd" with few digits, read exactly without std::from_chars: the
// digits W and the power 10^k are both exact in F, and one correctly
// rounded division W / 10^k gives the value nearest the text, as
// std::from_chars does. False (value untouched) for any other text.
template <class F>
bool ShortDecimal(std::string_view text, F& value) noexcept {
    // At most digits10 digits (then W is exact, and so is 10^k) and a point.
    constexpr std::ptrdiff_t kMaxChars = std::numeric_limits<F>::digits10 + 1;
    constexpr F kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const char* p = text.data();
    const char* const end = p + text.size();
    // Reading *p needs a non-empty text; ParseNeutral rejects empty texts before calling.
    const bool negative = *p == '-';
    p += negative;
    // Longer texts and a lone "-" return false here and go on to std::from_chars in ParseNeutral.
    if (end - p > kMaxChars || p == end) return false;
    const auto digit = [](char c) { return unsigned(c - '0') < 10; };
    std::uint64_t w = 0;
    const char* q = p;
    for (; q != end && digit(*q); ++q) w = w * 10 + unsigned(*q - '0');
    if (q == p) return false;
    int decimals = 0;
    if (q != end) {
        // Texts such as "1e5" or "1,5" stop here and are handled by std::from_chars.
        if (*q != '.') return false;  // an exponent or anything else
        const char* const first = ++q;
        for (; q != end && digit(*q); ++q) w = w * 10 + unsigned(*q - '0');
        // A trailing point as in "5." fails, as do non-digits after the fraction. Example:
        // "-12.50" gives w 1250 and decimals 2, so the value is -(1250 / 100) = -12.5.
        if (q != end || q == first) return false;
        decimals = int(q - first);
    }
    // w is divided once by 10^decimals; a text without a point needs no division.
    const F magnitude = decimals > 0 ? F(w) / kPowers[decimals] : F(w);
    value = negative ? -magnitude : magnitude;
    return true;
}

template <class F>
bool ParseNeutral(std::string_view text, F& value) noexcept {
    // One leading '+' is dropped because std::from_chars accepts no plus sign. A second sign after
    // it, as in "+-1" or "++1", fails.
    if (!text.empty() && text[0] == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text[0] == '-' || text[0] == '+')) return false;
    }
    if (text.empty()) return false;
    if (ShortDecimal(text, value)) return true;
    F v{};
    auto r = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
    // A parse that stops before the end, or whose value is out of range, fails and leaves value
    // unchanged.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return false;
    value = v;
    return true;
}

template <class F>
bool ParseNeutralWide(std::u16string_view text, F& value) noexcept {
    try {
        std::array<char, 128> buf;
        std::string heap;
        std::string_view narrow;
        if (!NarrowAscii(text, buf, heap, narrow)) return false;
        return ParseNeutral(narrow, value);
    } catch (...) {  // only an allocation failure for very long texts
        return false;
    }
}

template <class S, class F>
void AppendNeutral(S& out, F value) {
    // WriteNumber needs room for kMaxLength chars; the static_assert below ties this to the
    // shortest-real writer.
    char buf[NeutralString::kMaxLength];
    char* const end = NeutralString::WriteNumber(buf, value);
    if constexpr (std::is_same_v<typename S::value_type, char>) {
        out.append(buf, std::size_t(end - buf));
    } else {
        const std::size_t n = static_cast<std::size_t>(end - buf);
        const std::size_t at = out.size();
        out.resize(at + n);
        // Each char of the neutral text is widened to one code unit.
        for (std::size_t i = 0; i < n; ++i) out[at + i] = static_cast<typename S::value_type>(buf[i]);
    }
}

template <class Ch, class S>
ZOArray<S> SplitImpl(std::basic_string_view<Ch> text, Ch sep) {
    ZOArray<S> parts;
    // An empty text gives no parts, not one empty part.
    if (text.empty()) return parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t p = text.find(sep, start);
        if (p == std::basic_string_view<Ch>::npos) {
            parts.emplace_back(text.substr(start));
            return parts;
        }
        parts.emplace_back(text.substr(start, p - start));
        // Each separator starts a new part. So "a,,b" gives "a", "", "b", and "a," gives "a"
        // followed by an empty last part.
        start = p + 1;
    }
}

}  // namespace

namespace detail {
bool ParseInteger(std::string_view text, int base, bool allowMinus, std::uint64_t maxPositive,
                  std::uint64_t maxNegative, bool& negative, std::uint64_t& magnitude) noexcept {
    return ParseIntegerImpl(text, base, allowMinus, maxPositive, maxNegative, negative, magnitude);
}
bool ParseInteger(std::u16string_view text, int base, bool allowMinus, std::uint64_t maxPositive,
                  std::uint64_t maxNegative, bool& negative, std::uint64_t& magnitude) noexcept {
    return ParseIntegerImpl(text, base, allowMinus, maxPositive, maxNegative, negative, magnitude);
}
}  // namespace detail

bool StringConvToInteger(std::u16string_view text, std::int64_t& value, std::int64_t minValue, std::int64_t maxValue,
                         int base) noexcept {
    return BoundedParse(text, value, minValue, maxValue, base);
}
bool StringConvToInteger(std::string_view text, std::int64_t& value, std::int64_t minValue, std::int64_t maxValue,
                         int base) noexcept {
    return BoundedParse(text, value, minValue, maxValue, base);
}

std::string_view SSmallNumbers::Narrow(int n) noexcept {
    if (n < 0 || n >= Count) return {};
    // Below 10 the view skips the leading '0' at index 2n, so 7 gives "7" and 42 gives "42". An n
    // outside the table gives an empty view.
    return n < 10 ? std::string_view(&kSmall.narrow[2 * n + 1], 1) : std::string_view(&kSmall.narrow[2 * n], 2);
}
std::u16string_view SSmallNumbers::Wide(int n) noexcept {
    if (n < 0 || n >= Count) return {};
    return n < 10 ? std::u16string_view(&kSmall.wide[2 * n + 1], 1) : std::u16string_view(&kSmall.wide[2 * n], 2);
}

// ---- SStringConvT ----------------------------------------------------------------------

template <class S>
void SStringConvT<S>::AppendInteger(S& out, std::int64_t v, int base) {
    AppendIntegerImpl(out, v, base);
}
template <class S>
void SStringConvT<S>::AppendInteger(S& out, std::uint64_t v, int base) {
    AppendIntegerImpl(out, v, base);
}

template <class S>
void SStringConvT<S>::Append(S& out, double value, int digits) {
    char buf[64];
    const std::size_t n = FormatLocale(buf, sizeof buf, value, digits);
    // A locale's decimal separator may be a multi-byte UTF-8 sequence.
    if constexpr (std::is_same_v<S, SWCharString>) out += SWCharString::FromUtf8(std::string_view(buf, n));
    else out.append(buf, n);
}

template <class S>
bool SStringConvT<S>::FromString(View text, double& value) noexcept {
    try {
        // Wide text is converted to UTF-8 before strtod, so a locale separator outside ASCII can
        // still match.
        if constexpr (std::is_same_v<S, SWCharString>) return ParseLocale(SWCharString(text).toUtf8(), value);
        else return ParseLocale(text, value);
    } catch (...) {  // allocation failure
        return false;
    }
}

template <class S>
bool SStringConvT<S>::FromString(View text, float& value) noexcept {
    double d = 0;
    if (!FromString(text, d)) return false;
    // Finite doubles beyond float's range fail instead of becoming infinity. Infinities and NaN
    // read from the text pass through.
    if (std::isfinite(d) && std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max())) return false;
    value = static_cast<float>(d);
    return true;
}

// These explicit instantiations are the only string types that get these member definitions.
template class SStringConvT<SWCharString>;
template class SStringConvT<SAnsiString>;

// ---- neutral reals ----------------------------------------------------------------------

static_assert(NeutralString::kMaxLength >= detail::kShortestRealRoom);
// std::to_chars's text; for doubles computed faster where it can be.
char* NeutralString::WriteNumber(char* out, double value) noexcept { return detail::WriteShortest(out, value); }
char* NeutralString::WriteNumber(char* out, float value) noexcept { return std::to_chars(out, out + kMaxLength, value).ptr; }
void NeutralString::AppendNumber(SAnsiString& out, double value) { AppendNeutral(out, value); }
void NeutralString::AppendNumber(SAnsiString& out, float value) { AppendNeutral(out, value); }
void NeutralString::AppendNumber(SWCharString& out, double value) { AppendNeutral(out, value); }
void NeutralString::AppendNumber(SWCharString& out, float value) { AppendNeutral(out, value); }

bool NeutralStringToReal(std::string_view text, double& value) noexcept { return ParseNeutral(text, value); }
bool NeutralStringToReal(std::string_view text, float& value) noexcept { return ParseNeutral(text, value); }
bool NeutralStringToReal(std::u16string_view text, double& value) noexcept { return ParseNeutralWide(text, value); }
bool NeutralStringToReal(std::u16string_view text, float& value) noexcept { return ParseNeutralWide(text, value); }

// ---- splitting --------------------------------------------------------------------------

ZOArray<SWCharString> SplitString(std::u16string_view text, char16_t separator) {
    return SplitImpl<char16_t, SWCharString>(text, separator);
}
ZOArray<SAnsiString> SplitString(std::string_view text, char separator) {
    return SplitImpl<char, SAnsiString>(text, separator);
}

}  // namespace TarnLib301
