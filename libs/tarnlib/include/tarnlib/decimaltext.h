// Decimal text of integers written straight into a buffer: eight digits
// at a time in independent pairs, so a long number does not wait on one
// division after another.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>

namespace TarnLib301 {

namespace detail {
inline constexpr char kTwoDigits[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";
}  // namespace detail

/// The eight digits of n < 10^8 at p, leading zeros included.
inline void WriteEightDigits(char* p, std::uint32_t n) noexcept {
    const std::uint32_t high = n / 10000, low = n % 10000;
    std::memcpy(p, detail::kTwoDigits + 2 * (high / 100), 2);
    std::memcpy(p + 2, detail::kTwoDigits + 2 * (high % 100), 2);
    std::memcpy(p + 4, detail::kTwoDigits + 2 * (low / 100), 2);
    std::memcpy(p + 6, detail::kTwoDigits + 2 * (low % 100), 2);
}

/// Room WriteDecimal needs: a sign and twenty digits.
inline constexpr int kMaxDecimalLength = 21;

/// Writes the decimal text of v at out; returns its end.
inline char* WriteDecimal(char* out, std::uint64_t v) noexcept {
    if (v < 100000000) return std::to_chars(out, out + 8, std::uint32_t(v)).ptr;
    if (v < 10000000000000000) {
        char* p = std::to_chars(out, out + 8, std::uint32_t(v / 100000000)).ptr;
        WriteEightDigits(p, std::uint32_t(v % 100000000));
        return p + 8;
    }
    char* p = std::to_chars(out, out + 4, std::uint32_t(v / 10000000000000000)).ptr;
    const std::uint64_t rest = v % 10000000000000000;
    WriteEightDigits(p, std::uint32_t(rest / 100000000));
    WriteEightDigits(p + 8, std::uint32_t(rest % 100000000));
    return p + 16;
}

inline char* WriteDecimal(char* out, std::int64_t v) noexcept {
    if (v >= 0) return WriteDecimal(out, std::uint64_t(v));
    *out++ = '-';
    return WriteDecimal(out, 0 - std::uint64_t(v));
}

}  // namespace TarnLib301
