// Scanning of the text form for its separator characters ("=", ",", "&",
// "{" and "}"). The text is examined 64 bytes at a time (with SSE2 where
// the processor has it) into a bit mask of separator positions, which the
// reader then walks one set bit at a time: the values between separators,
// which make up most of a text, cost no per-character work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Roradirezozor301::detail {

inline bool IsSeparator(char c) noexcept { return c == '=' || c == ',' || c == '&' || c == '{' || c == '}'; }

/// Bit i set when p[i] is a separator (64 readable bytes at p).
inline std::uint64_t SeparatorMask64(const char* p) noexcept {
    std::uint64_t mask = 0;
#if defined(__SSE2__)
    const __m128i eq = _mm_set1_epi8('='), comma = _mm_set1_epi8(','), amp = _mm_set1_epi8('&'),
                  open = _mm_set1_epi8('{'), close = _mm_set1_epi8('}');
    for (int k = 0; k < 4; ++k) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(b, eq), _mm_cmpeq_epi8(b, comma)),
                                         _mm_or_si128(_mm_cmpeq_epi8(b, amp),
                                                      _mm_or_si128(_mm_cmpeq_epi8(b, open), _mm_cmpeq_epi8(b, close))));
        mask |= std::uint64_t(std::uint16_t(_mm_movemask_epi8(hit))) << (16 * k);
    }
#else
    for (int i = 0; i < 64; ++i) mask |= std::uint64_t(IsSeparator(p[i])) << i;
#endif
    return mask;
}

/// Walks the separators of [begin, end) in order; reads nothing outside it.
class SeparatorScanner {
public:
    SeparatorScanner(const char* begin, const char* end) noexcept : m_base(begin), m_end(end) { load(); }

    /// The next separator, or end when there is none left.
    const char* next() noexcept {
        while (m_mask == 0) {
            if (m_end - m_base <= 64) return m_end;
            m_base += 64;
            load();
        }
        const int at = __builtin_ctzll(m_mask);
        m_mask &= m_mask - 1;
        return m_base + at;
    }

private:
    void load() noexcept {
        const std::ptrdiff_t left = m_end - m_base;
        if (left >= 64) {
            m_mask = SeparatorMask64(m_base);
        } else {
            char tail[64] = {};  // NUL is no separator
            std::memcpy(tail, m_base, std::size_t(left));
            m_mask = SeparatorMask64(tail);
        }
    }

    const char* m_base;
    const char* m_end;
    std::uint64_t m_mask = 0;
};

/// How often c occurs in [p, end).
inline std::size_t CountOf(const char* p, const char* end, char c) noexcept {
    std::size_t n = 0;
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi8(c);
    for (; end - p >= 16; p += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        for (unsigned m = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(block, wanted))); m; m &= m - 1) ++n;
    }
#endif
    for (; p != end; ++p) n += *p == c;
    return n;
}

}  // namespace Roradirezozor301::detail
