// TypeHolder: flags, the default conversions, and the id and flag parts of
// the text form.
#define QUIX_MODULE "typeholder"

#include <cstdlib>

#include "holdertext.h"
#include "quixlibhelper/wireob.h"
#include "tarnlib/diag.h"
#include "tarnlib/urlcode.h"

namespace Roradirezozor301 {

using namespace TarnLib301;

namespace detail {

// Plain, and any value not listed, maps to "CORBA_tk_null".
const char* KindName(TypeHolder::Family family) noexcept {
    switch (family) {
    case TypeHolder::Family::Short: return "CORBA_tk_short";
    case TypeHolder::Family::Long: return "CORBA_tk_long";
    case TypeHolder::Family::UShort: return "CORBA_tk_ushort";
    case TypeHolder::Family::ULong: return "CORBA_tk_ulong";
    case TypeHolder::Family::Float: return "CORBA_tk_float";
    case TypeHolder::Family::Double: return "CORBA_tk_double";
    case TypeHolder::Family::Boolean: return "CORBA_tk_boolean";
    case TypeHolder::Family::LongLong: return "CORBA_tk_longlong";
    case TypeHolder::Family::WString: return "CORBA_tk_wstring";
    case TypeHolder::Family::Any: return "CORBA_tk_any";
    case TypeHolder::Family::Bag: return "CORBA_tk_propbag";
    case TypeHolder::Family::Plain: break;
    }
    return "CORBA_tk_null";
}

// Up to four flag digits go into bits 26, 20, 14 and 8, and the final digit is the kind, stored
// unshifted. For example, two digits of values 3 and 5 give word = (3 << 26) | 5. A lone digit is
// taken as the kind only.
TextFault ReadFlagsChecked(const char* first, const char* last, std::uint32_t& word) noexcept {
    word = 0;
    if (first == last) return {first, "a kind digit"};
    // Four flag digits at most, then the kind digit.
    int shift = 26;
    for (const char* p = first; p != last; ++p, shift -= 6) {
        // A sixth character fails here, so at most five digits are accepted: four flags and one
        // kind.
        if (p - first == 5) return {p, "'&' or the end of the text (four flag digits and a kind digit at most)"};
        const std::uint32_t d = DigitValue(*p);
        if (d == kNotADigit) return {p, "a flag digit"};
        word |= p + 1 == last ? d : d << shift;
    }
    return {};
}

// An optional prefix picks a group: '.' means 1, '0' plus a digit means that digit (0 to 15), and
// no prefix means 0. Up to four base-64 digits follow. For example, '.' then digits 1 and 2 give
// low = 66 and id = (1 << 24) | 66.
TextFault ReadCompactIdChecked(const char* first, const char* last, std::uint32_t& id) noexcept {
    id = 0;
    const char* p = first;
    std::uint32_t group = 0;
    if (p != last && *p == '.') {
        group = 1;
        ++p;
    } else if (p != last && *p == '0') {
        // Groups 16 and up would be the numbers of names that a process
        // numbered for itself: those travel by name, never by number.
        if (++p == last || DigitValue(*p) == kNotADigit) return {p, "a group digit after '0'"};
        group = DigitValue(*p);
        if (group > 15) return {p, "a group digit below 16 (run-time ids are written by name)"};
        ++p;
    }
    std::uint32_t low = 0;
    for (const char* d = p; d != last; ++d) {
        if (d - p == 4) return {d, "'=' or ',' (four id digits at most)"};
        const std::uint32_t v = DigitValue(*d);
        if (v == kNotADigit) return {d, "an id digit"};
        // Four digits reach at most 64^4 - 1 = 0xFFFFFF, so low always fits below the group in
        // bits 24 and up. With group 15 or less the id stays below 0x10000000.
        low = low * 64 + v;
    }
    id = (group << 24) | low;
    return {};
}

// Any kind not listed, such as Any or None, gets nullptr.
const char* ValueExpectation(std::int32_t kind) noexcept {
    switch (kind) {
    case TypeHolder::KindShort: return "a decimal integer from -32768 to 32767";
    case TypeHolder::KindLong: return "a decimal integer from -2147483648 to 2147483647";
    case TypeHolder::KindUShort: return "a decimal integer from 0 to 65535";
    case TypeHolder::KindULong: return "a decimal integer from 0 to 4294967295";
    case TypeHolder::KindBoolean: return "a decimal integer (0 for false)";
    case TypeHolder::KindLongLong: return "a decimal integer from -9223372036854775808 to 9223372036854775807";
    case TypeHolder::KindFloat:
    case TypeHolder::KindDouble: return "a number";
    case TypeHolder::KindWString: return "URL-encoded text";
    case TypeHolder::KindBag: return "a property bag text";
    default: return nullptr;
    }
}

SAsciiString NarrowBagText(std::u16string_view text) {
    SAsciiString out;
    out.reserve(text.size());
    // Units up to 0xFF become one byte. Others are encoded one unit at a time, so a surrogate pair
    // becomes two separate escapes.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] <= 0xFF) out += static_cast<char>(text[i]);
        else CNameValuePairs::URLStrEncodeAppend(out, text.substr(i, 1));  // "%uXXXX"
    }
    return out;
}

}  // namespace detail

std::uint32_t GetStringAllocSize(const SAsciiString& s) noexcept {
    // For example, a capacity of 30 gives 16 + 34 = 50, and a capacity of 5 is raised to the 16
    // minimum, giving 32.
    if (s.empty()) return 16;
    return std::uint32_t(16 + std::max<std::size_t>(16, s.capacity() + 4));
}

// ---- flags ------------------------------------------------------------------------

void TypeHolder::setPropBit(short n) {
    // Only bits 8 to 31 may be set or cleared. Any other n asserts and leaves the flags unchanged.
    if (n < 8 || n > 31) {
        QUIX_ASSERT_FAIL("false");
        return;
    }
    m_kindFlags |= PropBit(n);
}

void TypeHolder::unsetPropBit(short n) {
    if (n < 8 || n > 31) {
        QUIX_ASSERT_FAIL("false");
        return;
    }
    m_kindFlags &= ~PropBit(n);
}

// ---- default conversions ----------------------------------------------------------

void TypeHolder::AppendStringFlagKind(SWCharString& out) const {
    // Appends ",flag,kind" to out.
    out << u',' << getFlag() << u',' << getKind();
}

// These base defaults report failure, so a holder without a given conversion is detected by the
// false result.
bool TypeHolder::ToAny(CORBA_Any&, UrlVersion) const { return false; }
bool TypeHolder::FromAny(const CORBA_Any&) { return false; }
bool TypeHolder::ToVariant(VARIANT&) const { return false; }
bool TypeHolder::ToString(SWCharString&) const { return false; }
bool TypeHolder::FromVariant(const VARIANT&) { return false; }
bool TypeHolder::FromString(const SWCharString&) { return false; }

TypeHolder& TypeHolder::operator=(const TypeHolder&) {
    // Every holder class must override assignment. Reaching the base version asserts and then
    // aborts the process.
    QUIX_ASSERT_FAIL("Should not call into TypeHolder::operator=, the child class should implement the operator=");
    std::abort();
}

int TypeHolder::compare(const TypeHolder*) const {
    QUIX_ASSERT_FAIL("false");
    return -1;
}

// Without an override, case is not ignored.
int TypeHolder::compareNoCase(const TypeHolder* p) const { return compare(p); }

std::uint32_t TypeHolder::getSize() const { return 16; }

// A holder without a text form writes no entry.
std::uint32_t TypeHolder::EncodeEntry(EntryWriter&, std::int32_t, std::uint32_t, UrlVersion) const { return 0; }

bool TypeHolder::checkSameFamily(const TypeHolder& h, const char* kindAssertText) const {
    // A kind mismatch only asserts. The result depends on the families alone.
    QUIX_ASSERT(h.getKind() == getKind(), kindAssertText);
    return h.m_family == m_family;
}

// A null or different-family holder asserts and yields nullptr, which the derived compare methods
// turn into -1.
const TypeHolder* TypeHolder::comparable(const TypeHolder* p, const char* kindAssertText) const {
    if (!p) {
        QUIX_ASSERT_FAIL("p != NULL");
        return nullptr;
    }
    if (!checkSameFamily(*p, kindAssertText)) {
        QUIX_ASSERT_FAIL("false");
        return nullptr;
    }
    return p;
}

// ---- flag digits --------------------------------------------------------------------

void TypeHolder::AppendFlags(SAsciiString& out, std::uint32_t word) {
    char buf[kMaxFlagsLength];
    out.append(buf, std::size_t(WriteFlags(buf, word) - buf));
}

std::uint32_t TypeHolder::Base64ToFlags(const char* first, const char* last) noexcept {
    std::uint32_t word = 0;
    // A malformed flag text yields 0 rather than a partially filled word.
    return detail::ReadFlags(first, last, word) ? 0 : word;
}

// ---- id part ------------------------------------------------------------------------------

bool TypeHolder::EncodePropertyId(SAsciiString& out, std::int32_t id, bool withValue) {
    const std::uint32_t m = std::uint32_t(id) & std::uint32_t(kPropIdMask);
    // Ids at or above 0x10000000 after masking are numbered per process. They are written as "&_"
    // plus the encoded name, with '=' only when a value follows. If the lookup fails, an assertion
    // fires and an empty name is written.
    if (m >= 0x10000000u) {
        // A run-time number means nothing to another process: write the name.
        out += "&_";
        SWCharStringCI name;
        if (!CWireObject::LookupProperty(std::int32_t(m), name)) {
            QUIX_ASSERT_FAIL("CWireObject::LookupProperty(id,name)");
            name.clear();
        }
        CNameValuePairs::URLStrEncodeAppend3(out, name);
        if (withValue) out += '=';
    } else {
        char buf[kMaxCompactIdLength];
        out.append(buf, std::size_t(WriteCompactId(buf, m, withValue) - buf));
    }
    // The return value tells the caller whether to append a value after the id.
    return withValue;
}

// The version-2 form always writes '&', the encoded name and '=', even for compact ids. It passes
// the unmasked id to the lookup.
void TypeHolder::EncodePropertyId_V2(SAsciiString& out, std::int32_t id) {
    out += '&';
    SWCharStringCI name;
    if (!CWireObject::LookupProperty(id, name)) {
        QUIX_ASSERT_FAIL("CWireObject::LookupProperty(id,name)");
        name.clear();
    }
    CNameValuePairs::URLStrEncodeAppend(out, name);
    out += '=';
}

void TypeHolder::AppendIdPart(SAsciiString& out, std::int32_t id, bool withValue, UrlVersion form) {
    if (form >= Version3) EncodePropertyId(out, id, withValue);
    else EncodePropertyId_V2(out, id);
}

std::int32_t TypeHolder::DecodePropertyId(const char* first, const char* last, UrlVersion version) {
    // A leading '_' marks a run-time id written by name. It is skipped only in the version-3 form,
    // because older forms always carry names.
    if (version < Version3 || (first != last && *first == '_')) {
        thread_local SWCharString name;  // reused: no allocation per entry
        if (version >= Version3) ++first;
        CNameValuePairs::URLStrDecode(std::string_view(first, std::size_t(last - first)), name);
        return CWireObject::LookupProperty(name);
    }
    std::uint32_t id = 0;
    // A malformed compact id decodes to -1.
    return detail::ReadCompactId(first, last, id) ? -1 : std::int32_t(id);
}

}  // namespace Roradirezozor301
