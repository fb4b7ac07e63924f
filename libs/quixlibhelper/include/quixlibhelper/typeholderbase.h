// TypeHolder: the reference-counted typed value stored under one property of
// a bag, with one 32-bit kind-and-flags word (bits 0-5 the value kind, bits
// 8-31 the property flags). Concrete holders are in typeholder.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "quixlibhelper/entrywriter.h"
#include "quixlibhelper/propflags.h"
#include "tarnlib/comvariant.h"
#include "tarnlib/refcount.h"
#include "tarnlib/smallblocks.h"
#include "tarnlib/sstring.h"

// The ORB's value of any type (declared here so that users of the holders
// need not see the ORB's headers; <quixorb/corba.h> has the whole type).
namespace CORBA {
class Any;
}
using CORBA_Any = CORBA::Any;

namespace Roradirezozor301 {

using TarnLib301::CSmartRefCountPtr;
using TarnLib301::SAsciiString;
using TarnLib301::SWCharString;
using TarnLib301::SWCharStringCI;
using TarnLib301::VARIANT;

class CWireObject;

/// Approximate heap footprint of a string, for size estimates.
inline std::uint32_t GetStringAllocSize(const SWCharString& s) noexcept {
    if (s.empty()) return 16;
    const std::size_t bytes = 2 * s.capacity();
    return bytes < 16 ? 32 : std::uint32_t(bytes + 20);
}
std::uint32_t GetStringAllocSize(const SAsciiString& s) noexcept;

/// Holders are made and dropped by the thousand as bags are read and
/// written: their memory comes from the foundation's per-thread block cache.
class TypeHolder : public TarnLib301::CRefCount, public TarnLib301::SmallBlockAllocated {
public:
    /// Versions of the text form: 1 (oldest), 2, 3 (current). Below 2 counts
    /// as 1 wherever a class is chosen; CreateTypeHolder(holder, Version0)
    /// means "the current version".
    enum UrlVersion : std::int32_t {
        Version0 = 0,
        Version1 = 1,
        Version2 = 2,
        Version3 = 3,
        CurrentVersion = 3,
    };

    /// Value kinds (CORBA type-code kinds, and 63 for a nested bag).
    enum Kind : std::int32_t {
        KindNone = 0,
        KindShort = 2,
        KindLong = 3,
        KindUShort = 4,
        KindULong = 5,
        KindFloat = 6,
        KindDouble = 7,
        KindBoolean = 8,
        KindAny = 11,
        KindLongLong = 23,
        KindWString = 27,
        KindBag = 63,
    };

    /// The holder class families (a class and its older-version classes).
    enum class Family : std::uint8_t {
        Plain, Short, Long, UShort, ULong, Float, Double, Boolean, LongLong, WString, Any, Bag,
    };

    // ---- kind and flags -------------------------------------------------------
    std::int32_t getKind() const noexcept { return std::int32_t(m_kindFlags & 0x3F); }
    /// The word with bits 0-7 cleared.
    std::int32_t getFlag() const noexcept { return std::int32_t(m_kindFlags & ~std::uint32_t(0xFF)); }
    /// Replaces bits 8-31 by those of f; the kind stays.
    void setFlag(std::int32_t f) noexcept { m_kindFlags = (m_kindFlags & 0x3F) | (std::uint32_t(f) & ~std::uint32_t(0xFF)); }
    /// Clears bits 6-31.
    void clearFlag() noexcept { m_kindFlags &= 0x3F; }
    /// Stores the kind (6 bits) and clears every flag.
    void setKind(std::int32_t kind) noexcept { m_kindFlags = std::uint32_t(kind) & 0x3F; }
    /// The whole word.
    std::uint32_t getKindFlags() const noexcept { return m_kindFlags; }
    /// Sets, clears or tests flag bit n; only 8 <= n <= 31 is accepted.
    void setPropBit(short n);
    void unsetPropBit(short n);
    bool isPropBitSet(short n) const noexcept {
        return n >= 8 && n <= 31 && (m_kindFlags & PropBit(n)) != 0;
    }
    Family getFamily() const noexcept { return m_family; }
    /// The text-form version this holder's class writes (1, 2 or 3).
    UrlVersion getUrlVersion() const noexcept { return UrlVersion(m_version); }

    // ---- conversions ------------------------------------------------------------
    /// Appends "," flags "," kind in decimal (the oldest text form).
    virtual void AppendStringFlagKind(SWCharString& out) const;
    /// Inserts the value into `a` (a nested bag as the wide-string text of
    /// `version`; other holders ignore the version).
    virtual bool ToAny(CORBA_Any& a, UrlVersion version) const;
    virtual bool ToVariant(VARIANT& v) const;
    virtual bool ToString(SWCharString& out) const;
    /// Appends the text-form entry of this value under `propId`, in the entry
    /// form of the holder's class (version 3, or version 2 for the older classes).
    void EncodeAndAppendToString(SAsciiString& out, std::int32_t propId) const {
        EntryWriter w(out);
        EncodeEntry(w, propId, m_kindFlags, m_version >= Version3 ? Version3 : Version2);
        w.finish();
    }
    /// Writes the entry in the form of `form` (2: property named by its
    /// URL-encoded name; 3: compact id), with `word` as the flags. Returns
    /// getSize(), which a bag writing its text sums without another call;
    /// 0 when the holder has no text form (the base and an Any write nothing).
    virtual std::uint32_t EncodeEntry(EntryWriter& w, std::int32_t propId, std::uint32_t word, UrlVersion form) const;
    /// Takes the value from `a`; false when `a` holds another type.
    virtual bool FromAny(const CORBA_Any& a);
    virtual bool FromVariant(const VARIANT& v);
    virtual bool FromString(const SWCharString& text);
    /// Copies value and flags from a holder of the same class family; must be
    /// implemented by every concrete class.
    virtual TypeHolder& operator=(const TypeHolder& h);
    /// -1, 0 or 1; -1 (and an assertion) for a holder of another family.
    virtual int compare(const TypeHolder* p) const;
    virtual int compareNoCase(const TypeHolder* p) const;
    /// Estimated heap footprint in bytes.
    virtual std::uint32_t getSize() const;

    bool operator==(const TypeHolder& o) const { return compare(&o) == 0; }
    bool operator<(const TypeHolder& o) const { return compare(&o) < 0; }
    bool operator>(const TypeHolder& o) const { return compare(&o) > 0; }
    bool operator<=(const TypeHolder& o) const { return compare(&o) < 1; }
    bool operator>=(const TypeHolder& o) const { return compare(&o) >= 0; }

    // ---- text-form helpers ------------------------------------------------------
    /// Appends "," and the flag digits and kind digit of this holder's word.
    void FlagsToBase64(SAsciiString& out) const { AppendFlags(out, m_kindFlags); }
    /// Appends "," and the flag digits and kind digit of `word`.
    static void AppendFlags(SAsciiString& out, std::uint32_t word);
    /// Reads flag digits and a kind digit back into a word: 0 (no kind) when
    /// a character is not a digit or more than four flag digits come before
    /// the kind digit.
    static std::uint32_t Base64ToFlags(const char* first, const char* last) noexcept;
    /// Appends "&" + the compact id part (+ "=" when withValue); returns withValue.
    static bool EncodePropertyId(SAsciiString& out, std::int32_t id, bool withValue);
    /// Appends "&" + the URL-encoded name + "=".
    static void EncodePropertyId_V2(SAsciiString& out, std::int32_t id);
    /// The id written in [first, last) by a text of `version` (a name is
    /// looked up, and numbered when unknown); -1 for a numeric id part that
    /// does not fit its form (docs/property-bags.md).
    static std::int32_t DecodePropertyId(const char* first, const char* last, UrlVersion version);

    // ---- factories (typeholderfactory.cpp) ---------------------------------------
    static CSmartRefCountPtr<TypeHolder> CreateTypeHolder(std::int16_t v, UrlVersion version);
    static CSmartRefCountPtr<TypeHolder> CreateTypeHolder(std::int32_t v, UrlVersion version);
    static CSmartRefCountPtr<TypeHolder> CreateTypeHolder(std::uint16_t v, UrlVersion version);
    static CSmartRefCountPtr<TypeHolder> CreateTypeHolder(std::uint32_t v, UrlVersion version);
    static CSmartRefCountPtr<TypeHolder> CreateTypeHolder(bool v, UrlVersion version);
    static CSmartRefCountPtr<TypeHolder> CreateTypeHolder(std::int64_t v, UrlVersion version);
    static CSmartRefCountPtr<TypeHolder> CreateTypeHolder(float v, UrlVersion version);
    static CSmartRefCountPtr<TypeHolder> CreateTypeHolder(double v, UrlVersion version);
    static CSmartRefCountPtr<TypeHolder> CreateTypeHolder(const SWCharString& v, UrlVersion version);
    static CSmartRefCountPtr<TypeHolder> CreateTypeHolder(const char16_t* v, UrlVersion version);
    /// A nested-bag holder of `version` holding `text` (its setValue applied).
    static CSmartRefCountPtr<TypeHolder> CreateTypeHolder(const SAsciiString& text, UrlVersion version);
    /// A version-3 string holder of UTF-8 text (malformed pieces become
    /// U+FFFD, as in SWCharString; null is the empty text).
    static CSmartRefCountPtr<TypeHolder> CreateTypeHolder(const char* text);
    /// Other pointers would silently become booleans.
    template <class P>
    static CSmartRefCountPtr<TypeHolder> CreateTypeHolder(const P*, UrlVersion) = delete;
    /// A new holder of h's kind in `version` with h's value and flags.
    static CSmartRefCountPtr<TypeHolder> CreateTypeHolder(const TypeHolder& h, UrlVersion version);
    /// A version-3 holder by the Any's type: the numeric, boolean and wide
    /// string kinds give their holder, every other type a CORBA_AnyHolder.
    static CSmartRefCountPtr<TypeHolder> CreateTypeHolder(const CORBA_Any& a);
    /// A version-3 holder by the variant's type (VT_BYREF dereferenced).
    static CSmartRefCountPtr<TypeHolder> CreateTypeHolder(const VARIANT& v);
    /// Parses `text` as a value of `kind` (63 or -1: a nested bag's text;
    /// reals with the locale-dependent parser when textVersion is 1).
    static CSmartRefCountPtr<TypeHolder> CreateTypeHolder(const SWCharString& text, std::int32_t kind,
                                                          UrlVersion version, UrlVersion textVersion);
    /// One entry of the text form: its value and flags ranges. Null when the
    /// flags are malformed, the kind has no text form or the value does not
    /// parse.
    static CSmartRefCountPtr<TypeHolder> CreateTypeHolder(const char* valueFirst, const char* valueLast,
                                                          const char* flagsFirst, const char* flagsLast,
                                                          UrlVersion bagVersion, UrlVersion textVersion);
    /// The kind an entry's flag word gives: a nested bag when bit 27 is set,
    /// else bits 0-5.
    static constexpr std::int32_t EntryKind(std::uint32_t word) noexcept {
        return (word & PropBit(ePropBag)) ? std::int32_t(KindBag) : std::int32_t(word & 63);
    }

protected:
    TypeHolder(Family family, std::int32_t kind, UrlVersion version = Version3) noexcept
        : m_kindFlags(std::uint32_t(kind) & 0x3F), m_family(family), m_version(std::uint8_t(version)) {}
    /// A copy of o's word as a holder of class version `version`.
    TypeHolder(const TypeHolder& o, UrlVersion version) noexcept
        : CRefCount(), m_kindFlags(o.m_kindFlags), m_family(o.m_family), m_version(std::uint8_t(version)) {}
    TypeHolder(const TypeHolder&) = delete;
    ~TypeHolder() override = default;

    /// CreateTypeHolder for one entry whose flags are already read.
    static CSmartRefCountPtr<TypeHolder> CreateFromEntry(std::string_view value, std::uint32_t word,
                                                         UrlVersion bagVersion, UrlVersion textVersion);
    /// Appends "&" + the id part (+ "=" when withValue) in `form`.
    static void AppendIdPart(SAsciiString& out, std::int32_t id, bool withValue, UrlVersion form);
    /// Longest "&" + compact id + "=" and "," + flags + kind.
    static constexpr std::size_t kMaxCompactIdLength = 8;
    static constexpr std::size_t kMaxFlagsLength = 6;
    /// Writes "&" + the compact id of m (below 0x10000000) (+ "=") at p; returns the end.
    static char* WriteCompactId(char* p, std::uint32_t m, bool withValue) noexcept;
    /// Writes "," + the flag digits and kind digit of `word` at p; returns the end.
    static char* WriteFlags(char* p, std::uint32_t word) noexcept;
    /// Copies bits 8-31 of h's word, keeping the own kind.
    void copyFlags(const TypeHolder& h) noexcept { m_kindFlags = (m_kindFlags & 0x3F) | (h.m_kindFlags & ~std::uint32_t(0x3F)); }
    /// The common checks of operator= and compare: kind and family.
    bool checkSameFamily(const TypeHolder& h, const char* kindAssertText) const;
    /// p when it can be compared with this holder (not null, same family);
    /// else null, after the assertions.
    const TypeHolder* comparable(const TypeHolder* p, const char* kindAssertText) const;

    std::uint32_t m_kindFlags;
    const Family m_family;
    std::uint8_t m_version;  ///< the class's text-form version (1, 2 or 3)

    friend class CWireObject;
};

using UrlVersion = TypeHolder::UrlVersion;

}  // namespace Roradirezozor301
