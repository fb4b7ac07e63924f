// TypeHolder::CreateTypeHolder: the holder class for a value and a version.
#define QUIX_MODULE "typeholder"

#include <string>

#include <quixorb/corba.h>
#include <quixorb/squixstring.h>

#include "holdertext.h"
#include "quixlibhelper/wireob.h"
#include "tarnlib/diag.h"
#include "tarnlib/strconv.h"
#include "tarnlib/urlcode.h"

namespace Roradirezozor301 {

using namespace TarnLib301;

namespace {

using HolderPtr = CSmartRefCountPtr<TypeHolder>;

// A new holder, or null when memory ran out.
template <class H, class... A>
HolderPtr New(A&&... args) {
    // A bad_alloc from new or from H's constructor becomes a null holder.
    try {
        return HolderPtr::Adopt(new H(std::forward<A>(args)...));
    } catch (const std::bad_alloc&) {
        return {};
    }
}

// The current class from version 3 on, the version-2 class below.
template <class Base, class V2, class T>
HolderPtr ByVersion(T v, UrlVersion version) {
    // Version 3 and later get Base. Every lower version, Version0 included, gets V2.
    return version >= TypeHolder::Version3 ? New<Base>(v) : New<V2>(v);
}

// Reals have a version-1 class of their own.
template <class Base, class V2, class V1, class T>
HolderPtr RealByVersion(T v, UrlVersion version) {
    // Version2 gets V2, and any other version below 3 gets the version-1 class.
    if (version >= TypeHolder::Version3) return New<Base>(v);
    return version == TypeHolder::Version2 ? New<V2>(v) : New<V1>(v);
}

// A copy of h in the class for `version` (Version0: the current class).
template <class Base, class V2>
HolderPtr CopyByVersion(const TypeHolder& h, UrlVersion version) {
    // Only Version1 and Version2 select V2. Version0 and version 3 and later select Base, unlike
    // ByVersion. The copy goes through the new holder's operator=, which copies nothing across
    // families.
    HolderPtr r = (version == TypeHolder::Version1 || version == TypeHolder::Version2) ? New<V2>() : New<Base>();
    if (r) *r = h;
    return r;
}

template <class Base, class V2, class V1>
HolderPtr CopyRealByVersion(const TypeHolder& h, UrlVersion version) {
    // Version2 gets V2, Version1 gets V1, and any other version gets Base.
    HolderPtr r = version == TypeHolder::Version2 ? New<V2>() : (version == TypeHolder::Version1 ? New<V1>() : New<Base>());
    if (r) *r = h;
    return r;
}

// Version 3 and later get WireObjectHolder, Version2 gets the V2 class, and any other version gets
// the V1 class.
HolderPtr NewBag(UrlVersion version) {
    if (version >= TypeHolder::Version3) return New<WireObjectHolder>();
    return version == TypeHolder::Version2 ? New<WireObjectHolderV2>() : New<WireObjectHolderV1>();
}

void AssertInvalidKind(std::int32_t kind) {
    QUIX_ASSERT_FAIL(std::to_string(kind) +
                     " type is invalid - TypeHolder::CreateTypeHolder(const SWCharString& stringValue, CORBA_TCKind kind) ");
}

// An integer of type T parsed from text, then a holder of it.
template <class T, class Text>
HolderPtr ParsedInteger(Text text, UrlVersion version, bool emptyIsZero) {
    // Empty text gives a holder of zero when emptyIsZero is set, as in the entry form, and null
    // otherwise. For example, an empty short entry yields 0, while CreateTypeHolder(text,
    // KindShort) yields null. Unparseable text yields null.
    T v{};
    if (text.empty()) {
        if (!emptyIsZero) return {};
    } else if (!StringConvToInteger(text, v)) {
        return {};
    }
    return TypeHolder::CreateTypeHolder(v, version);
}

}  // namespace

// The overloads are chosen by the static type of v. A short goes to the short holders, a bool to
// the boolean holders, and so on.
HolderPtr TypeHolder::CreateTypeHolder(std::int16_t v, UrlVersion version) { return ByVersion<ShortHolder, ShortHolderV2>(v, version); }
HolderPtr TypeHolder::CreateTypeHolder(std::int32_t v, UrlVersion version) { return ByVersion<LongHolder, LongHolderV2>(v, version); }
HolderPtr TypeHolder::CreateTypeHolder(std::uint16_t v, UrlVersion version) { return ByVersion<UShortHolder, UShortHolderV2>(v, version); }
HolderPtr TypeHolder::CreateTypeHolder(std::uint32_t v, UrlVersion version) { return ByVersion<ULongHolder, ULongHolderV2>(v, version); }
HolderPtr TypeHolder::CreateTypeHolder(bool v, UrlVersion version) { return ByVersion<BoolHolder, BoolHolderV2>(v, version); }
HolderPtr TypeHolder::CreateTypeHolder(std::int64_t v, UrlVersion version) { return ByVersion<LongLongHolder, LongLongHolderV2>(v, version); }
HolderPtr TypeHolder::CreateTypeHolder(float v, UrlVersion version) { return RealByVersion<FloatHolder, FloatHolderV2, FloatHolderV1>(v, version); }
HolderPtr TypeHolder::CreateTypeHolder(double v, UrlVersion version) { return RealByVersion<DoubleHolder, DoubleHolderV2, DoubleHolderV1>(v, version); }
HolderPtr TypeHolder::CreateTypeHolder(const SWCharString& v, UrlVersion version) {
    return ByVersion<SWCharStringHolder, SWCharStringHolderV2>(v, version);
}
HolderPtr TypeHolder::CreateTypeHolder(const char16_t* v, UrlVersion version) {
    return ByVersion<SWCharStringHolder, SWCharStringHolderV2>(v, version);
}

HolderPtr TypeHolder::CreateTypeHolder(const SAsciiString& text, UrlVersion version) {
    // The holder's class depends on version, and its text is then set through the WireObjectHolder
    // interface. An allocation failure while setting the text drops the holder.
    HolderPtr h = NewBag(version);
    if (h) {
        try {
            static_cast<WireObjectHolder&>(*h).setValue(text);
        } catch (const std::bad_alloc&) {
            return {};
        }
    }
    return h;
}

HolderPtr TypeHolder::CreateTypeHolder(const char* text) {
    try {
        // Narrow text always becomes a current-class string holder; no version is applied.
        return New<SWCharStringHolder>(SWCharString(text));
    } catch (const std::bad_alloc&) {
        return {};
    }
}

HolderPtr TypeHolder::CreateTypeHolder(const TypeHolder& h, UrlVersion version) {
    try {
        // Holders are copied by kind into the class for version. An Any holder is copied as a
        // CORBA_AnyHolder whatever the version, and any other kind yields null.
        switch (h.getKind()) {
        case KindShort: return CopyByVersion<ShortHolder, ShortHolderV2>(h, version);
        case KindLong: return CopyByVersion<LongHolder, LongHolderV2>(h, version);
        case KindUShort: return CopyByVersion<UShortHolder, UShortHolderV2>(h, version);
        case KindULong: return CopyByVersion<ULongHolder, ULongHolderV2>(h, version);
        case KindBoolean: return CopyByVersion<BoolHolder, BoolHolderV2>(h, version);
        case KindLongLong: return CopyByVersion<LongLongHolder, LongLongHolderV2>(h, version);
        case KindWString: return CopyByVersion<SWCharStringHolder, SWCharStringHolderV2>(h, version);
        case KindFloat: return CopyRealByVersion<FloatHolder, FloatHolderV2, FloatHolderV1>(h, version);
        case KindDouble: return CopyRealByVersion<DoubleHolder, DoubleHolderV2, DoubleHolderV1>(h, version);
        case KindAny: {
            HolderPtr r = New<CORBA_AnyHolder>();
            if (r) *r = h;
            return r;
        }
        case KindBag: {
            // Version 0 keeps a version-1 source in version 1.
            UrlVersion target = version;
            // For example, a version-1 bag copied with Version0 stays version 1, while a version-2
            // bag copied with Version0 becomes a version-3 bag.
            if (version == Version0 && h.getUrlVersion() == Version1) target = Version1;
            HolderPtr r = (target == Version2 || target == Version1) ? NewBag(target) : NewBag(Version3);
            if (r) *r = h;
            return r;
        }
        default: return {};
        }
    } catch (const std::bad_alloc&) {
        return {};
    }
}

HolderPtr TypeHolder::CreateTypeHolder(const CORBA_Any& a) {
    try {
        CORBA::TypeCode_var type = a.type();
        switch (type->kind()) {
        // Each extraction starts from zero, so a failed extraction still produces a holder of 0.
        // All results use the version-3 classes.
        case CORBA::tk_short: { CORBA::Short v = 0; a >>= v; return CreateTypeHolder(std::int16_t(v), Version3); }
        case CORBA::tk_long: { CORBA::Long v = 0; a >>= v; return CreateTypeHolder(std::int32_t(v), Version3); }
        case CORBA::tk_ushort: { CORBA::UShort v = 0; a >>= v; return CreateTypeHolder(std::uint16_t(v), Version3); }
        case CORBA::tk_ulong: { CORBA::ULong v = 0; a >>= v; return CreateTypeHolder(std::uint32_t(v), Version3); }
        case CORBA::tk_float: { CORBA::Float v = 0; a >>= v; return CreateTypeHolder(float(v), Version3); }
        case CORBA::tk_double: { CORBA::Double v = 0; a >>= v; return CreateTypeHolder(double(v), Version3); }
        case CORBA::tk_longlong: { CORBA::LongLong v = 0; a >>= v; return CreateTypeHolder(std::int64_t(v), Version3); }
        case CORBA::tk_boolean: {
            CORBA::Boolean v = false;
            // to_boolean is needed because CORBA::Boolean may share a C++ type with other small
            // types. Without it the extraction could pick the wrong overload.
            a >>= CORBA::Any::to_boolean(v);
            return CreateTypeHolder(bool(v), Version3);
        }
        case CORBA::tk_wstring: {
            const CORBA::WChar* text = nullptr;
            a >>= text;
            return CreateTypeHolder(SQUIXString::ToSWCharString(text), Version3);
        }
        // Any other type code is kept whole inside a CORBA_AnyHolder.
        default: return New<CORBA_AnyHolder>(a);
        }
    } catch (const std::bad_alloc&) {
        return {};
    }
}

HolderPtr TypeHolder::CreateTypeHolder(const VARIANT& v) {
    // By-reference variants are dereferenced into a plain copy, and the function recurses on that
    // copy. A null pointer, or a type outside the eight handled below, asserts and yields null.
    if (v.vt & VT_BYREF) {
        if (!v.byref) {
            QUIX_ASSERT_FAIL("TypeHolder::CreateTypeHolder(const VARIANT& var) - Invalid type");
            return {};
        }
        VARIANT plain;
        plain.vt = VARTYPE(v.vt & ~VT_BYREF);
        switch (plain.vt) {
        case VT_I2: plain.iVal = *v.piVal; break;
        case VT_I4: plain.lVal = *v.plVal; break;
        case VT_R4: plain.fltVal = *v.pfltVal; break;
        case VT_R8: plain.dblVal = *v.pdblVal; break;
        // plain is never cleared, so the caller's string is only read and not freed.
        case VT_BSTR: plain.bstrVal = *v.pbstrVal; break;  // borrowed, not freed
        case VT_BOOL: plain.boolVal = *v.pboolVal; break;
        case VT_UI2: plain.uiVal = *v.puiVal; break;
        case VT_UI4: plain.ulVal = *v.pulVal; break;
        default:
            QUIX_ASSERT_FAIL("TypeHolder::CreateTypeHolder(const VARIANT& var) - Invalid type");
            return {};
        }
        return CreateTypeHolder(plain);
    }
    try {
        switch (v.vt) {
        case VT_I2: return CreateTypeHolder(v.iVal, Version3);
        case VT_I4: return CreateTypeHolder(v.lVal, Version3);
        case VT_R4: return CreateTypeHolder(v.fltVal, Version3);
        case VT_R8: return CreateTypeHolder(v.dblVal, Version3);
        case VT_BSTR: return CreateTypeHolder(BstrToString(v.bstrVal), Version3);
        // VARIANT_TRUE is -1, so any non-zero value counts as true.
        case VT_BOOL: return CreateTypeHolder(v.boolVal != 0, Version3);
        case VT_UI2: return CreateTypeHolder(v.uiVal, Version3);
        case VT_UI4: return CreateTypeHolder(v.ulVal, Version3);
        default: break;
        }
    } catch (const std::bad_alloc&) {
        return {};
    }
    QUIX_ASSERT_FAIL("TypeHolder::CreateTypeHolder(const VARIANT& var) - Invalid type");
    return {};
}

// Bag and -1 texts are narrowed to ASCII first. Integer kinds reject empty text. Reals use
// SWCharStringConv for version-1 text and NeutralStringToReal otherwise. A wide string is stored
// as it is, without the URL decoding the entry form applies. Any other kind asserts.
HolderPtr TypeHolder::CreateTypeHolder(const SWCharString& text, std::int32_t kind, UrlVersion version,
                                       UrlVersion textVersion) {
    try {
        const std::u16string_view t(text);
        switch (kind) {
        case KindBag:
        case -1: return CreateTypeHolder(detail::NarrowBagText(text), version);
        case KindShort: return ParsedInteger<std::int16_t>(t, version, false);
        case KindLong: return ParsedInteger<std::int32_t>(t, version, false);
        case KindUShort: return ParsedInteger<std::uint16_t>(t, version, false);
        case KindULong: return ParsedInteger<std::uint32_t>(t, version, false);
        case KindBoolean: return ParsedInteger<bool>(t, version, false);
        case KindLongLong: return ParsedInteger<std::int64_t>(t, version, false);
        case KindFloat: {
            float f = 0;
            const bool ok = textVersion == Version1 ? SWCharStringConv::FromString(t, f) : NeutralStringToReal(t, f);
            return ok ? CreateTypeHolder(f, version) : HolderPtr();
        }
        case KindDouble: {
            double d = 0;
            const bool ok = textVersion == Version1 ? SWCharStringConv::FromString(t, d) : NeutralStringToReal(t, d);
            return ok ? CreateTypeHolder(d, version) : HolderPtr();
        }
        case KindWString: return CreateTypeHolder(text, version);
        default: break;
        }
    } catch (const std::bad_alloc&) {
        return {};
    }
    AssertInvalidKind(kind);
    return {};
}

HolderPtr TypeHolder::CreateTypeHolder(const char* valueFirst, const char* valueLast, const char* flagsFirst,
                                       const char* flagsLast, UrlVersion bagVersion, UrlVersion textVersion) {
    // The value becomes a view, and the flag text becomes a word. A malformed flag text therefore
    // reaches CreateFromEntry as word 0.
    return CreateFromEntry(std::string_view(valueFirst, std::size_t(valueLast - valueFirst)),
                           Base64ToFlags(flagsFirst, flagsLast), bagVersion, textVersion);
}

HolderPtr TypeHolder::CreateFromEntry(std::string_view value, std::uint32_t word, UrlVersion bagVersion,
                                      UrlVersion textVersion) {
    // The kind comes from the flag word. Integer kinds treat an empty value as zero, a wide string
    // is URL-decoded, and a bag keeps its text as it is. KindNone yields null without asserting.
    const std::int32_t kind = EntryKind(word);
    HolderPtr h;
    try {
        switch (kind) {
        case KindShort: h = ParsedInteger<std::int16_t>(value, bagVersion, true); break;
        case KindLong: h = ParsedInteger<std::int32_t>(value, bagVersion, true); break;
        case KindUShort: h = ParsedInteger<std::uint16_t>(value, bagVersion, true); break;
        case KindULong: h = ParsedInteger<std::uint32_t>(value, bagVersion, true); break;
        case KindBoolean: h = ParsedInteger<bool>(value, bagVersion, true); break;
        case KindLongLong: h = ParsedInteger<std::int64_t>(value, bagVersion, true); break;
        case KindFloat: {
            float f = 0;
            const bool ok = textVersion == Version1 ? SAnsiStringConv::FromString(value, f) : NeutralStringToReal(value, f);
            if (ok) h = CreateTypeHolder(f, bagVersion);
            break;
        }
        case KindDouble: {
            double d = 0;
            const bool ok = textVersion == Version1 ? SAnsiStringConv::FromString(value, d) : NeutralStringToReal(value, d);
            if (ok) h = CreateTypeHolder(d, bagVersion);
            break;
        }
        case KindWString: {
            // Version 3 and later get the current class. Every lower version, Version0 included,
            // gets V2.
            HolderPtr s = bagVersion >= Version3 ? New<SWCharStringHolder>() : New<SWCharStringHolderV2>();
            if (s) CNameValuePairs::URLStrDecode(value, static_cast<SWCharStringHolder&>(*s).valueRef());
            h = std::move(s);
            break;
        }
        case KindBag: {
            HolderPtr b = NewBag(bagVersion);
            if (b) static_cast<WireObjectHolder&>(*b).assignText(value);
            h = std::move(b);
            break;
        }
        case KindNone: return {};
        default: AssertInvalidKind(kind); return {};
        }
    } catch (const std::bad_alloc&) {
        return {};
    }
    // The decoded flags keep bits 16-31; bits 8-15 are not carried over.
    if (h) h->m_kindFlags = std::uint32_t(h->getKind()) | (word & 0xFFFF0000u);
    return h;
}

}  // namespace Roradirezozor301
