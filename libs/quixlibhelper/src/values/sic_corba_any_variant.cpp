// VARIANT and CORBA_Any conversion.
#define QUIX_MODULE "sic_corba_any_variant"

#include "quixlibhelper/sic_corba_any_variant.h"

#include <quixorb/corba.h>
#include <quixorb/squixstring.h>

#include <vector>

#include "tarnlib/diag.h"

namespace Roradirezozor301 {

using namespace TarnLib301;

namespace {

constexpr const char* kUnsupportedToAny = "sicVARIANTToCORBA_Any: Unsupported conversion types";
constexpr const char* kNoByRefsOrArrays = "no byrefs or arrays are supported";
constexpr const char* kUnsupportedToVariant = "sicCORBA_AnyToVARIANT: Unsupported type in conversion";

// Asserts with the given text and returns false, so callers can return its result directly.
bool RefuseToAny(const char* text) {
    QUIX_ASSERT_FAIL(text);
    return false;
}

bool RefuseToVariant() {
    QUIX_ASSERT_FAIL(kUnsupportedToVariant);
    return false;
}

// The type an alias (IDL typedef) names, through any number of aliases.
CORBA::TypeCode_ptr Unaliased(CORBA::TypeCode_ptr tc) {
    // The duplicate lets the loop release each alias level as it steps down. _retn hands the last
    // type code to the caller, who owns it.
    CORBA::TypeCode_var t = CORBA::TypeCode::_duplicate(tc);
    while (t->kind() == CORBA::tk_alias) t = t->content_type();
    return t._retn();
}

// Strings that cannot be read from the array are reported as unsupported arrays.
bool StringArrayToAny(const SAFEARRAY* psa, CORBA_Any& a) {
    std::vector<SWCharString> items;
    if (!SafeArrayToStrings(psa, items)) return RefuseToAny(kNoByRefsOrArrays);
    // The constructor sets the maximum size and length() sets the count, so every index below the
    // count can be assigned.
    OBWStrSeq seq(static_cast<CORBA::ULong>(items.size()));
    seq.length(static_cast<CORBA::ULong>(items.size()));
    for (std::size_t i = 0; i < items.size(); ++i) seq[static_cast<CORBA::ULong>(i)] = SQUIXString::ToCORBA(items[i]);
    a <<= seq;
    return true;
}

// Replaces what v holds by a value of type vt written by `store`.
template <class Store>
bool Replace(VARIANT& v, VARTYPE vt, Store store) {
    // Callers allocate anything they need before calling, so a failed allocation leaves v as it
    // was.
    VariantClear(&v);
    v.vt = vt;
    store(v);
    return true;
}

}  // namespace

bool sicVARIANTToCORBA_Any(const VARIANT& v, CORBA_Any& a) {
    const bool byRef = (v.vt & VT_BYREF) != 0;
    const VARTYPE type = VARTYPE(v.vt & ~VT_BYREF);
    // The only array type taken is an array of BSTRs, held directly or by reference.
    if (type & VT_ARRAY) {
        if (type != (VT_ARRAY | VT_BSTR)) return RefuseToAny(kNoByRefsOrArrays);
        if (byRef && !v.pparray) return RefuseToAny(kNoByRefsOrArrays);
        return StringArrayToAny(byRef ? *v.pparray : v.parray, a);
    }
    // A null reference is refused before any by-reference member is read.
    if (byRef && !v.byref) return RefuseToAny(kNoByRefsOrArrays);
    switch (type) {
    case VT_I2: a <<= CORBA::Short(byRef ? *v.piVal : v.iVal); return true;
    case VT_I4: a <<= CORBA::Long(byRef ? *v.plVal : v.lVal); return true;
    case VT_R4: a <<= CORBA::Float(byRef ? *v.pfltVal : v.fltVal); return true;
    case VT_R8: a <<= CORBA::Double(byRef ? *v.pdblVal : v.dblVal); return true;
    // Any nonzero VARIANT_BOOL becomes true here.
    case VT_BOOL: a <<= CORBA::Any::from_boolean((byRef ? *v.pboolVal : v.boolVal) != 0); return true;
    case VT_UI1: a <<= CORBA::Any::from_octet(byRef ? *v.pbVal : v.bVal); return true;
    case VT_BSTR: a <<= SQUIXString(BstrToString(byRef ? *v.pbstrVal : v.bstrVal)).c_str(); return true;
    // A by-reference type that is not supported gets the text for by-references rather than the
    // general one.
    default: return RefuseToAny(byRef ? kNoByRefsOrArrays : kUnsupportedToAny);
    }
}

bool sicCORBA_AnyToVARIANT(const CORBA_Any& a, VARIANT& v) {
    CORBA::TypeCode_var given = a.type();
    // Aliases are removed, so a typedef of a supported type converts like the type it names.
    CORBA::TypeCode_var type = Unaliased(given);
    switch (type->kind()) {
    case CORBA::tk_null:
    // Null and void both become VT_EMPTY.
    case CORBA::tk_void: return Replace(v, VT_EMPTY, [](VARIANT&) {});
    case CORBA::tk_short: {
        CORBA::Short x = 0;
        if (!(a >>= x)) return RefuseToVariant();
        return Replace(v, VT_I2, [x](VARIANT& r) { r.iVal = x; });
    }
    case CORBA::tk_long: {
        CORBA::Long x = 0;
        if (!(a >>= x)) return RefuseToVariant();
        return Replace(v, VT_I4, [x](VARIANT& r) { r.lVal = x; });
    }
    case CORBA::tk_float: {
        CORBA::Float x = 0;
        if (!(a >>= x)) return RefuseToVariant();
        return Replace(v, VT_R4, [x](VARIANT& r) { r.fltVal = x; });
    }
    case CORBA::tk_double: {
        CORBA::Double x = 0;
        if (!(a >>= x)) return RefuseToVariant();
        return Replace(v, VT_R8, [x](VARIANT& r) { r.dblVal = x; });
    }
    case CORBA::tk_boolean: {
        CORBA::Boolean x = false;
        if (!(a >>= CORBA::Any::to_boolean(x))) return RefuseToVariant();
        return Replace(v, VT_BOOL, [x](VARIANT& r) { r.boolVal = x ? VARIANT_TRUE : VARIANT_FALSE; });
    }
    case CORBA::tk_octet: {
        CORBA::Octet x = 0;
        if (!(a >>= CORBA::Any::to_octet(x))) return RefuseToVariant();
        return Replace(v, VT_UI1, [x](VARIANT& r) { r.bVal = x; });
    }
    case CORBA::tk_wstring: {
        const CORBA::WChar* text = nullptr;
        // Extraction into a const pointer leaves the string owned by the Any, so only the BSTR
        // built from it is owned here.
        if (!(a >>= text)) return RefuseToVariant();
        const SWCharString wide = SQUIXString::ToSWCharString(text);
        BSTR s = SysAllocString(wide);
        if (!s) return false;  // out of memory: v stays as it was
        return Replace(v, VT_BSTR, [s](VARIANT& r) { r.bstrVal = s; });
    }
    case CORBA::tk_sequence: {
        CORBA::TypeCode_var element = type->content_type();
        CORBA::TypeCode_var plain = Unaliased(element);
        // The element type is also unaliased. Only sequences of wide strings convert.
        if (plain->kind() != CORBA::tk_wstring) return RefuseToVariant();
        // Extraction accepts any type code equivalent to OBWStrSeq's.
        const OBWStrSeq* seq = nullptr;
        // The sequence extracted through a pointer stays owned by the Any and is only read here.
        if (!(a >>= seq) || !seq) return RefuseToVariant();
        std::vector<SWCharString> items;
        items.reserve(seq->length());
        for (CORBA::ULong i = 0; i < seq->length(); ++i) items.push_back(SQUIXString::ToSWCharString((*seq)[i]));
        SAFEARRAY* psa = SafeArrayFromStrings(items);
        if (!psa) return false;  // out of memory
        // The BSTR array is built before Replace, so a failed allocation leaves v unchanged.
        return Replace(v, VARTYPE(VT_ARRAY | VT_BSTR), [psa](VARIANT& r) { r.parray = psa; });
    }
    default: return RefuseToVariant();
    }
}

}  // namespace Roradirezozor301
