// The UTF-16 text holder.
#define QUIX_MODULE "typeholder"

#include <quixorb/corba.h>
#include <quixorb/squixstring.h>

#include "holdertext.h"
#include "quixlibhelper/typeholder.h"
#include "tarnlib/diag.h"
#include "tarnlib/urlcode.h"

namespace Roradirezozor301 {

using namespace TarnLib301;


// The Any receives the text as a wide string, converted through SQUIXString. The version argument
// is ignored, so every form produces the same Any and the call always reports success.
bool SWCharStringHolder::ToAny(CORBA_Any& a, UrlVersion) const {
    a <<= SQUIXString(m_value).c_str();
    return true;
}

bool SWCharStringHolder::FromAny(const CORBA_Any& a) {
    const CORBA::WChar* text = nullptr;
    // The extraction fails when the Any holds no wide string. In that case m_value keeps its old
    // text and the caller sees false.
    if (!(a >>= text)) return false;
    m_value = SQUIXString::ToSWCharString(text);
    return true;
}

bool SWCharStringHolder::ToVariant(VARIANT& v) const {
    // Any earlier contents of v are released before v is overwritten. If this step were skipped, a
    // string or object already in v would leak.
    VariantClear(&v);
    BSTR s = SysAllocString(m_value);
    // On allocation failure v has already been cleared, so it is left empty with no value, and
    // false is returned.
    if (!s) return false;
    v.vt = VT_BSTR;
    v.bstrVal = s;
    return true;
}

bool SWCharStringHolder::ToString(SWCharString& out) const {
    out = m_value;
    return true;
}

bool SWCharStringHolder::FromVariant(const VARIANT& v) {
    // Only a BSTR (directly or by reference) is text.
    if (v.vt == VT_BSTR) {
        m_value = BstrToString(v.bstrVal);
        return true;
    }
    // The by-reference form is accepted only with a non-null pointer. Every other variant type
    // returns false and leaves m_value unchanged.
    if (v.vt == (VT_BSTR | VT_BYREF) && v.pbstrVal) {
        m_value = BstrToString(*v.pbstrVal);
        return true;
    }
    return false;
}

bool SWCharStringHolder::FromString(const SWCharString& text) {
    m_value = text;
    return true;
}

TypeHolder& SWCharStringHolder::operator=(const TypeHolder& h) {
    if (&h == this) return *this;
    // The check asserts that the kinds match, but copying depends only on the two families. With a
    // different family nothing is copied, not even the flags.
    if (checkSameFamily(h, "CORBA_tk_wstring == h.getKind()")) {
        copyFlags(h);
        m_value = static_cast<const SWCharStringHolder&>(h).m_value;
    }
    return *this;
}

int SWCharStringHolder::compare(const TypeHolder* p) const {
    const auto* other = static_cast<const SWCharStringHolder*>(comparable(p, "CORBA_tk_wstring == p->getKind()"));
    // A null or foreign holder yields -1, so it sorts first. The string comparison result is
    // returned as it is, unclamped, unlike compareNoCase below.
    return other ? m_value.compare(other->m_value) : -1;
}

int SWCharStringHolder::compareNoCase(const TypeHolder* p) const {
    const auto* other = static_cast<const SWCharStringHolder*>(comparable(p, "CORBA_tk_wstring == p->getKind()"));
    if (!other) return -1;
    const int c = m_value.compareNoCase(other->m_value);
    // The case-insensitive result is clamped to -1, 0 or 1, so callers can test it for equality
    // with those values.
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}


// kComposedUnits is the longest text whose worst-case encoding still fits in the writer's room.
// The room left after the id, the encoding slack and the flags is divided by the largest number of
// bytes one UTF-16 unit can encode to.
std::uint32_t SWCharStringHolder::EncodeEntry(EntryWriter& w, std::int32_t propId, std::uint32_t word,
                                              UrlVersion form) const {
    // Texts up to this long are encoded straight into the writer's room.
    constexpr std::size_t kComposedUnits =
        (EntryWriter::kRoom - kMaxCompactIdLength - CNameValuePairs::kEncodeSlack - kMaxFlagsLength) /
        CNameValuePairs::kMaxEncodedPerUnit;
    const std::uint32_t m = std::uint32_t(propId) & std::uint32_t(kPropIdMask);
    // The direct path needs the version-3 form, a compact id and a short enough text. A masked id
    // of 0x10000000 or more is a run-time number, which EncodePropertyId writes out by name.
    if (form >= Version3 && m < 0x10000000u && m_value.size() <= kComposedUnits) {
        // The common case, written in one piece: id, encoded text and flags.
        char* p = w.room(kMaxCompactIdLength + CNameValuePairs::kMaxEncodedPerUnit * m_value.size() +
                         CNameValuePairs::kEncodeSlack + kMaxFlagsLength);
        // The last argument says whether a value follows the id, so an empty text writes the id
        // alone.
        p = WriteCompactId(p, m, !m_value.empty());
        p = CNameValuePairs::URLStrEncodeInto(p, m_value);
        // commit takes the true end returned by WriteFlags. Only the bytes actually written are
        // kept out of the worst-case room reserved above.
        w.commit(WriteFlags(p, word));
        return getSize();
    }
    SAsciiString& out = w.text();
    if (form >= Version3) {
        // The current form leaves out the empty string.
        if (EncodePropertyId(out, propId, !m_value.empty())) CNameValuePairs::URLStrEncodeAppend3(out, m_value);
    } else {
        // The version-2 form always writes the name and '=', and then encodes the text even when
        // it is empty.
        EncodePropertyId_V2(out, propId);
        CNameValuePairs::URLStrEncodeAppend(out, m_value);
    }
    AppendFlags(out, word);
    return getSize();
}

}  // namespace Roradirezozor301
