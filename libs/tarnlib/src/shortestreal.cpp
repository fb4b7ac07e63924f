// Shortest round-trip text of a double.
//
// For 2^-13 <= |v| < 2^53 the digits are found exactly with 128-bit
// integers: v = m * 2^e reads back from every decimal inside its rounding
// interval [v - ulp/2, v + ulp/2] (a quarter ulp below a power of two; the
// ends belong to it when m is even, as round-half-even reading gives them
// to v). The fewest decimals k for which a multiple of 10^-k lies in the
// interval give the fewest significant digits (the candidates at a smaller
// k would be multiples of 10^-k too); among the multiples at that k the one
// nearest v is taken, a tie going to the even one. The text is then the
// fixed or the scientific form, whichever is shorter (fixed on a tie), as
// std::to_chars does. Any other value is left to std::to_chars.
#include "shortestreal.h"

#include "tarnlib/decimaltext.h"

#include <charconv>
#include <cstdint>
#include <cstring>

namespace TarnLib301::detail {

namespace {

using u128 = unsigned __int128;

// Decimals searched: 10^21 times a 55-bit number still fits 128 bits.
constexpr int kMaxDecimals = 21;

constexpr auto kPowersOf10 = [] {
    struct Table {
        u128 p[kMaxDecimals + 1];
    } t{};
    t.p[0] = 1;
    for (int k = 1; k <= kMaxDecimals; ++k) t.p[k] = t.p[k - 1] * 10;
    return t;
}();

// A value v = m * 2^e in integers: everything below is scaled by 2^shift
// (shift = 2 - e), where v is 4m and the interval [4m - below, 4m + 2].
struct Scaled {
    std::uint64_t m4;     // 4m
    std::uint64_t below;  // 1 just above a power of two, else 2
    int shift;
    bool closed;  // the interval's ends read back as v

    // Whether a multiple W of 10^-k lies inside the interval; if so `w` is
    // the one nearest v (a tie going to the even one).
    bool pick(int k, u128& w) const noexcept {
        const u128 p = kPowersOf10.p[k];
        const u128 x = k <= 19 ? u128(m4) * std::uint64_t(p) : u128(m4) * p;  // v * 10^k, scaled
        const u128 mask = (u128(1) << shift) - 1, half = u128(1) << (shift - 1);
        const u128 rest = x & mask, floor = x >> shift;
        const bool up = rest > half || (rest == half && (floor & 1));
        const u128 n = floor + (up ? 1 : 0);
        if (below == 2) {
            // A symmetric interval holds a candidate exactly when it holds
            // the one nearest its centre v.
            const u128 distance = up ? mask + 1 - rest : rest;
            w = n;
            return distance < 2 * p || (closed && distance == 2 * p);
        }
        // Just above a power of two the interval reaches less far below v:
        // the candidates [lo, hi], and the one of them nearest v.
        const u128 low = x - p, high = x + 2 * p;
        const u128 lo = closed ? (low + mask) >> shift : (low >> shift) + 1;
        const u128 hi = closed ? high >> shift : ((high + mask) >> shift) - 1;
        w = n < lo ? lo : (n > hi ? hi : n);
        return lo <= hi;
    }
};

char* TwoDigitExponent(char* p, int exponent) noexcept {
    *p++ = 'e';
    *p++ = exponent < 0 ? '-' : '+';
    const int a = exponent < 0 ? -exponent : exponent;
    *p++ = char('0' + a / 10);
    *p++ = char('0' + a % 10);
    return p;
}

// The decimal digits of w < 10^17 at d; their count.
inline int Digits(char* d, std::uint64_t w) noexcept { return int(WriteDecimal(d, w) - d); }

// The text of W * 10^-k (W without trailing zeros when k > 0).
char* Format(char* p, std::uint64_t w, int k) noexcept {
    char d[24];
    const int n = Digits(d, w);
    int significant = n;
    if (k == 0)
        while (significant > 1 && d[significant - 1] == '0') --significant;
    const int exponent = n - k - 1;  // of the first digit; |exponent| < 100 here
    const int scientific = significant + (significant > 1 ? 1 : 0) + 4;
    const int fixed = k == 0 ? n : (n > k ? n + 1 : k + 2);
    if (fixed <= scientific) {
        if (k == 0) {
            std::memcpy(p, d, std::size_t(n));
            return p + n;
        }
        if (n > k) {
            std::memcpy(p, d, std::size_t(n - k));
            p += n - k;
            *p++ = '.';
            std::memcpy(p, d + n - k, std::size_t(k));
            return p + k;
        }
        *p++ = '0';
        *p++ = '.';
        std::memset(p, '0', std::size_t(k - n));
        p += k - n;
        std::memcpy(p, d, std::size_t(n));
        return p + n;
    }
    *p++ = d[0];
    if (significant > 1) {
        *p++ = '.';
        std::memcpy(p, d + 1, std::size_t(significant - 1));
        p += significant - 1;
    }
    return TwoDigitExponent(p, exponent);
}

}  // namespace

char* WriteShortest(char* out, double value) noexcept {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const std::uint64_t fraction = bits & ((std::uint64_t(1) << 52) - 1);
    const int biased = int((bits >> 52) & 0x7FF);
    // Zero; and the range done here: 2^-13 <= |v| < 2^53 (e from -65 to 0).
    if (biased == 0 && fraction == 0) {
        if (bits >> 63) *out++ = '-';
        *out++ = '0';
        return out;
    }
    const int e = biased - 1075;
    if (biased == 0 || e > 0 || e < -65) return std::to_chars(out, out + kShortestRealRoom, value).ptr;

    const std::uint64_t m = fraction | (std::uint64_t(1) << 52);
    const Scaled v{4 * m, fraction == 0 && biased > 1 ? 1u : 2u, 2 - e, (m & 1) == 0};

    // The fewest decimals k with a candidate (candidates at k are candidates
    // at every larger k too, so the answer can be searched for).
    u128 w = 0;
    bool found = false;
    int k = 0, lowK = 0;
    // A short decimal (an amount, a measure) is tried first from 0 decimals
    // up, when a thousand times v is a whole number.
    const double magnitude = bits >> 63 ? -value : value;
    const double thousandfold = magnitude * 1000.0;
    if (thousandfold < 9e15 && thousandfold == double(std::uint64_t(thousandfold))) {
        // Below 2^33 the interval is narrower than 2^-19, so it holds at
        // most one multiple of 10^-3: when n/1000 reads back as v (the
        // division rounds as reading does), n/1000 without its trailing
        // zeros is the answer.
        std::uint64_t n = std::uint64_t(thousandfold);
        if (magnitude < 8589934592.0 && double(n) / 1000.0 == magnitude) {
            int decimals = 3;
            for (; decimals > 0 && n % 10 == 0; --decimals) n /= 10;
            if (bits >> 63) *out++ = '-';
            return Format(out, n, decimals);
        }
        for (; lowK <= 3 && !found; ++lowK) found = v.pick(k = lowK, w);
    }
    if (!found) {
        // Near kHigh = floor((2 - e) log10(2) - log10(3)) + 1 the spacing
        // 10^-k falls below the interval's width (at least 3 * 2^(e-2)), so
        // there is a candidate; a value written with every digit it has (a
        // date, a computed result) needs kHigh or kHigh - 1.
        k = ((2 - e) * 78913 - 125073) / (1 << 18) + 1;  // log10(2) and log10(3) in 18 bits
        found = v.pick(k, w);
        while (!found && k < kMaxDecimals) found = v.pick(++k, w);
        if (!found) return std::to_chars(out, out + kShortestRealRoom, value).ptr;
        u128 fewer = 0;
        for (int step = 0; k > lowK; ++step) {
            if (step == 2) {
                // Fewer digits than that: halve [lowK, k) for the fewest.
                while (lowK < k) {
                    const int mid = (lowK + k) / 2;
                    if (v.pick(mid, fewer)) {
                        k = mid;
                        w = fewer;
                    } else {
                        lowK = mid + 1;
                    }
                }
                break;
            }
            if (!v.pick(k - 1, fewer)) break;
            --k;
            w = fewer;
        }
    }
    if (bits >> 63) *out++ = '-';
    return Format(out, std::uint64_t(w), k);  // at most 17 digits
}

}  // namespace TarnLib301::detail
