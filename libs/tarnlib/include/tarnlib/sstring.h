// The foundation's string types.
//
// SWCharString is UTF-16 text (the text of every interface of the library),
// SWCharStringCI the same text ordered case-insensitively for use as a map key,
// and SAsciiString (alias SAnsiString) 8-bit text such as the property-bag
// text form. They are std::basic_string underneath, with the foundation's
// operation names on top.
//
// Narrow text (const char*, std::string) given to SWCharString is UTF-8, as
// everywhere on this platform; FromLatin1 widens bytes one by one for the
// code that needs that. Malformed UTF-8 never fails and loses nothing that
// follows it: each maximal ill-formed piece (a byte that cannot start a
// character, or a sequence cut short, overlong, a surrogate or above
// U+10FFFF) becomes one U+FFFD and reading goes on with the next byte.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

namespace TarnLib301 {

/// Upper-case form of one UTF-16 code unit (simple, locale-independent case
/// mapping of the Basic Multilingual Plane; surrogates map to themselves).
char16_t ToUpperChar(char16_t c) noexcept;
/// Lower-case counterpart of ToUpperChar.
char16_t ToLowerChar(char16_t c) noexcept;

/// Compares two UTF-16 texts ignoring letter case: negative, zero or positive.
int CompareNoCase(std::u16string_view a, std::u16string_view b) noexcept;

namespace detail {
/// Copies n code units between two distinct buffers, sixteen bytes at a
/// time, without a call for the short texts names are.
inline void CopyUnits(char16_t* to, const char16_t* from, std::size_t n) noexcept {
    if (n >= 8) {
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) __builtin_memcpy(to + i, from + i, 16);
        if (i < n) __builtin_memcpy(to + n - 8, from + n - 8, 16);  // the tail, overlapping
    } else if (n >= 4) {
        __builtin_memcpy(to, from, 8);
        __builtin_memcpy(to + n - 4, from + n - 4, 8);
    } else if (n >= 2) {
        __builtin_memcpy(to, from, 4);
        __builtin_memcpy(to + n - 2, from + n - 2, 4);
    } else if (n == 1) {
        *to = *from;
    }
}
}  // namespace detail

/// Replaces the text of `s` by `text` (which must not lie inside `s`),
/// reusing its storage: the cheap form of s.assign(text) for hot paths that
/// fill the same string again and again.
inline void AssignReusing(std::u16string& s, std::u16string_view text) {
    const std::size_t n = text.size();
    if (s.capacity() < n) {
        s.assign(text.data(), n);
        return;
    }
    if (s.size() < n) s.append(n - s.size(), u'\0');
    detail::CopyUnits(s.data(), text.data(), n);
    s.resize(n);
}

/// UTF-16 text.
class SWCharString : public std::u16string {
public:
    using std::u16string::basic_string;
    using std::u16string::operator=;

    SWCharString() = default;
    SWCharString(const std::u16string& s) : std::u16string(s) {}
    SWCharString(std::u16string&& s) noexcept : std::u16string(std::move(s)) {}
    SWCharString(std::u16string_view s) : std::u16string(s) {}
    /// Zero-terminated UTF-16 text; null gives the empty string.
    SWCharString(const char16_t* z) : std::u16string(z ? std::u16string(z) : std::u16string()) {}
    /// Zero-terminated UTF-8 text (ASCII unchanged; malformed pieces become
    /// U+FFFD). Null gives the empty string.
    SWCharString(const char* z);
    /// UTF-8 text (a std::string, zeros included), as above.
    explicit SWCharString(std::string_view utf8);
    /// 8-bit text, each byte widened to the character of the same value
    /// (Latin-1).
    static SWCharString FromLatin1(std::string_view s);
    /// UTF-8 text: SWCharString(s).
    static SWCharString FromUtf8(std::string_view s);
    /// The text as UTF-8; an unpaired surrogate becomes U+FFFD.
    std::string toUtf8() const;
    /// The text narrowed per character (characters above 0xFF become '?').
    std::string toLatin1() const;

    /// Ordinal comparison by code unit: negative, zero or positive.
    int compare(std::u16string_view other) const noexcept {
        int c = std::u16string_view(*this).compare(other);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    int compareBinary(std::u16string_view other) const noexcept { return compare(other); }
    int compareNoCase(std::u16string_view other) const noexcept { return CompareNoCase(*this, other); }

    /// Position of the first occurrence at or after `from`, or -1.
    int find(std::u16string_view what, std::size_t from = 0) const noexcept {
        auto p = std::u16string_view(*this).find(what, from);
        return p == npos ? -1 : static_cast<int>(p);
    }
    int find(char16_t c, std::size_t from = 0) const noexcept {
        auto p = std::u16string_view(*this).find(c, from);
        return p == npos ? -1 : static_cast<int>(p);
    }
    /// The first n characters (all when n exceeds the length).
    SWCharString left(std::size_t n) const { return SWCharString(substr(0, n)); }
    /// The last n characters (all when n exceeds the length).
    SWCharString right(std::size_t n) const {
        return n >= size() ? *this : SWCharString(substr(size() - n));
    }
    /// Characters from `start`, at most n of them.
    SWCharString mid(std::size_t start, std::size_t n = npos) const {
        return start >= size() ? SWCharString() : SWCharString(substr(start, n));
    }
    /// The character at i, or 0 when i is out of range.
    char16_t getAt(std::size_t i) const noexcept { return i < size() ? (*this)[i] : char16_t(0); }
    /// Number of UTF-16 code units.
    int getNChars() const noexcept { return static_cast<int>(size()); }
    bool isEmpty() const noexcept { return empty(); }
    void MakeLowerCase();
    void MakeUpperCase();

    SWCharString& operator+=(std::u16string_view s) { append(s); return *this; }
    SWCharString& operator+=(const SWCharString& s) { append(s); return *this; }
    SWCharString& operator+=(const char16_t* s) { if (s) append(s); return *this; }
    SWCharString& operator+=(char16_t c) { push_back(c); return *this; }
    /// Appends zero-terminated UTF-8 text (decoded on its own: a character
    /// split between two appends becomes U+FFFD).
    SWCharString& operator+=(const char* s);
};

inline SWCharString operator+(const SWCharString& a, const SWCharString& b) {
    SWCharString r;
    r.reserve(a.size() + b.size());
    r.append(a);
    r.append(b);
    return r;
}
inline SWCharString operator+(SWCharString&& a, const SWCharString& b) { a.append(b); return std::move(a); }
inline SWCharString operator+(const SWCharString& a, const char16_t* b) { SWCharString r(a); r += b; return r; }
inline SWCharString operator+(SWCharString&& a, const char16_t* b) { a += b; return std::move(a); }
inline SWCharString operator+(const char16_t* a, const SWCharString& b) { SWCharString r(a); r += b; return r; }
inline SWCharString operator+(const SWCharString& a, char16_t b) { SWCharString r(a); r += b; return r; }
inline SWCharString operator+(const SWCharString& a, const char* b) { SWCharString r(a); r += b; return r; }
inline SWCharString operator+(SWCharString&& a, const char* b) { a += b; return std::move(a); }

/// Stream-style appending: text (narrow text is UTF-8), characters and
/// decimal numbers.
SWCharString& operator<<(SWCharString& s, std::u16string_view t);
SWCharString& operator<<(SWCharString& s, const char16_t* t);
SWCharString& operator<<(SWCharString& s, const char* t);
SWCharString& operator<<(SWCharString& s, char16_t c);
SWCharString& operator<<(SWCharString& s, std::int32_t n);
SWCharString& operator<<(SWCharString& s, std::uint32_t n);
SWCharString& operator<<(SWCharString& s, std::int64_t n);
SWCharString& operator<<(SWCharString& s, std::uint64_t n);
inline SWCharString& operator<<(SWCharString& s, const SWCharString& t) { return s << std::u16string_view(t); }

/// UTF-16 text that orders and compares case-insensitively; a map key.
class SWCharStringCI : public SWCharString {
public:
    using SWCharString::SWCharString;
    SWCharStringCI() = default;
    SWCharStringCI(const SWCharString& s) : SWCharString(s) {}
    SWCharStringCI(SWCharString&& s) noexcept : SWCharString(std::move(s)) {}

    friend bool operator==(const SWCharStringCI& a, const SWCharStringCI& b) noexcept {
        return a.size() == b.size() && CompareNoCase(a, b) == 0;
    }
    friend bool operator!=(const SWCharStringCI& a, const SWCharStringCI& b) noexcept { return !(a == b); }
    friend bool operator<(const SWCharStringCI& a, const SWCharStringCI& b) noexcept { return CompareNoCase(a, b) < 0; }
    friend bool operator>(const SWCharStringCI& a, const SWCharStringCI& b) noexcept { return CompareNoCase(a, b) > 0; }
    friend bool operator<=(const SWCharStringCI& a, const SWCharStringCI& b) noexcept { return CompareNoCase(a, b) <= 0; }
    friend bool operator>=(const SWCharStringCI& a, const SWCharStringCI& b) noexcept { return CompareNoCase(a, b) >= 0; }
};

/// Hash of a text that ignores letter case (equal under CompareNoCase gives equal hashes).
std::size_t HashNoCase(std::u16string_view s) noexcept;

/// Hash and equality of long texts compared exactly (object references as
/// text, for example): whole code units at a time, as bytes, where the
/// ordered comparison of std::u16string walks them one by one.
struct ExactTextHash {
    using is_transparent = void;
    std::size_t operator()(std::u16string_view s) const noexcept { return std::hash<std::u16string_view>()(s); }
};
struct ExactTextEqual {
    using is_transparent = void;
    bool operator()(std::u16string_view a, std::u16string_view b) const noexcept {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0;
    }
};

/// 8-bit text (the property-bag text form, ASCII protocol texts).
class SAsciiString : public std::string {
public:
    using std::string::basic_string;
    using std::string::operator=;

    SAsciiString() = default;
    SAsciiString(const std::string& s) : std::string(s) {}
    SAsciiString(std::string&& s) noexcept : std::string(std::move(s)) {}
    SAsciiString(std::string_view s) : std::string(s) {}
    SAsciiString(const char* z) : std::string(z ? std::string(z) : std::string()) {}

    int compare(std::string_view other) const noexcept {
        int c = std::string_view(*this).compare(other);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    int compareNoCase(std::string_view other) const noexcept;
    int find(std::string_view what, std::size_t from = 0) const noexcept {
        auto p = std::string_view(*this).find(what, from);
        return p == npos ? -1 : static_cast<int>(p);
    }
    int find(char c, std::size_t from = 0) const noexcept {
        auto p = std::string_view(*this).find(c, from);
        return p == npos ? -1 : static_cast<int>(p);
    }
    SAsciiString left(std::size_t n) const { return SAsciiString(substr(0, n)); }
    SAsciiString right(std::size_t n) const { return n >= size() ? *this : SAsciiString(substr(size() - n)); }
    char getAt(std::size_t i) const noexcept { return i < size() ? (*this)[i] : '\0'; }
    int getNChars() const noexcept { return static_cast<int>(size()); }
    bool isEmpty() const noexcept { return empty(); }
    /// The text widened per byte.
    SWCharString toWide() const { return SWCharString::FromLatin1(*this); }
    void MakeLowerCase();

    SAsciiString& operator+=(std::string_view s) { append(s); return *this; }
    SAsciiString& operator+=(const char* s) { if (s) append(s); return *this; }
    SAsciiString& operator+=(char c) { push_back(c); return *this; }
};

using SAnsiString = SAsciiString;

inline SAsciiString operator+(const SAsciiString& a, std::string_view b) { SAsciiString r(a); r.append(b); return r; }
inline SAsciiString operator+(SAsciiString&& a, std::string_view b) { a.append(b); return std::move(a); }
SAsciiString& operator<<(SAsciiString& s, std::string_view t);
SAsciiString& operator<<(SAsciiString& s, char c);
SAsciiString& operator<<(SAsciiString& s, std::int32_t n);
SAsciiString& operator<<(SAsciiString& s, std::uint32_t n);
SAsciiString& operator<<(SAsciiString& s, std::int64_t n);
SAsciiString& operator<<(SAsciiString& s, std::uint64_t n);

/// Lower-cases a text in place (the free form used across the library).
inline void MakeLowerCase(SWCharString& s) { s.MakeLowerCase(); }

}  // namespace TarnLib301

template <>
struct std::hash<TarnLib301::SWCharString> {
    std::size_t operator()(const TarnLib301::SWCharString& s) const noexcept {
        return std::hash<std::u16string_view>()(s);
    }
};
template <>
struct std::hash<TarnLib301::SWCharStringCI> {
    std::size_t operator()(const TarnLib301::SWCharStringCI& s) const noexcept {
        return TarnLib301::HashNoCase(s);
    }
};
template <>
struct std::hash<TarnLib301::SAsciiString> {
    std::size_t operator()(const TarnLib301::SAsciiString& s) const noexcept {
        return std::hash<std::string_view>()(s);
    }
};
