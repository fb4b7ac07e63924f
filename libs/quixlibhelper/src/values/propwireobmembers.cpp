// CPropWireObject: copying and renaming properties, and the member list.
#define QUIX_MODULE "propwireob"

#include "propwireobtree.h"
#include "quixlibhelper/propwireob.h"
#include "tarnlib/diag.h"
#include "tarnlib/strconv.h"

namespace Roradirezozor301 {

using namespace TarnLib301;
using namespace propbag;

// ---- copying and renaming ---------------------------------------------------------------------------

bool CPropWireObject::CopyProperty(std::int32_t id, const Ptr& src, const VARIANT* value) {
    // Caller needs no locks; a null source returns false.
    if (!src) return false;
    id &= kPropIdMask;
    // Taken from src under src's own locks, then filed here under this bag's:
    // the two bags' locks are never held together.
    CSmartRefCountPtr<TypeHolder> copy;
    {
        TreeLock lock(*src);
        const auto* slot = src->m_ProperitesBag.Find(id);
        if (!slot || !*slot || IsRemoved(**slot)) return false;
        // A handed-out child is copied deeply so no nested bag is shared between the two trees;
        // with equal versions the holder itself is shared and copied on the first write, otherwise
        // it is converted to this bag's version.
        if (Ptr child = src->cachedChild(id)) copy = CopyOfHandedOut(**slot, *child, getVersion());
        else if (src->getVersion() == getVersion()) copy = *slot;  // shared until written
        else copy = TypeHolder::CreateTypeHolder(**slot, getVersion());
    }
    if (!copy) return false;
    // An override value keeps the copied property's flags, but it must convert to the same family
    // the property already has.
    if (value) {
        if (copy->getFamily() == TypeHolder::Family::Bag || copy->isPropBitSet(ePropReadOnly)) return false;
        // A date variant, by value or by reference, also sets the date-time flag before
        // conversion.
        const bool isDate = (value->vt & ~VT_BYREF) == VT_DATE;
        const auto flags = static_cast<std::uint32_t>(copy->getFlag()) | (isDate ? PropBit(ePropDateTime) : 0u);
        // The value is converted through a scratch bag at the same id, and the result is converted
        // to this bag's version.
        auto scratch = variantBag(id, *value, static_cast<std::int32_t>(flags));
        if (!scratch) return false;
        CSmartRefCountPtr<const TypeHolder> converted;
        scratch->GetPropWireProp(id, converted);
        if (converted->getFamily() != copy->getFamily()) return false;
        copy = TypeHolder::CreateTypeHolder(*converted, getVersion());
        if (!copy) return false;
    }
    CS_Lock lock(m_cs);
    const auto* here = m_ProperitesBag.Find(id);
    // A read-only live property here refuses the copy; a removal mark does not block it.
    if (here && *here && !IsRemoved(**here) && (*here)->isPropBitSet(ePropReadOnly)) return false;
    detachChild(id);
    m_ProperitesBag.SetAt(id, std::move(copy));
    // The new entry is marked dirty and any removal mark is cleared.
    changeFlags(id, kDirty, kDelete);
    MarkParentDirty(id);
    return true;
}

bool CPropWireObject::RenameProperty(const SWCharStringCI& from, const SWCharStringCI& to) {
    // Both names map to ids before the lock is taken.
    const std::int32_t idFrom = LookupProperty(from) & kPropIdMask;
    const std::int32_t idTo = LookupProperty(to) & kPropIdMask;
    CS_Lock lock(m_cs);
    const auto* source = m_ProperitesBag.Find(idFrom);
    if (!source || !*source || IsRemoved(**source)) return false;
    // Renaming to the same id succeeds only if the property exists.
    if (idFrom == idTo) return true;
    const auto* target = m_ProperitesBag.Find(idTo);
    // A live property under the new name blocks the rename; a removal mark there is overwritten.
    if (target && *target && !IsRemoved(**target)) return false;
    // The holder is shared by both ids until the source entry is removed below; the handed-out
    // wrapper follows it to the new id.
    CSmartRefCountPtr<TypeHolder> moved = *source;
    detachChild(idTo);
    m_ProperitesBag.SetAt(idTo, std::move(moved));
    moveChild(idFrom, idTo);
    changeFlags(idTo, kDirty, kDelete);
    // detachChild finds nothing here, since moveChild has already moved the wrapper; at top level
    // this leaves a removal mark for the old name.
    removeLocked(idFrom);
    MarkParentDirty(idTo);
    return true;
}

// ---- members ------------------------------------------------------------------------------------------

std::int32_t CPropWireObject::memberId(std::int32_t n) const {
    CS_Lock lock(m_cs);
    SWCharString name(m_memberPrefix);
    name << n;
    return LookupProperty(name) & kPropIdMask;
}

// Caller holds m_cs; only a Long-family count entry is accepted, otherwise false and count is left
// unchanged.
bool CPropWireObject::memberCount(std::int32_t& count) const {
    const auto* slot = m_ProperitesBag.Find(m_memberCountId);
    if (!slot || !*slot || (*slot)->getFamily() != TypeHolder::Family::Long) return false;
    count = static_cast<const LongHolder&>(**slot).value();
    return true;
}

SWCharString CPropWireObject::GetMemberProp(std::int32_t n) const {
    CS_Lock lock(m_cs);
    SWCharString name(m_memberPrefix);
    name << n;
    return name;
}

bool CPropWireObject::GetMemberCount(std::int32_t& count) const {
    CS_Lock lock(m_cs);
    return memberCount(count);
}

bool CPropWireObject::SetMemberCount(std::int32_t count) {
    CS_Lock lock(m_cs);
    return SetProperty(m_memberCountId, count);
}

// The getters read the element after the bag's lock is let go (memberId
// takes it for the name only): a nested bag's text needs its subtree locked
// from the bottom up.

bool CPropWireObject::GetMember(std::int32_t n, SWCharString& value, std::int32_t& flags) const {
    return n >= 1 && GetProperty(memberId(n), value, flags);
}

bool CPropWireObject::GetMember(std::int32_t n, std::int32_t& value, std::int32_t& flags) const {
    // The integer getter reads the slot directly under the lock, since a Long holder has no
    // subtree to lock.
    if (n < 1) return false;
    CS_Lock lock(m_cs);
    const auto* slot = m_ProperitesBag.Find(memberId(n));
    if (!slot || !*slot || (*slot)->getFamily() != TypeHolder::Family::Long) return false;
    value = static_cast<const LongHolder&>(**slot).value();
    flags = (*slot)->getFlag();
    return true;
}

bool CPropWireObject::GetMember(std::int32_t n, VARIANT& value, std::int32_t& flags) const {
    return n >= 1 && GetProperty(memberId(n), value, flags);
}

// SetMember's rule: 1 <= n <= count changes member n, n = count + 1 appends.
template <class Value>
bool CPropWireObject::setMember(std::int32_t n, const Value& value) {
    CS_Lock lock(m_cs);
    std::int32_t count = 0;
    // With count 3, n from 1 to 3 changes a member, n 4 appends and sets the count to 4, and n 5
    // or 0 returns false.
    if (!memberCount(count) || n < 1 || n > count + 1) return false;
    if (!SetProperty(memberId(n), value)) return false;
    return n <= count || SetProperty(m_memberCountId, n);
}

template <class Value>
bool CPropWireObject::addMember(const Value& value) {
    CS_Lock lock(m_cs);
    std::int32_t count = 0;
    // With count 2 the value is added under member number 3 and the count becomes 3; if the add
    // fails the count is left unchanged.
    return memberCount(count) && AddProperty(memberId(count + 1), value, 0) && SetProperty(m_memberCountId, count + 1);
}

bool CPropWireObject::SetMember(std::int32_t n, const SWCharString& value) { return setMember(n, value); }
bool CPropWireObject::SetMember(std::int32_t n, std::int32_t value) { return setMember(n, value); }
bool CPropWireObject::SetMember(std::int32_t n, const VARIANT& value) { return setMember(n, value); }
bool CPropWireObject::AddMember(const SWCharString& value) { return addMember(value); }
bool CPropWireObject::AddMember(std::int32_t value) { return addMember(value); }
bool CPropWireObject::AddMember(const VARIANT& value) { return addMember(value); }

bool CPropWireObject::AddMemberBag(Ptr* bag) {
    CS_Lock lock(m_cs);
    std::int32_t count = 0;
    if (!memberCount(count)) return false;
    // The new bag entry is added and counted first, then decoded into a wrapper, so a failure
    // there leaves the member counted.
    const std::int32_t id = memberId(count + 1);
    if (!AddProperty(id, SWCharString(), static_cast<std::int32_t>(PropBit(ePropBag)))) return false;
    if (!SetProperty(m_memberCountId, count + 1)) return false;
    Ptr created;
    // The wrapper is returned through bag when it is given, and otherwise only created.
    return GetPropertyBag(id, bag ? *bag : created) == ePropWireObSuccess;
}

PropWireObError CPropWireObject::GetMemberBag(std::int32_t n, Ptr& bag) {
    if (n < 1) return ePropWireObNotFound;
    CS_Lock lock(m_cs);
    return GetPropertyBag(memberId(n), bag);
}

bool CPropWireObject::RemoveMember(std::int32_t n) {
    CS_Lock lock(m_cs);
    std::int32_t count = 0;
    if (!memberCount(count) || n < 1 || n > count) return false;
    // The wrapper of the removed member is cut before the later members move into its place.
    detachChild(memberId(n));
    // Every later member moves down one place (with its handed-out bag).
    for (std::int32_t k = n; k < count; ++k) {
        const std::int32_t here = memberId(k);
        const std::int32_t next = memberId(k + 1);
        const auto* slot = m_ProperitesBag.Find(next);
        // A gap in the sequence is carried down as a removal.
        if (!slot || !*slot) {
            removeLocked(here);
            continue;
        }
        CSmartRefCountPtr<TypeHolder> moved = *slot;
        m_ProperitesBag.SetAt(here, std::move(moved));
        moveChild(next, here);
        changeFlags(here, kDirty, kDelete);
    }
    // At top level this leaves a removal mark for the last number; in a nested bag the entry is
    // dropped.
    removeLocked(memberId(count));
    return SetProperty(m_memberCountId, count - 1);
}

bool CPropWireObject::SetMemberManagedProperties(std::int32_t countId, const SWCharStringCI& prefix) {
    CS_Lock lock(m_cs);
    // The new count id and prefix are stored before the count is checked, so they stay set even
    // when false is returned.
    m_memberCountId = countId & kPropIdMask;
    m_memberPrefix = prefix;
    auto* slot = m_ProperitesBag.Find(m_memberCountId);
    // A missing count entry is created as the number 0.
    if (!slot || !*slot) return SetProperty(m_memberCountId, std::int32_t(0));
    switch ((*slot)->getFamily()) {
    case TypeHolder::Family::Long: return true;
    case TypeHolder::Family::WString: {
        // A count stored as text becomes a number with the same flags.
        std::int32_t count = 0;
        // Text that does not parse as an integer returns false and the entry stays text.
        if (!StringConvToInteger(std::u16string_view(static_cast<const SWCharStringHolder&>(**slot).value()), count))
            return false;
        CSmartRefCountPtr<TypeHolder> number = TypeHolder::CreateTypeHolder(count, TypeHolder::Version3);
        if (!number) return false;
        number->setFlag((*slot)->getFlag());
        *slot = std::move(number);
        return true;
    }
    default: return false;
    }
}

}  // namespace Roradirezozor301
