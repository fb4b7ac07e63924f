/*
 * Provides a UTF-16 string type (SWCharString) and a byte string type (SAsciiString), with UTF-8
 * and Latin-1 conversion, case mapping, case-insensitive comparison and hashing, and stream-style
 * appending. One internal decoder turns UTF-8 into UTF-16 for both the constructors and
 * operator+=. UTF-8 output is built by joining surrogate pairs into code points and encoding each
 * one. ASCII case mapping is done inline. Non-ASCII units use two 64K-entry tables that are built
 * on the first call needing them. Every case operation works on single code units, so it never
 * changes a string's length.
 */
#include "tarnlib/sstring.h"

#include "widen.h"

#include <array>
#include <charconv>
#include <clocale>
#include <cstring>
#include <cwctype>
#include <locale.h>
#include <memory>

namespace TarnLib301 {

namespace {

// Case tables for the whole BMP, built once from the C.UTF-8 locale so the
// mapping never depends on the process's locale.
struct CaseTables {
    // Indexed directly by code unit; each entry holds the unit's counterpart, or the unit itself
    // when it has none.
    std::unique_ptr<char16_t[]> upper{new char16_t[65536]};
    std::unique_ptr<char16_t[]> lower{new char16_t[65536]};
    CaseTables() {
        // If the C.UTF-8 locale cannot be created, loc is null and every non-ASCII unit maps to
        // itself.
        locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        for (std::uint32_t c = 0; c < 65536; ++c) {
            char16_t u = static_cast<char16_t>(c), l = static_cast<char16_t>(c);
            if (c < 128) {
                if (c >= 'a' && c <= 'z') u = static_cast<char16_t>(c - 32);
                if (c >= 'A' && c <= 'Z') l = static_cast<char16_t>(c + 32);
            } else if (loc && !(c >= 0xD800 && c <= 0xDFFF)) {
                // Surrogate halves never reach this point and keep their own value.
                auto uu = towupper_l(static_cast<wint_t>(c), loc);
                auto ll = towlower_l(static_cast<wint_t>(c), loc);
                // A result above U+FFFF would need two code units, so the unit keeps itself
                // instead.
                if (uu < 65536) u = static_cast<char16_t>(uu);
                if (ll < 65536) l = static_cast<char16_t>(ll);
            }
            upper[c] = u;
            lower[c] = l;
        }
        if (loc) freelocale(loc);
    }
};

// Function-local static: the tables are built on the first call, only once even with concurrent
// callers, and they live until exit.
const CaseTables& Tables() {
    static const CaseTables t;
    return t;
}

// Writes n in decimal through std::to_chars and widens each ASCII digit to the string's char type;
// 24 bytes hold any 64-bit value, whose longest form is 20 characters with the sign.
template <class S, class N>
S& AppendNumber(S& s, N n) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    for (const char* p = buf; p != r.ptr; ++p) s.push_back(static_cast<typename S::value_type>(*p));
    return s;
}

// Picks 1 to 4 bytes by range; e.g. 0x1F600 becomes F0 9F 98 80. Its only caller passes values up
// to U+10FFFF with lone surrogates already replaced.
void AppendCodePoint(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

char16_t ToUpperChar(char16_t c) noexcept {
    // ASCII is folded here so the common case never forces the tables to be built.
    if (c < 128) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
    return Tables().upper[c];
}

char16_t ToLowerChar(char16_t c) noexcept {
    if (c < 128) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    return Tables().lower[c];
}

// Orders by upper-cased code units, then by length: "abc" vs "ABD" gives -1 (C < D), and "ab" vs
// "ABC" gives -1 because the shorter one is a prefix.
int CompareNoCase(std::u16string_view a, std::u16string_view b) noexcept {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    // Texts compared are mostly equal or share long prefixes (a user's URI,
    // a server's name): equal code units are skipped eight at a time.
    std::size_t i = 0;
    while (i + 8 <= n && std::memcmp(a.data() + i, b.data() + i, 8 * sizeof(char16_t)) == 0) i += 8;
    // A block that failed memcmp is rescanned here unit by unit from its start, so no position is
    // skipped.
    for (; i < n; ++i) {
        // Identical units need no table lookup.
        if (a[i] == b[i]) continue;
        char16_t x = ToUpperChar(a[i]), y = ToUpperChar(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Hashes exactly what CompareNoCase compares: strings for which it returns 0 have equal lengths
// and equal upper-cased units, so they always hash alike.
std::size_t HashNoCase(std::u16string_view s) noexcept {
    // FNV-1a over the upper-cased code units.
    std::uint64_t h = 1469598103934665603ull;
    for (char16_t c : s) {
        char16_t u = ToUpperChar(c);
        // Each unit feeds two bytes, low byte first, so units that share a low byte still hash
        // differently.
        h = (h ^ (u & 0xFF)) * 1099511628211ull;
        h = (h ^ (u >> 8)) * 1099511628211ull;
    }
    return static_cast<std::size_t>(h);
}

namespace {

// Appends the UTF-16 form of the UTF-8 text [p, e) to out. A byte that cannot
// start or continue a well-formed sequence, and every maximal piece of a
// sequence cut short (by the end, a wrong byte, an overlong form, a
// surrogate or a value above U+10FFFF), becomes one U+FFFD; reading goes on
// with the next byte, so no well-formed character after it is lost.
void AppendUtf8(SWCharString& out, const unsigned char* p, const unsigned char* e) {
    while (p < e) {
        // ASCII runs, which most texts are, eight bytes at a time.
        while (e - p >= 8) {
            // memcpy reads the block without needing alignment; any set top bit means a non-ASCII
            // byte among the eight, and reading falls back to single bytes from p.
            std::uint64_t block;
            std::memcpy(&block, p, 8);
            if (block & 0x8080808080808080ull) break;
            const std::size_t at = out.size();
            // One resize and in-place writes replace eight separate push_backs.
            out.resize(at + 8);
            for (int i = 0; i < 8; ++i) out[at + i] = char16_t(p[i]);
            p += 8;
        }
        if (p == e) break;
        const std::uint32_t b = *p++;
        if (b < 0x80) {
            out.push_back(char16_t(b));
            continue;
        }
        // need counts the continuation bytes still expected; lower and upper bound only the first
        // continuation byte, which is where overlong, surrogate and out-of-range forms show.
        int need = 0;
        std::uint32_t cp = 0;
        unsigned char lower = 0x80, upper = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            cp = b & 0x0F;
            if (b == 0xE0) lower = 0xA0;  // no overlong forms
            if (b == 0xED) upper = 0x9F;  // no surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            cp = b & 0x07;
            if (b == 0xF0) lower = 0x90;  // no overlong forms
            if (b == 0xF4) upper = 0x8F;  // nothing above U+10FFFF
        } else {
            // Reached for C0, C1, F5 to FF and for a stray continuation byte 80 to BF; each gives
            // one U+FFFD and consumes only itself.
            out.push_back(u'\xFFFD');
            continue;
        }
        // A byte outside the allowed range stops the loop without being consumed. E.g. E0 80: E0
        // needs A0 to BF next, so E0 becomes one U+FFFD and 80 is then read as a stray byte,
        // giving a second; F0 9F 98 at the end of input gives a single U+FFFD.
        for (; need > 0 && p < e && *p >= lower && *p <= upper; --need, ++p) {
            cp = (cp << 6) | (*p & 0x3F);
            // After the first continuation byte, any further one may be anywhere in 80 to BF.
            lower = 0x80;
            upper = 0xBF;
        }
        if (need > 0) {
            out.push_back(u'\xFFFD');  // the byte that did not fit is read afresh
        } else if (cp >= 0x10000) {
            // U+1F600 gives 0xF600 after the subtraction, split into the pair D83D DE00.
            out.push_back(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
    }
}

void AppendUtf8(SWCharString& out, std::string_view s) {
    // Each input byte yields at most one code unit (a four-byte sequence yields two), so s.size()
    // more units is always enough.
    out.reserve(out.size() + s.size());
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    AppendUtf8(out, p, p + s.size());
}

}  // namespace

// A null pointer gives an empty string.
SWCharString::SWCharString(const char* z) {
    if (z) AppendUtf8(*this, std::string_view(z));
}

SWCharString::SWCharString(std::string_view utf8) { AppendUtf8(*this, utf8); }

SWCharString SWCharString::FromLatin1(std::string_view s) {
    SWCharString r;
    // Sized to one code unit per input byte before widening in place.
    r.resize(s.size());
    detail::WidenLatin1(s.data(), s.size(), r.data());
    return r;
}

// Same decoding as the string_view constructor, U+FFFD replacement included.
SWCharString SWCharString::FromUtf8(std::string_view s) { return SWCharString(s); }

std::string SWCharString::toUtf8() const {
    std::string out;
    // Only a lower bound: each code unit produces at least one byte.
    out.reserve(size());
    for (std::size_t i = 0; i < size(); ++i) {
        std::uint32_t c = (*this)[i];
        // A high surrogate followed by a low one is joined: D83D DE00 gives 0x1F600.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < size() && (*this)[i + 1] >= 0xDC00 && (*this)[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + ((*this)[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A lone surrogate half becomes U+FFFD, written as EF BF BD.
            c = 0xFFFD;
        }
        AppendCodePoint(out, c);
    }
    return out;
}

std::string SWCharString::toLatin1() const {
    std::string out(size(), '\0');
    // Each unit above 0xFF becomes '?', so a surrogate pair gives two '?'.
    for (std::size_t i = 0; i < size(); ++i) out[i] = (*this)[i] <= 0xFF ? static_cast<char>((*this)[i]) : '?';
    return out;
}

void SWCharString::MakeLowerCase() {
    // Surrogate halves and units without a BMP counterpart stay as they are.
    for (auto& c : *this) c = ToLowerChar(c);
}

void SWCharString::MakeUpperCase() {
    for (auto& c : *this) c = ToUpperChar(c);
}

SWCharString& SWCharString::operator+=(const char* s) {
    // Null appends nothing.
    if (s) AppendUtf8(*this, std::string_view(s));
    return *this;
}

SWCharString& operator<<(SWCharString& s, std::u16string_view t) { s.append(t); return s; }
SWCharString& operator<<(SWCharString& s, const char16_t* t) { return s += t; }
SWCharString& operator<<(SWCharString& s, const char* t) { return s += t; }
SWCharString& operator<<(SWCharString& s, char16_t c) { s.push_back(c); return s; }
// Numbers go in as decimal ASCII digits, with a leading '-' for negatives.
SWCharString& operator<<(SWCharString& s, std::int32_t n) { return AppendNumber(s, n); }
SWCharString& operator<<(SWCharString& s, std::uint32_t n) { return AppendNumber(s, n); }
SWCharString& operator<<(SWCharString& s, std::int64_t n) { return AppendNumber(s, n); }
SWCharString& operator<<(SWCharString& s, std::uint64_t n) { return AppendNumber(s, n); }

// Only ASCII letters are folded; other bytes compare as unsigned values, so bytes 0x80 and above
// sort after all ASCII.
int SAsciiString::compareNoCase(std::string_view other) const noexcept {
    const std::size_t n = size() < other.size() ? size() : other.size();
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>((*this)[i]), y = static_cast<unsigned char>(other[i]);
        if (x >= 'a' && x <= 'z') x -= 32;
        if (y >= 'a' && y <= 'z') y -= 32;
        if (x != y) return x < y ? -1 : 1;
    }
    return size() == other.size() ? 0 : (size() < other.size() ? -1 : 1);
}

void SAsciiString::MakeLowerCase() {
    // Bytes outside A to Z, non-ASCII ones included, are left untouched.
    for (auto& c : *this)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
}

SAsciiString& operator<<(SAsciiString& s, std::string_view t) { s.append(t); return s; }
SAsciiString& operator<<(SAsciiString& s, char c) { s.push_back(c); return s; }
SAsciiString& operator<<(SAsciiString& s, std::int32_t n) { return AppendNumber(s, n); }
SAsciiString& operator<<(SAsciiString& s, std::uint32_t n) { return AppendNumber(s, n); }
SAsciiString& operator<<(SAsciiString& s, std::int64_t n) { return AppendNumber(s, n); }
SAsciiString& operator<<(SAsciiString& s, std::uint64_t n) { return AppendNumber(s, n); }

}  // namespace TarnLib301
