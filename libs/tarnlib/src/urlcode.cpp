#include "tarnlib/urlcode.h"

#include <array>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace TarnLib301 {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Encoded length of each ASCII code unit: 1 when written as it is, 3 when
// escaped as %XX.
struct EncodeTable {
    std::array<unsigned char, 128> len{};
    constexpr EncodeTable() {
        for (int c = 0; c < 128; ++c) {
            bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                         c == '.' || c == '_' || c == '~';
            len[c] = plain ? 1 : 3;
        }
    }
};
constexpr EncodeTable kEncode;

// Value of a hexadecimal digit, or 0xFF.
struct HexTable {
    std::array<unsigned char, 256> val{};
    constexpr HexTable() {
        for (auto& v : val) v = 0xFF;
        for (int c = '0'; c <= '9'; ++c) val[c] = static_cast<unsigned char>(c - '0');
        for (int c = 'A'; c <= 'F'; ++c) val[c] = static_cast<unsigned char>(c - 'A' + 10);
        for (int c = 'a'; c <= 'f'; ++c) val[c] = static_cast<unsigned char>(c - 'a' + 10);
    }
};
constexpr HexTable kHexVal;

inline std::size_t UnitLength(char16_t u) noexcept { return u < 0x80 ? kEncode.len[u] : (u < 0x100 ? 3 : 6); }

// The escape of a code unit that is not written as it is: "%XX" below
// U+0100, else "%uXXXX".
template <class Ch>
inline Ch* EscapeUnit(Ch* p, char16_t u) noexcept {
    if (u < 0x100) {
        p[0] = '%';
        p[1] = static_cast<Ch>(kHex[u >> 4]);
        p[2] = static_cast<Ch>(kHex[u & 15]);
        return p + 3;
    }
    p[0] = '%';
    p[1] = 'u';
    p[2] = static_cast<Ch>(kHex[(u >> 12) & 15]);
    p[3] = static_cast<Ch>(kHex[(u >> 8) & 15]);
    p[4] = static_cast<Ch>(kHex[(u >> 4) & 15]);
    p[5] = static_cast<Ch>(kHex[u & 15]);
    return p + 6;
}

#if defined(__SSE2__)
// One bit per byte of b, set when the byte is written as it is: letters
// (one range once folded to lower case), "-" to "9" but "/", "_" and "~".
// Bytes from 0x80 compare as negative and are never plain, so neither is
// a unit above U+00FF packed into a byte with saturation (0xFF).
inline unsigned PlainMask(__m128i b) noexcept {
    const auto in = [](__m128i x, char lo, char hi) {
        return _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8(char(lo - 1))), _mm_cmplt_epi8(x, _mm_set1_epi8(char(hi + 1))));
    };
    const auto is = [&](char c) { return _mm_cmpeq_epi8(b, _mm_set1_epi8(c)); };
    const __m128i letter = in(_mm_or_si128(b, _mm_set1_epi8(0x20)), 'a', 'z');
    const __m128i digitOrMark = _mm_andnot_si128(is('/'), in(b, '-', '9'));
    const __m128i plain = _mm_or_si128(_mm_or_si128(letter, digitOrMark), _mm_or_si128(is('_'), is('~')));
    return unsigned(_mm_movemask_epi8(plain));
}

// W units at s as bytes (saturated), in the low W bytes.
template <int W>
inline __m128i PackUnits(const char16_t* s) noexcept {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    if constexpr (W == 16) return _mm_packus_epi16(lo, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8)));
    else return _mm_packus_epi16(lo, lo);
}

// Units [from, W) of the W at s (packed into b), `escapes` marking those
// to escape (one bit a unit, none below `from`).
template <int W, class Ch>
inline Ch* EncodeBlockFrom(Ch* p, const char16_t* s, __m128i b, unsigned escapes, int from) noexcept {
    if constexpr (sizeof(Ch) == 1) {
        // Narrow output: sixteen bytes are stored from each plain run on
        // (the room's slack takes the excess), so only the escapes cost a
        // step each.
        alignas(16) char bytes[32];
        _mm_store_si128(reinterpret_cast<__m128i*>(bytes), b);
        _mm_store_si128(reinterpret_cast<__m128i*>(bytes + 16), _mm_setzero_si128());
        for (int i = from;;) {
            const int next = escapes ? __builtin_ctz(escapes) : W;
            if (next > i) {
                std::memcpy(p, bytes + i, 16);
                p += next - i;
            }
            if (!escapes) return p;
            p = EscapeUnit(p, s[next]);
            escapes &= escapes - 1;
            i = next + 1;
        }
    } else {
        for (int i = from; i < W; ++i) {
            if ((escapes >> i) & 1) p = EscapeUnit(p, s[i]);
            else *p++ = static_cast<Ch>(s[i]);
        }
        return p;
    }
}

// The text [s, e), at least W units, W at a time: a block without escapes
// is stored at once; the last few units are read as the end of the last W.
template <int W, class Ch>
Ch* EncodeBlocks(Ch* p, const char16_t* s, const char16_t* const e) noexcept {
    constexpr unsigned kAll = (1u << W) - 1;
    const char16_t* const last = e - W;
    for (; s <= last; s += W) {
        const __m128i b = PackUnits<W>(s);
        const unsigned escapes = ~PlainMask(b) & kAll;
        if (escapes) {
            p = EncodeBlockFrom<W>(p, s, b, escapes, 0);
        } else {
            if constexpr (sizeof(Ch) == 2) _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
            else if constexpr (W == 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(p), b);
            else _mm_storel_epi64(reinterpret_cast<__m128i*>(p), b);
            p += W;
        }
    }
    if (s != e) {
        const int from = int(s - last);
        const __m128i b = PackUnits<W>(last);
        p = EncodeBlockFrom<W>(p, last, b, ~PlainMask(b) & kAll & (kAll << from), from);
    }
    return p;
}
#endif

// Writes the encoded form of text at p (room for six chars per code unit
// and kEncodeSlack more); returns the end.
template <class Ch>
Ch* EncodeInto(Ch* p, std::u16string_view text) noexcept {
    const char16_t* s = text.data();
    const char16_t* const e = s + text.size();
#if defined(__SSE2__)
    if constexpr (sizeof(Ch) == 1) {
        if (text.size() >= 16) return EncodeBlocks<16>(p, s, e);
    }
    if (text.size() >= 8) return EncodeBlocks<8>(p, s, e);
#endif
    for (; s != e; ++s) {
        const char16_t u = *s;
        if (u < 0x80 && kEncode.len[u] == 1) *p++ = static_cast<Ch>(u);
        else p = EscapeUnit(p, u);
    }
    return p;
}

// Texts up to this many code units are encoded in one pass into room for
// the longest possible result; longer ones are measured first.
constexpr std::size_t kOnePassLimit = 4096;

template <class S>
void EncodeAppend(S& out, std::u16string_view text) {
    const std::size_t at = out.size();
    const std::size_t room = (text.size() <= kOnePassLimit ? 6 * text.size() : CNameValuePairs::URLStrEncodedLength(text)) +
                             CNameValuePairs::kEncodeSlack;
    out.resize(at + room);
    auto* end = EncodeInto(out.data() + at, text);
    out.resize(std::size_t(end - out.data()));
}

inline unsigned HexAt(std::uint32_t c) noexcept { return c < 256 ? kHexVal.val[c] : 0xFFu; }

// The length of the escape at text[i] (a "%"): 6 for "%uXXXX", 3 for
// "%XX", with its code unit in `unit`; 1 when it starts no escape (`unit`
// left alone).
template <class Ch>
std::size_t Escape(std::basic_string_view<Ch> text, std::size_t i, char16_t& unit) noexcept {
    const std::size_t n = text.size();
    if (i + 5 < n && (text[i + 1] == Ch('u') || text[i + 1] == Ch('U'))) {
        unsigned a = HexAt(static_cast<std::uint32_t>(text[i + 2])), b = HexAt(static_cast<std::uint32_t>(text[i + 3])),
                 d = HexAt(static_cast<std::uint32_t>(text[i + 4])), e = HexAt(static_cast<std::uint32_t>(text[i + 5]));
        if ((a | b | d | e) < 16) {
            unit = static_cast<char16_t>((a << 12) | (b << 8) | (d << 4) | e);
            return 6;
        }
    }
    if (i + 2 < n) {
        unsigned a = HexAt(static_cast<std::uint32_t>(text[i + 1])), b = HexAt(static_cast<std::uint32_t>(text[i + 2]));
        if ((a | b) < 16) {
            unit = static_cast<char16_t>((a << 4) | b);
            return 3;
        }
    }
    return 1;
}

// Decodes into p (room for text.size() units); returns the end.
template <class Ch>
char16_t* DecodeInto(char16_t* p, std::basic_string_view<Ch> text) noexcept {
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        if constexpr (std::is_same_v<Ch, char>) {
#if defined(__SSE2__)
            // Sixteen bytes at a time are widened up to the next "%". (The
            // output never runs ahead of the input, so the sixteen units
            // written always fit.)
            const __m128i percent = _mm_set1_epi8('%'), zero = _mm_setzero_si128();
            while (n - i >= 16) {
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_unpacklo_epi8(b, zero));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 8), _mm_unpackhi_epi8(b, zero));
                const unsigned m = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(b, percent)));
                if (m == 0) {
                    i += 16;
                    p += 16;
                    continue;
                }
                const unsigned run = unsigned(__builtin_ctz(m));
                i += run;
                p += run;
                break;
            }
#endif
            while (i < n && text[i] != '%') *p++ = static_cast<char16_t>(static_cast<unsigned char>(text[i++]));
            if (i == n) break;
        } else if (text[i] != Ch('%')) {
            *p++ = static_cast<char16_t>(text[i]);
            ++i;
            continue;
        }
        char16_t unit = u'%';  // not an escape: a literal percent sign
        i += Escape(text, i, unit);
        *p++ = unit;
    }
    return p;
}

template <class Ch>
void DecodeTo(std::basic_string_view<Ch> text, SWCharString& out) {
    out.resize(text.size());
    char16_t* end = DecodeInto(out.data(), text);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

}  // namespace

std::size_t CNameValuePairs::URLStrEncodedLength(std::u16string_view text) noexcept {
    std::size_t n = 0;
    for (char16_t u : text) n += UnitLength(u);
    return n;
}

char* CNameValuePairs::URLStrEncodeInto(char* out, std::u16string_view text) noexcept { return EncodeInto(out, text); }

void CNameValuePairs::URLStrEncodeAppend(SAsciiString& out, std::u16string_view text) { EncodeAppend(out, text); }
void CNameValuePairs::URLStrEncodeAppend3(SAsciiString& out, std::u16string_view text) { EncodeAppend(out, text); }

SAsciiString CNameValuePairs::URLStrEncode(std::u16string_view text) {
    SAsciiString s;
    EncodeAppend(s, text);
    return s;
}

void CNameValuePairs::URLStrEncode(SWCharString& out, std::u16string_view text) { EncodeAppend(out, text); }

SWCharString CNameValuePairs::URLStrDecode(std::string_view text) {
    SWCharString s;
    DecodeTo(text, s);
    return s;
}

void CNameValuePairs::URLStrDecode(std::string_view text, SWCharString& out) { DecodeTo(text, out); }

SWCharString CNameValuePairs::URLStrDecode(std::u16string_view text) {
    SWCharString s;
    DecodeTo(text, s);
    return s;
}

std::size_t CNameValuePairs::URLStrEncodedOffset(std::string_view text, std::size_t unit) noexcept {
    std::size_t i = 0;
    for (; unit != 0 && i < text.size(); --unit) {
        char16_t ignored = 0;
        i += text[i] == '%' ? Escape(text, i, ignored) : 1;
    }
    return i;
}

}  // namespace TarnLib301
