// CWireObject: construction, copy-on-write access, typed getters and
// setters, and the bag-level operations.
#define QUIX_MODULE "wireob"

#include "quixlibhelper/wireob.h"

#include <quixorb/corba.h>

#include <string>

#include "holdertext.h"
#include "tarnlib/diag.h"
#include "wireobdates.h"

namespace Roradirezozor301 {

using namespace TarnLib301;

namespace {

// Any version is mapped onto one of three values. Anything at or above Version3 becomes Version3,
// exactly Version2 stays Version2, and everything else, Version0 included, becomes Version1. Every
// CWireObject therefore holds one of those three.
UrlVersion NormalizedVersion(UrlVersion v) noexcept {
    return v >= TypeHolder::Version3 ? TypeHolder::Version3 : (v == TypeHolder::Version2 ? TypeHolder::Version2 : TypeHolder::Version1);
}

// "<id> is not a property of type <type>."
void AssertNotOfType(std::int32_t id, const char* type) {
    QUIX_ASSERT_FAIL(std::to_string(id) + " is not a property of type " + type + ".");
}

// The flag word of a holder a setter creates or updates: the holder's kind
// and bits 8-31 of `flags`. The bag bit follows the holder: a nested bag
// always has it, and any other value never (readers take it for a bag).
void ApplyFlags(TypeHolder& h, std::int32_t flags) {
    // setFlag writes the whole word from `flags`. The bag bit is then forced to match the holder's
    // family. So a caller's ePropBag in `flags` cannot mark a scalar as a bag, and leaving it out
    // cannot unmark a nested bag.
    h.setFlag(flags);
    if (h.getFamily() == TypeHolder::Family::Bag) h.setPropBit(ePropBag);
    else h.unsetPropBit(ePropBag);
}

// Builds an empty nested-bag holder. It uses the same ASCII-text constructor that SetPropURLString
// uses for bag text, but with no text. SetPropBag and UnsetPropBitBag use it when the property is
// absent.
CSmartRefCountPtr<TypeHolder> NewBagHolder(UrlVersion version) {
    return TypeHolder::CreateTypeHolder(SAsciiString(), version);
}

}  // namespace

// ---- construction -------------------------------------------------------------------

CWireObject::CWireObject(UrlVersion version) : m_version(NormalizedVersion(version)) { PropertyMap(); }

// These constructors delegate first. The version is therefore already normalized, and the map
// prepared, by the time Set reads the text.
CWireObject::CWireObject(std::string_view text, UrlVersion version) : CWireObject(version) { Set(text, true); }

CWireObject::CWireObject(const SWCharString& text, UrlVersion version) : CWireObject(version) { Set(text, true); }

CWireObject::CWireObject(const char16_t* text, UrlVersion version) : CWireObject(version) { Set(SWCharString(text), true); }

CWireObject::~CWireObject() = default;

// ePropAll turns off Set's bit filter, so the `false` has no effect here. This object's own
// m_version is kept. Holders are converted when the two versions differ. Self-assignment works
// because Set builds the new map aside before swapping it in.
CWireObject& CWireObject::operator=(const CWireObject& o) {
    Set(o, ePropAll, false);
    return *this;
}

// dynamic_cast gives null when `p` is null or is not a CWireObject.
CSmartRefCountPtr<CWireObject> CWireObject::SafeCast(CRefCount* p) {
    return CSmartRefCountPtr<CWireObject>::Share(dynamic_cast<CWireObject*>(p));
}

// Example: name "Title", msg "x" and kind 5 give "Property Name: Title Property Kind: 5 msg: x".
// If the lookup fails, the name part stays empty.
SWCharString CWireObject::BuildAssertMSG(std::int32_t id, const char* msg, std::int32_t kind) const {
    SWCharStringCI name;
    LookupProperty(id, name);
    SWCharString text(u"Property Name: ");
    text << name << u" Property Kind: " << kind << u" msg: " << msg;
    return text;
}

// ---- copy-on-write -----------------------------------------------------------------

int CWireObject::GetWriteProp(std::int32_t id, CSmartRefCountPtr<TypeHolder>& out) {
    // Only the kPropIdMask bits of `id` pick the slot, so ids that differ outside the mask reach
    // the same property. An absent id returns 0 and leaves `out` as it was.
    auto* slot = m_ProperitesBag.Find(id & kPropIdMask);
    if (!slot) return 0;
    out = *slot;
    // The map and `out` hold it: nobody else sees a change.
    if (out->getRefCount() == 2) return 1;
    // A higher count means another bag or reader shares the holder, for example after Set, Append
    // or GetPropWireProp. The clone replaces the slot, so those other owners keep the old value.
    CSmartRefCountPtr<TypeHolder> copy = TypeHolder::CreateTypeHolder(*out, TypeHolder::Version0);
    if (!copy) {
        QUIX_ASSERT_FAIL("Value != NULL");
        // Callers read 0 the same as an absent id. setProperty, for example, then creates a new
        // holder and stores it over the slot.
        out.reset();
        return 0;
    }
    *slot = copy;
    out = std::move(copy);
    return 1;
}

// ---- getters ----------------------------------------------------------------------------

namespace {

// A null holder returns 0 quietly. A family mismatch asserts and returns 0. The cast is only
// reached once the family matches ScalarHolder<T>. On failure, `value` and `*flags` are left
// untouched.
template <class T>
int GetScalar(const TypeHolder* h, std::int32_t id, TypeHolder::Family family, const char* typeName, T& value,
              std::int32_t* flags) {
    if (!h) return 0;
    if (h->getFamily() != family) {
        AssertNotOfType(id, typeName);
        return 0;
    }
    value = static_cast<const ScalarHolder<T>*>(h)->value();
    if (flags) *flags = h->getFlag();
    return 1;
}

}  // namespace

int CWireObject::GetPropLong(std::int32_t id, std::int32_t& value, std::int32_t* flags) const {
    return GetScalar(holderAt(id), id, TypeHolder::Family::Long, "CORBA_tk_long", value, flags);
}

int CWireObject::GetPropInt64(std::int32_t id, std::int64_t& value, std::int32_t* flags) const {
    return GetScalar(holderAt(id), id, TypeHolder::Family::LongLong, "CORBA_tk_longlong", value, flags);
}

int CWireObject::GetPropShort(std::int32_t id, std::int16_t& value, std::int32_t* flags) const {
    return GetScalar(holderAt(id), id, TypeHolder::Family::Short, "CORBA_tk_short", value, flags);
}

int CWireObject::GetPropDouble(std::int32_t id, double& value, std::int32_t* flags) const {
    return GetScalar(holderAt(id), id, TypeHolder::Family::Double, "CORBA_tk_double", value, flags);
}

// The bool holder is reported as 1 or 0.
int CWireObject::GetPropBoolean(std::int32_t id, int& value, std::int32_t* flags) const {
    bool b = false;
    if (!GetScalar(holderAt(id), id, TypeHolder::Family::Boolean, "CORBA_tk_boolean", b, flags)) return 0;
    value = b ? 1 : 0;
    return 1;
}

// Only the Double family is checked, not ePropDateTime, so any double is read as an automation
// date. The flags go into a local first, so that `*flags` is written only after the date converts.
int CWireObject::GetPropDateTime(std::int32_t id, SDateTime& value, std::int32_t* flags) const {
    double date = 0;
    std::int32_t f = 0;
    if (!GetScalar(holderAt(id), id, TypeHolder::Family::Double, "datatime", date, &f)) return 0;
    if (!sicDATEToSDateTime(date, value)) return 0;
    if (flags) *flags = f;
    return 1;
}

int CWireObject::GetPropAny(std::int32_t id, CORBA_Any& value, std::int32_t* flags) const {
    const TypeHolder* h = holderAt(id);
    // The holder converts itself to the Any using this bag's version.
    if (!h || !h->ToAny(value, m_version)) return 0;
    if (flags) *flags = h->getFlag();
    return 1;
}

int CWireObject::GetPropVARIANT(std::int32_t id, VARIANT& value, std::int32_t* flags, const STimeZone* zone) const {
    const TypeHolder* h = holderAt(id);
    if (!h) return 0;
    // A date-time is stored as a UTC automation date. Every other holder goes through its own
    // ToVariant.
    if (h->getFamily() == TypeHolder::Family::Double && h->isPropBitSet(ePropDateTime)) {
        // The UTC instant as wall-clock time in the caller's zone.
        SDateTime dt;
        double local = 0;
        if (!sicDATEToSDateTime(static_cast<const DoubleHolder*>(h)->value(), dt) ||
            !sicSDateTimeToDATE(dt, local, zone ? *zone : STimeZone::TZ_UTC))
            return 0;
        // VariantClear releases whatever `value` held before the date overwrites it.
        VariantClear(&value);
        value.vt = VT_DATE;
        value.date = local;
    } else if (!h->ToVariant(value)) {
        return 0;
    }
    if (flags) *flags = h->getFlag();
    return 1;
}

int CWireObject::GetPropString(std::int32_t id, SWCharString& value, std::int32_t* flags) const {
    // The map is read directly. An absent id returns 0 quietly, while a present slot holding a
    // null holder asserts.
    const auto* slot = m_ProperitesBag.Find(id & kPropIdMask);
    if (!slot) return 0;
    const TypeHolder* h = slot->get();
    if (!h) {
        QUIX_ASSERT_FAIL("namevalue != NULL");
        return 0;
    }
    if (h->getFamily() == TypeHolder::Family::Double && h->isPropBitSet(ePropDateTime)) {
        // A date-time is printed in UTC with this fixed pattern instead of through ToString. An
        // unconvertible number returns 0.
        if (!detail::FormatDateTime(static_cast<const DoubleHolder*>(h)->value(), u"yyyy-MM-dd HH:mm:ss", value)) return 0;
    } else if (!h->ToString(value)) {
        return 0;
    }
    if (flags) *flags = h->getFlag();
    return 1;
}

int CWireObject::GetPropURLString(std::int32_t id, SAsciiString& value, std::int32_t* flags) const {
    const TypeHolder* h = holderAt(id);
    if (!h || h->getFamily() != TypeHolder::Family::Bag) return 0;
    // Only nested bags have a URL form. The result of ToString is ignored, so any bag returns 1.
    static_cast<const WireObjectHolder*>(h)->ToString(value);
    if (flags) *flags = h->getFlag();
    return 1;
}

int CWireObject::GetPropWireProp(std::int32_t id, CSmartRefCountPtr<const TypeHolder>& holder) const {
    const auto* slot = m_ProperitesBag.Find(id & kPropIdMask);
    if (!slot) return 0;
    // The shared holder itself is handed out, not a copy. While the caller holds it, the reference
    // count goes above two, so a later setter on this id clones it and the caller's view does not
    // change. A slot holding null still returns 1.
    holder = *slot;
    return 1;
}

bool CWireObject::isStringProp(std::int32_t id) const {
    const TypeHolder* h = holderAt(id);
    return h && h->getFamily() == TypeHolder::Family::WString;
}

bool CWireObject::isLongProp(std::int32_t id) const {
    const TypeHolder* h = holderAt(id);
    return h && h->getFamily() == TypeHolder::Family::Long;
}

bool CWireObject::isBoolProp(std::int32_t id) const {
    const TypeHolder* h = holderAt(id);
    return h && h->getFamily() == TypeHolder::Family::Boolean;
}

bool CWireObject::isDateTimeProp(std::int32_t id) const {
    const TypeHolder* h = holderAt(id);
    // Both the Double family and ePropDateTime are needed. SetPropDateTime sets both.
    return h && h->getFamily() == TypeHolder::Family::Double && h->isPropBitSet(ePropDateTime);
}

bool CWireObject::isBagProp(std::int32_t id) const {
    const TypeHolder* h = holderAt(id);
    return h && h->getFamily() == TypeHolder::Family::Bag;
}

// ---- setters ---------------------------------------------------------------------------------

template <class Create, class Update>
int CWireObject::setProperty(std::int32_t id, std::int32_t flags, const char* readOnly, Create&& create, Update&& update) {
    // An absent id: the holder is created, flagged and stored. A present id: a read-only check,
    // then update, then the flags. Every successful set rewrites bits 8-31 from `flags`, so
    // passing 0 clears the earlier bits of a writable property.
    CSmartRefCountPtr<TypeHolder> h;
    if (!GetWriteProp(id, h)) {
        CSmartRefCountPtr<TypeHolder> created = create();
        if (!created) return 0;
        ApplyFlags(*created, flags);
        store(id, std::move(created));
        return 1;
    }
    // Checked before `update`, so a read-only holder's value never changes. By this point
    // GetWriteProp may already have replaced a shared holder with an unshared clone.
    if (h->isPropBitSet(ePropReadOnly)) {
        QUIX_ASSERT_FAIL(BuildAssertMSG(id, readOnly, h->getKind()).toUtf8());
        return 0;
    }
    // A refused update also leaves the old flags in place.
    if (!update(*h)) return 0;
    ApplyFlags(*h, flags);
    return 1;
}

// Always returns false, so lambdas can write "return refuse(...)" or "ok || refuse(...)".
bool CWireObject::refuse(std::int32_t id, const char* msg, std::int32_t kind) const {
    QUIX_ASSERT_FAIL(BuildAssertMSG(id, msg, kind).toUtf8());
    return false;
}

template <class Holder, class Value>
int CWireObject::setScalar(std::int32_t id, Value value, std::int32_t flags, TypeHolder::Family family,
                           const char* wrongType, const char* readOnly) {
    // New scalars are always created at Version3, whatever this bag's version is. An existing
    // holder is only overwritten when its family matches; otherwise the call asserts and returns
    // 0.
    return setProperty(
        id, flags, readOnly, [&] { return TypeHolder::CreateTypeHolder(value, TypeHolder::Version3); },
        [&](TypeHolder& h) {
            if (h.getFamily() != family) return refuse(id, wrongType, h.getKind());
            static_cast<Holder&>(h).setValue(value);
            return true;
        });
}

int CWireObject::SetPropLong(std::int32_t id, std::int32_t value, std::int32_t flags) {
    return setScalar<ScalarHolder<std::int32_t>>(id, value, flags, TypeHolder::Family::Long,
                                                  "SetPropLong() - wrong prop type! LongHolder expected!",
                                                  "SetPropLong() - can't update readonly property!");
}

int CWireObject::SetPropInt64(std::int32_t id, std::int64_t value, std::int32_t flags) {
    return setScalar<ScalarHolder<std::int64_t>>(id, value, flags, TypeHolder::Family::LongLong,
                                                  "SetPropInt64() - wrong prop type! LongLongHolder expected!",
                                                  "SetPropInt64() - can't update readonly property!");
}

int CWireObject::SetPropShort(std::int32_t id, std::int16_t value, std::int32_t flags) {
    return setScalar<ScalarHolder<std::int16_t>>(id, value, flags, TypeHolder::Family::Short,
                                                  "SetPropShort() - wrong prop type! ShortHolder expected!",
                                                  "SetPropShort() - can't update readonly property!");
}

int CWireObject::SetPropDouble(std::int32_t id, double value, std::int32_t flags) {
    return setScalar<ScalarHolder<double>>(id, value, flags, TypeHolder::Family::Double,
                                           "SetPropDouble() - wrong prop type! DoubleHolder expected!",
                                           "SetPropDouble() - can't update readonly property!");
}

int CWireObject::SetPropBoolean(std::int32_t id, bool value, std::int32_t flags) {
    return setScalar<ScalarHolder<bool>>(id, value, flags, TypeHolder::Family::Boolean,
                                         "SetPropBoolean() - wrong prop type! BoolHolder expected!",
                                         "SetPropBoolean() - can't update readonly property!");
}

int CWireObject::SetPropDateTime(std::int32_t id, const SDateTime& value, std::int32_t flags) {
    double date = 0;
    // The value is stored as a UTC automation date. ePropDateTime is added to the caller's flags
    // so that ApplyFlags sets it on both create and update. An existing plain double therefore
    // becomes a date-time.
    if (!sicSDateTimeToDATE(value, date, STimeZone::TZ_UTC)) return 0;
    const int r = setScalar<ScalarHolder<double>>(id, date, std::int32_t(std::uint32_t(flags) | PropBit(ePropDateTime)),
                                                  TypeHolder::Family::Double,
                                                  "SetPropDateTime() - wrong prop type! DoubleHolder expected!",
                                                  "SetPropDateTime() - can't update readonly property!");
    QUIX_ASSERT(!r || isDateTimeProp(id), "namevalue->isPropBitSet ( ePropDateTime )");
    return r;
}

int CWireObject::SetPropAny(std::int32_t id, const CORBA_Any& value, std::int32_t flags) {
    return setProperty(
        id, flags, "SetPropAny() - can't update readonly property!",
        [&] {
            CSmartRefCountPtr<TypeHolder> created = TypeHolder::CreateTypeHolder(value);
            // The failure is reported with KindAny, and the null holder makes setProperty return
            // 0.
            if (!created) refuse(id, "SetPropAny() - creation() can't convert from CORBA_Any!", TypeHolder::KindAny);
            return created;
        },
        [&](TypeHolder& h) {
            return h.FromAny(value) || refuse(id, "SetPropAny() - can't convert from CORBA_Any!", h.getKind());
        });
}

int CWireObject::SetPropVARIANT(std::int32_t id, const VARIANT& value, std::int32_t flags, const STimeZone* zone) {
    // VT_BYREF is stripped, so a by-reference date takes the date path too.
    const VARTYPE type = VARTYPE(value.vt & ~VT_BYREF);
    if (type == VT_DATE) {
        // Wall-clock time in the caller's zone, stored as a UTC date-time.
        if ((value.vt & VT_BYREF) && !value.pdate) return 0;
        const double local = (value.vt & VT_BYREF) ? *value.pdate : value.date;
        SDateTime dt;
        // The wall-clock value is read in the caller's zone, or in UTC if none is given.
        // SetPropDateTime then stores it as UTC with `flags` unchanged.
        if (!sicDATEToSDateTime(local, dt, zone ? *zone : STimeZone::TZ_UTC)) return 0;
        return SetPropDateTime(id, dt, flags);
    }
    // The bag bit matters only when the property is created. An existing holder always goes
    // through FromVariant, and ApplyFlags later sets the bag bit from the resulting family, not
    // from this flag.
    const bool asBag = (std::uint32_t(flags) & PropBit(ePropBag)) != 0;
    return setProperty(
        id, flags, "SetPropVARIANT() - can't update readonly property!",
        [&] {
            CSmartRefCountPtr<TypeHolder> created;
            // A bag is made only from a plain VT_BSTR. A by-reference BSTR is refused here.
            if (asBag && value.vt != VT_BSTR)
                refuse(id, "SetPropVARIANT() - creation can't convert non-BSTR to propBag!", TypeHolder::KindBag);
            else if (asBag)
                created = TypeHolder::CreateTypeHolder(detail::NarrowBagText(BstrToString(value.bstrVal)), m_version);
            else if (!(created = TypeHolder::CreateTypeHolder(value)))
                refuse(id, "SetPropVARIANT() - creation can't convert from VARIANT!", value.vt);
            return created;
        },
        [&](TypeHolder& h) {
            return h.FromVariant(value) || refuse(id, "SetPropVARIANT() - can't convert from VARIANT!", h.getKind());
        });
}

int CWireObject::SetPropString(std::int32_t id, const char16_t* value, std::int32_t flags) {
    // This overload never makes a bag. A bag bit in `flags` is cleared by ApplyFlags because the
    // holder is a wide string.
    return setScalar<SWCharStringHolder>(id, SWCharString(value), flags, TypeHolder::Family::WString,
                                         "SetPropString() - wrong prop type! SWCharStringHolder expected!",
                                         "SetPropString() - can't update readonly property!");
}

int CWireObject::SetPropString(std::int32_t id, const SWCharString& value, std::int32_t flags) {
    const bool asBag = (std::uint32_t(flags) & PropBit(ePropBag)) != 0;
    return setProperty(
        id, flags, "SetPropString(SWCharString&) - can't update readonly property!",
        [&] {
            return asBag ? TypeHolder::CreateTypeHolder(value, TypeHolder::KindBag, m_version, m_version)
                         : TypeHolder::CreateTypeHolder(value, TypeHolder::Version3);
        },
        [&](TypeHolder& h) {
            // The update is accepted in two cases: a bag holder with the bag bit replaces its
            // nested text, and a wide-string holder without it replaces the string. Every other
            // combination, and every other family, is refused.
            if (h.getFamily() == TypeHolder::Family::Bag) {
                if (!asBag) return refuse(id, "SetPropString(SWCharString&) - can't overwrite non propertybag!", h.getKind());
                static_cast<WireObjectHolder&>(h).setValue(detail::NarrowBagText(value));
                return true;
            }
            if (asBag || h.getFamily() != TypeHolder::Family::WString)
                return refuse(id, "SetPropString(SWCharString&) - wrong prop type! SWCharStringHolder expected!", h.getKind());
            static_cast<SWCharStringHolder&>(h).setValue(value);
            return true;
        });
}

int CWireObject::SetPropURLString(std::int32_t id, const SAsciiString& text, std::int32_t flags) {
    return setProperty(
        id, flags, "SetPropURLString() - can't update readonly property!",
        [&] { return TypeHolder::CreateTypeHolder(text, m_version); },
        [&](TypeHolder& h) {
            // Only an existing nested bag is updated. When the id is absent, the text becomes a
            // new bag instead.
            if (h.getFamily() != TypeHolder::Family::Bag)
                return refuse(id, "SetPropURLString() - wrong prop type! ProgBag expected!", h.getKind());
            static_cast<WireObjectHolder&>(h).setValue(text);
            return true;
        });
}

int CWireObject::SetPropWireProp(std::int32_t id, const TypeHolder& src) {
    CSmartRefCountPtr<TypeHolder> h;
    if (!GetWriteProp(id, h)) {
        CSmartRefCountPtr<TypeHolder> created = TypeHolder::CreateTypeHolder(src, m_version);
        if (!created) return 0;
        store(id, std::move(created));
        return 1;
    }
    if (h->isPropBitSet(ePropReadOnly)) {
        QUIX_ASSERT_FAIL(BuildAssertMSG(id, "SetPropWireProp() - can't update readonly property!", h->getKind()).toUtf8());
        return 0;
    }
    // The slot already holds `src` itself, for example when `src` came from this bag unshared, so
    // there is nothing to copy.
    if (h.get() == &src) return 1;
    // operator= reports a holder of another kind and changes nothing then.
    *h = src;
    // Comparing the families after the assignment turns a refused kind change into 0.
    return h->getFamily() == src.getFamily() ? 1 : 0;
}

// ---- nested bags ------------------------------------------------------------------------------

CSmartRefCountPtr<CWireObject> CWireObject::GetPropBag(std::int32_t id) const {
    // Failures throw instead of returning 0. The property name is looked up only to fill the
    // exception.
    const TypeHolder* h = holderAt(id);
    SWCharStringCI name;
    if (!h) {
        LookupProperty(id, name);
        throw PropNotFound(id, name);
    }
    if (h->getFamily() != TypeHolder::Family::Bag) {
        LookupProperty(id, name);
        throw WrongPropType(id, name, h->getKind(), TypeHolder::KindBag);
    }
    // Decoding on first use changes the holder's form, not its value.
    CSmartRefCountPtr<CWireObject> bag = const_cast<WireObjectHolder*>(static_cast<const WireObjectHolder*>(h))->value();
    if (!bag) {
        // A malformed nested text (the decode reported it) or no memory.
        QUIX_ASSERT_FAIL("null pointer dereference");
        LookupProperty(id, name);
        throw PropError(id, name);
    }
    return bag;
}

CSmartRefCountPtr<CWireObject> CWireObject::SetPropBag(std::int32_t id, std::int32_t flags) {
    CSmartRefCountPtr<TypeHolder> h;
    SWCharStringCI name;
    // An absent id becomes an empty bag with `flags`. An existing bag keeps its flags, because
    // `flags` is used only on creation.
    if (!GetWriteProp(id, h)) {
        h = NewBagHolder(m_version);
        if (!h) {
            LookupProperty(id, name);
            throw PropError(id, name);
        }
        ApplyFlags(*h, flags);
        store(id, h);
    } else if (h->isPropBitSet(ePropReadOnly)) {
        QUIX_ASSERT_FAIL(BuildAssertMSG(id, "SetPropBag() - can't update readonly property!", h->getKind()).toUtf8());
        LookupProperty(id, name);
        throw ReadOnlyProperty(id, name);
    } else if (h->getFamily() != TypeHolder::Family::Bag) {
        QUIX_ASSERT_FAIL(BuildAssertMSG(id, "SetPropBag() - wrong prop type! ProgBag expected!", h->getKind()).toUtf8());
        LookupProperty(id, name);
        throw WrongPropType(id, name, h->getKind(), TypeHolder::KindBag);
    }
    // Each failure asserts where shown and throws. A success returns the nested bag that the
    // property now holds.
    CSmartRefCountPtr<CWireObject> bag = static_cast<WireObjectHolder&>(*h).value();
    if (!bag) {
        QUIX_ASSERT_FAIL("null pointer dereference");
        LookupProperty(id, name);
        throw PropError(id, name);
    }
    return bag;
}

int CWireObject::UpdateExistingPropertyBag(std::int32_t id, const CSmartRefCountPtr<CWireObject>& bag) {
    CSmartRefCountPtr<TypeHolder> h;
    // A missing id asserts. A non-bag holder returns 0 with no assert.
    if (!GetWriteProp(id, h)) {
        QUIX_ASSERT_FAIL("UpdateExistingPropertyBag() - property not found!");
        return 0;
    }
    if (h->getFamily() != TypeHolder::Family::Bag) return 0;
    // The caller's bag is stored as the nested value.
    static_cast<WireObjectHolder&>(*h).setValueShared(bag);
    // Clearing the delete bit keeps UpdateProp from removing this property when the bag is later
    // merged elsewhere.
    h->unsetPropBit(ePropDelete);
    return 1;
}

// An absent id becomes an empty bag with no flags applied. A `bit` of 0 only makes sure a writable
// bag exists; any other bit is cleared and the bag bit set. Passing ePropBag itself therefore
// leaves it set.
bool UnsetPropBitBag(CWireObject& bag, std::int32_t id, short bit) {
    CSmartRefCountPtr<TypeHolder> h;
    if (!bag.GetWriteProp(id, h)) {
        h = NewBagHolder(bag.m_version);
        if (!h) return false;
        bag.store(id, h);
    }
    if (h->isPropBitSet(ePropReadOnly)) return false;
    if (h->getFamily() != TypeHolder::Family::Bag) return false;
    if (bit != 0) {
        h->unsetPropBit(bit);
        h->setPropBit(ePropBag);
    }
    return true;
}

// Returns 1 only when the masked id was present.
int CWireObject::RemovePropW(std::int32_t id) { return m_ProperitesBag.RemoveKey(id & kPropIdMask) ? 1 : 0; }

void CWireObject::RemoveAll() { m_ProperitesBag.RemoveAll(); }

// ---- bag-level operations -------------------------------------------------------------------

void CWireObject::Set(const CWireObject& src, EnumPropOptions opt, bool value) {
    // Set replaces the whole map: properties left out of `copy` are gone afterwards. Holders are
    // shared when the versions match and converted otherwise. A failed conversion drops that
    // property without notice.
    const bool convert = src.m_version != m_version;
    WireObjectMap copy;
    copy.reserve(src.m_ProperitesBag.size());
    for (const auto& [id, h] : src.m_ProperitesBag) {
        if (!h) {
            QUIX_ASSERT_FAIL("value != NULL");
            continue;
        }
        if (opt != ePropAll) {
            // Any other option is taken as a bit number. Only 8-31 are tested, and any other value
            // counts as "bit not set". With value true, properties that have the bit are left out;
            // with false, those that lack it are.
            const bool bit = opt >= 8 && opt <= 31 && h->isPropBitSet(short(opt));
            if (bit == value) continue;
        }
        if (convert) {
            if (auto c = TypeHolder::CreateTypeHolder(*h, m_version)) copy.SetAt(id, std::move(c));
        } else {
            // Sharing is enough because GetWriteProp clones a holder before either bag writes to
            // it.
            copy.SetAt(id, h);
        }
    }
    // Built aside first, so that a bag can be set from itself.
    std::swap(m_ProperitesBag, copy);
}

int CWireObject::Append(const CWireObject& src) {
    const bool convert = src.m_version != m_version;
    for (const auto& [id, h] : src.m_ProperitesBag) {
        if (!h) continue;
        // An empty wide string never overwrites a property already present here, but it is still
        // added for a new id. Every other value overwrites the same id. The result is always 1.
        if (h->getFamily() == TypeHolder::Family::WString &&
            static_cast<const SWCharStringHolder&>(*h).value().empty() && m_ProperitesBag.contains(id))
            continue;
        if (convert) {
            if (auto c = TypeHolder::CreateTypeHolder(*h, m_version)) store(id, std::move(c));
        } else {
            store(id, h);
        }
    }
    return 1;
}

int CWireObject::GetUpdateWireProp(std::int32_t id, const CWireObject& src, CSmartRefCountPtr<TypeHolder>& out) const {
    const auto* slot = src.m_ProperitesBag.Find(id & kPropIdMask);
    if (!slot || !*slot) return 0;
    // When the versions match, the holder is shared. Otherwise it is converted to this bag's
    // version, and a failed conversion asserts.
    if (src.m_version == m_version) {
        out = *slot;
        return 1;
    }
    out = TypeHolder::CreateTypeHolder(**slot, m_version);
    if (!out) {
        QUIX_ASSERT_FAIL("pUpdateBag != NULL");
        return 0;
    }
    return 1;
}

// A null source, or an id missing there, returns 0. Unlike UpdateProp, the delete bit is copied
// like any other bit.
int CWireObject::CopyProp(std::int32_t id, const CSmartRefCountPtr<const CWireObject>& src) {
    CSmartRefCountPtr<TypeHolder> h;
    if (!src || !GetUpdateWireProp(id, *src, h)) return 0;
    store(id, std::move(h));
    return 1;
}

int CWireObject::UpdateProp(std::int32_t id, const CWireObject& src) {
    CSmartRefCountPtr<TypeHolder> h;
    if (!GetUpdateWireProp(id, src, h)) {
        QUIX_ASSERT_FAIL("UpdateProp() - property not found in the source bag!");
        return 0;
    }
    // A source holder marked ePropDelete removes the property here instead of being copied.
    if (h->isPropBitSet(ePropDelete)) RemovePropW(id);
    else store(id, std::move(h));
    return 1;
}

void CWireObject::GetPropertyIds(CPropList& list) const {
    list.m_ids.clear();
    list.m_ids.reserve(m_ProperitesBag.size());
    // The ids are the map keys, that is, the masked ids, in the map's iteration order.
    for (const auto& e : m_ProperitesBag) list.m_ids.push_back(e.first);
}

std::uint32_t CWireObject::GetTotalSize() const {
    // The map: a small header and one id and pointer per reserved entry.
    std::uint32_t total = 16 + std::uint32_t(m_ProperitesBag.capacity() * sizeof(WireObjectMap::value_type));
    for (const auto& e : m_ProperitesBag)
        if (e.second) total += e.second->getSize();
    return total;
}

}  // namespace Roradirezozor301
