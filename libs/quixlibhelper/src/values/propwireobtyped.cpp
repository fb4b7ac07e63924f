// CPropWireObject: the typed AddProperty / GetProperty / SetProperty families.
#define QUIX_MODULE "propwireob"

#include <cmath>

#include "propwireobtree.h"
#include "quixlibhelper/propwireob.h"
#include "tarnlib/diag.h"

namespace Roradirezozor301 {

using namespace TarnLib301;
using namespace propbag;

namespace {

// What the typed families need to know of a value type: which holders are
// of its type, when a stored value equals a new one, and the bag's setter.

template <class T, TypeHolder::Family F>
struct ScalarKind {
    using Value = T;
    // A holder is of this kind when its family is F. The typed paths check this before calling
    // Equal, because Equal casts the holder without checking.
    static bool Matches(const TypeHolder& h) noexcept { return h.getFamily() == F; }
    static bool Equal(const TypeHolder& h, T v) noexcept { return static_cast<const ScalarHolder<T>&>(h).value() == v; }
};

// Store hands the value to the matching CWireObject setter. addTyped and setTyped treat a zero
// result as a failed store.
struct LongKind : ScalarKind<std::int32_t, TypeHolder::Family::Long> {
    static int Store(CWireObject& b, std::int32_t id, Value v, std::int32_t f) { return b.SetPropLong(id, v, f); }
};
struct ShortKind : ScalarKind<std::int16_t, TypeHolder::Family::Short> {
    static int Store(CWireObject& b, std::int32_t id, Value v, std::int32_t f) { return b.SetPropShort(id, v, f); }
};
struct BoolKind : ScalarKind<bool, TypeHolder::Family::Boolean> {
    static int Store(CWireObject& b, std::int32_t id, Value v, std::int32_t f) { return b.SetPropBoolean(id, v, f); }
};
struct DoubleKind : ScalarKind<double, TypeHolder::Family::Double> {
    // NaN equals NaN here: storing it again is no change.
    static bool Equal(const TypeHolder& h, double v) noexcept {
        const double stored = static_cast<const DoubleHolder&>(h).value();
        // The == test also counts 0.0 and -0.0 as equal, so changing only the sign of a zero is no
        // change either.
        return stored == v || (std::isnan(stored) && std::isnan(v));
    }
    static int Store(CWireObject& b, std::int32_t id, Value v, std::int32_t f) { return b.SetPropDouble(id, v, f); }
};
// Date-times are held in Double holders, so any double matches. Equal also needs the ePropDateTime
// bit, so a plain double of the same number is not equal and gets rewritten. A failed conversion
// of the new value never counts as equal.
struct DateTimeKind {
    using Value = SDateTime;
    static bool Matches(const TypeHolder& h) noexcept { return h.getFamily() == TypeHolder::Family::Double; }
    static bool Equal(const TypeHolder& h, const SDateTime& v) noexcept {
        double date = 0;
        return h.isPropBitSet(ePropDateTime) && sicSDateTimeToDATE(v, date) &&
               static_cast<const DoubleHolder&>(h).value() == date;
    }
    static int Store(CWireObject& b, std::int32_t id, const Value& v, std::int32_t f) { return b.SetPropDateTime(id, v, f); }
};
struct StringKind {
    using Value = SWCharString;
    static bool Matches(const TypeHolder& h) noexcept { return h.getFamily() == TypeHolder::Family::WString; }
    static bool Equal(const TypeHolder& h, const SWCharString& v) noexcept {
        return static_cast<const SWCharStringHolder&>(h).value() == v;
    }
    static int Store(CWireObject& b, std::int32_t id, const Value& v, std::int32_t f) { return b.SetPropString(id, v, f); }
};

// Passes the unsigned flag word to setters that take std::int32_t, keeping its bits.
std::int32_t Word(std::uint32_t flags) noexcept { return static_cast<std::int32_t>(flags); }

}  // namespace

// ---- common paths ------------------------------------------------------------------------------------

template <class Kind>
bool CPropWireObject::addTyped(std::int32_t id, const typename Kind::Value& value, std::int32_t flags) {
    // setTyped calls this function while it already holds m_cs, so on that path the lock is taken
    // twice.
    CS_Lock lock(m_cs);
    // Bits outside kPropIdMask are dropped, so ids that differ only there name the same entry.
    id &= kPropIdMask;
    // A removal mark gives way to the new property, whatever its type; it
    // is put back when the new value cannot be stored.
    CSmartRefCountPtr<TypeHolder> mark;
    if (auto* slot = m_ProperitesBag.Find(id)) {
        // A live property makes the add fail. An empty slot or a removal mark lets it go on.
        if (*slot && !IsRemoved(**slot)) return false;
        // The mark is taken out of the map, so a failed store can put it back exactly as it was.
        mark = std::move(*slot);
        m_ProperitesBag.RemoveKey(id);
    }
    // The caller's flags always gain kDirty. For example, flags 0 are stored as kDirty alone.
    if (!Kind::Store(*this, id, value, Word(static_cast<std::uint32_t>(flags) | kDirty))) {
        if (mark) m_ProperitesBag.SetAt(id, std::move(mark));
        return false;
    }
    // Only an id that held a removal mark has an old entry to detach. A fresh id has nothing to
    // detach.
    if (mark) detachChild(id);
    // The parent is marked only after the store succeeded. Every failure returns before this line.
    MarkParentDirty(id);
    return true;
}

// An absent id is added with flags 0. A holder of another family can be replaced only when it is a
// removal mark. An equal value only clears kDelete. Anything else is stored over the old value
// with its flags kept.
template <class Kind>
bool CPropWireObject::setTyped(std::int32_t id, const typename Kind::Value& value) {
    CS_Lock lock(m_cs);
    id &= kPropIdMask;
    const auto* slot = m_ProperitesBag.Find(id);
    if (!slot || !*slot) return addTyped<Kind>(id, value, 0);
    const TypeHolder& h = **slot;
    if (!Kind::Matches(h)) return IsRemoved(h) && addTyped<Kind>(id, value, 0);
    // The same value: a removed property is revived, nothing is marked.
    if (Kind::Equal(h, value)) return changeFlags(id, 0, kDelete);
    // This check comes after the equality test. So writing the current value to a read-only
    // property returns the result of changeFlags rather than false.
    if (h.isPropBitSet(ePropReadOnly)) return false;
    // The old flags are kept except kDelete, and kDirty is added. For example, a removed property
    // keeps its other bits, loses kDelete and becomes dirty.
    const std::uint32_t flags = (static_cast<std::uint32_t>(h.getFlag()) & ~kDelete) | kDirty;
    if (!Kind::Store(*this, id, value, Word(flags))) return false;
    MarkParentDirty(id);
    return true;
}

// Reads under this bag's lock alone, unless the entry is a nested bag with a cached child. In that
// case this bag's lock is released first, and the read runs under a TreeLock of the whole subtree.
template <class Read>
bool CPropWireObject::readProperty(std::int32_t id, Read&& read) const {
    {
        CS_Lock lock(m_cs);
        const auto* slot = m_ProperitesBag.Find(id & kPropIdMask);
        // An absent id, an empty slot or a non-bag family goes to the plain read. So `read`
        // reports the lookup failure itself.
        if (!slot || !*slot || (*slot)->getFamily() != TypeHolder::Family::Bag || !cachedChild(id)) return read();
    }
    // The text of a handed-out nested bag is read with its subtree locked,
    // which is taken from the bottom up (never under this bag's own lock).
    TreeLock lock(*this);
    return read();
}

// ---- the families ---------------------------------------------------------------------------------

bool CPropWireObject::AddProperty(std::int32_t id, std::int32_t value, std::int32_t flags) { return addTyped<LongKind>(id, value, flags); }
bool CPropWireObject::AddProperty(std::int32_t id, std::int16_t value, std::int32_t flags) { return addTyped<ShortKind>(id, value, flags); }
bool CPropWireObject::AddProperty(std::int32_t id, bool value, std::int32_t flags) { return addTyped<BoolKind>(id, value, flags); }
bool CPropWireObject::AddProperty(std::int32_t id, double value, std::int32_t flags) { return addTyped<DoubleKind>(id, value, flags); }
bool CPropWireObject::AddProperty(std::int32_t id, const SDateTime& value, std::int32_t flags) { return addTyped<DateTimeKind>(id, value, flags); }
bool CPropWireObject::AddProperty(std::int32_t id, const SWCharString& value, std::int32_t flags) { return addTyped<StringKind>(id, value, flags); }

// An absent id is added, so SetProperty does not fail merely because the property is missing.
bool CPropWireObject::SetProperty(std::int32_t id, std::int32_t value) { return setTyped<LongKind>(id, value); }
bool CPropWireObject::SetProperty(std::int32_t id, std::int16_t value) { return setTyped<ShortKind>(id, value); }
bool CPropWireObject::SetProperty(std::int32_t id, bool value) { return setTyped<BoolKind>(id, value); }
bool CPropWireObject::SetProperty(std::int32_t id, double value) { return setTyped<DoubleKind>(id, value); }
bool CPropWireObject::SetProperty(std::int32_t id, const SDateTime& value) { return setTyped<DateTimeKind>(id, value); }
bool CPropWireObject::SetProperty(std::int32_t id, const SWCharString& value) { return setTyped<StringKind>(id, value); }

bool CPropWireObject::GetProperty(std::int32_t id, std::int32_t& value, std::int32_t& flags) const {
    CS_Lock lock(m_cs);
    // The getter reports success with a nonzero result and writes the stored flags through the
    // pointer.
    return GetPropLong(id, value, &flags) != 0;
}

bool CPropWireObject::GetProperty(std::int32_t id, std::int16_t& value, std::int32_t& flags) const {
    CS_Lock lock(m_cs);
    return GetPropShort(id, value, &flags) != 0;
}

bool CPropWireObject::GetProperty(std::int32_t id, bool& value, std::int32_t& flags) const {
    CS_Lock lock(m_cs);
    // The boolean getter fills an int. Any nonzero value reads as true.
    int b = 0;
    if (!GetPropBoolean(id, b, &flags)) return false;
    value = b != 0;
    return true;
}

bool CPropWireObject::GetProperty(std::int32_t id, double& value, std::int32_t& flags) const {
    CS_Lock lock(m_cs);
    return GetPropDouble(id, value, &flags) != 0;
}

bool CPropWireObject::GetProperty(std::int32_t id, SDateTime& value, std::int32_t& flags) const {
    CS_Lock lock(m_cs);
    return GetPropDateTime(id, value, &flags) != 0;
}

bool CPropWireObject::GetProperty(std::int32_t id, SWCharString& value, std::int32_t& flags) const {
    // Strings go through readProperty because a nested bag can also be read as text.
    return readProperty(id, [&] { return GetPropString(id, value, &flags) != 0; });
}

bool CPropWireObject::GetProperty(std::int32_t id, VARIANT& value, std::int32_t& flags) const {
    // The VARIANT is produced in this bag's time zone, the same zone variantBag converts in.
    return readProperty(id, [&] { return GetPropVARIANT(id, value, &flags, &m_timeZone) != 0; });
}

// A removal mark still has a holder, so its flags, kDelete included, are returned and the call
// succeeds.
bool CPropWireObject::GetPropertyFlags(std::int32_t id, std::int32_t& flags) const {
    CS_Lock lock(m_cs);
    const auto* slot = m_ProperitesBag.Find(id & kPropIdMask);
    if (!slot || !*slot) return false;
    flags = (*slot)->getFlag();
    return true;
}

// ---- VARIANT ------------------------------------------------------------------------------------------
// Converted the way SetPropVARIANT converts (in this bag's zone) into a
// scratch bag, then compared and filed here.

CSmartRefCountPtr<CWireObject> CPropWireObject::variantBag(std::int32_t id, const VARIANT& value,
                                                           std::int32_t flags) const {
    // The scratch bag has this bag's version, so the value converts to the holder it would get
    // here.
    auto scratch = MakeSmartRefCount<CWireObject>(getVersion());
    // A value SetPropVARIANT cannot convert yields an empty pointer, and this bag is not touched.
    if (!scratch->SetPropVARIANT(id, value, flags, &m_timeZone)) return {};
    return scratch;
}

// The conversion happens in the scratch bag before anything here changes. So, unlike addTyped, a
// failure needs no removal mark put back.
bool CPropWireObject::AddProperty(std::int32_t id, const VARIANT& value, std::int32_t flags) {
    CS_Lock lock(m_cs);
    id &= kPropIdMask;
    const auto* slot = m_ProperitesBag.Find(id);
    if (slot && *slot && !IsRemoved(**slot)) return false;
    auto scratch = variantBag(id, value, Word(static_cast<std::uint32_t>(flags) | kDirty));
    if (!scratch) return false;
    // detachChild runs for every add that gets this far, whether or not a removal mark was there.
    detachChild(id);
    // The converted holder is copied from the scratch bag into this bag under the same id.
    CopyProp(id, scratch);
    MarkParentDirty(id);
    // A hook that runs after each stored VARIANT change. Its definition below does nothing.
    SetSpecialProperties(id, value);
    return true;
}

// An absent id is added. A nested bag or a converted value of another family can be replaced only
// when it is a removal mark. An equal value only clears kDelete. A read-only property refuses any
// other change.
bool CPropWireObject::SetProperty(std::int32_t id, const VARIANT& value) {
    CS_Lock lock(m_cs);
    id &= kPropIdMask;
    const auto* slot = m_ProperitesBag.Find(id);
    if (!slot || !*slot) return AddProperty(id, value, 0);
    const TypeHolder& h = **slot;
    // A nested bag's text is not set through a VARIANT.
    if (h.getFamily() == TypeHolder::Family::Bag) return IsRemoved(h) && AddProperty(id, value, 0);
    // A VT_DATE held directly or by reference adds ePropDateTime to the flags, so the converted
    // holder carries the date bit that the comparison below checks.
    const bool isDate = (value.vt & ~VT_BYREF) == VT_DATE;
    const std::uint32_t flags = (static_cast<std::uint32_t>(h.getFlag()) & ~kDelete) | kDirty |
                                (isDate ? PropBit(ePropDateTime) : 0u);
    auto scratch = variantBag(id, value, Word(flags));
    if (!scratch) return false;
    CSmartRefCountPtr<const TypeHolder> converted;
    // Reads back the holder that the conversion produced in the scratch bag.
    scratch->GetPropWireProp(id, converted);
    if (converted->getFamily() != h.getFamily()) return IsRemoved(h) && AddProperty(id, value, 0);
    // A value counts as unchanged only when both the value and the date bit match. The same double
    // with a different date bit is rewritten.
    if (converted->compare(&h) == 0 && converted->isPropBitSet(ePropDateTime) == h.isPropBitSet(ePropDateTime))
        return changeFlags(id, 0, kDelete);
    if (h.isPropBitSet(ePropReadOnly)) return false;
    CopyProp(id, scratch);
    MarkParentDirty(id);
    SetSpecialProperties(id, value);
    return true;
}

// Both VARIANT paths call this after a change has been stored and the parent marked.
void CPropWireObject::SetSpecialProperties(std::int32_t, const VARIANT&) {}

}  // namespace Roradirezozor301
