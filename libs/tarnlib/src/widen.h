// Widening of 8-bit text to UTF-16 code units, shared by the string and
// URL-coding code of the foundation.
#pragma once

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace TarnLib301::detail {

/// Writes the n bytes at src as n code units at dst (each byte's value:
/// Latin-1), in blocks of eight or sixteen where the processor has SSE2.
inline void WidenLatin1(const char* src, std::size_t n, char16_t* dst) noexcept {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const auto widen16 = [&](std::size_t at) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + at));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + at), _mm_unpacklo_epi8(b, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + at + 8), _mm_unpackhi_epi8(b, zero));
    };
    const auto widen8 = [&](std::size_t at) {
        const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + at));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + at), _mm_unpacklo_epi8(b, zero));
    };
    if (n >= 16) {
        std::size_t i = 0;
        for (; i + 16 <= n; i += 16) widen16(i);
        if (i < n) widen16(n - 16);  // the last block overlaps the one before
        return;
    }
    if (n >= 8) {
        widen8(0);
        widen8(n - 8);
        return;
    }
#endif
    for (std::size_t i = 0; i < n; ++i) dst[i] = static_cast<char16_t>(static_cast<unsigned char>(src[i]));
}

}  // namespace TarnLib301::detail
