// Lists stored in bags.
#define QUIX_MODULE "wireob"

#include "quixlibhelper/wireobarray.h"

#include "tarnlib/diag.h"

namespace Roradirezozor301 {

using namespace TarnLib301;

// Element n lives in the property named by its decimal text. For example, 3 looks up the id for
// "3".
std::int32_t CWireObject_Array_const::ElementId(std::int32_t n) {
    SWCharString name;
    name << n;
    return CWireObject::LookupProperty(name);
}

CWireObject_Array_const::CWireObject_Array_const(const CWireObject& bag) : m_constBag(bag) {
    std::int32_t count = 0;
    // A missing count, or one that is not a long, makes an empty array. A negative count throws.
    if (!bag.GetPropLong(kCountId, count)) count = 0;
    if (count < 0) throw Error_NotAnArray();
    m_count = count;
}

bool CWireObject_Array_const::GetAt(std::int32_t n, SWCharString& value) const {
    if (n < 1) {
        QUIX_ASSERT_FAIL("index > 0");
        return false;
    }
    // Indexes start at 1. There is no check against m_count, so an index past the end reads
    // whatever the bag holds under that name.
    return m_constBag.GetPropString(ElementId(n), value) != 0;
}

bool CWireObject_Array_const::GetAt(std::int32_t n, std::int32_t& value) const {
    if (n < 1) {
        QUIX_ASSERT_FAIL("index > 0");
        return false;
    }
    return m_constBag.GetPropLong(ElementId(n), value) != 0;
}

template <class Setter>
bool CWireObject_Array::setAt(std::int32_t n, Setter set) {
    if (n < 1) {
        QUIX_ASSERT_FAIL("index > 0");
        return false;
    }
    // The element is written first, then the count. n at or below the count: done. n equal to
    // count+1: the count grows to n. Example: count 3 and n 4 give count 4; n 6 returns false and
    // the count stays 3.
    if (!set(ElementId(n))) return false;
    if (n <= m_count) return true;
    if (n - 1 == m_count) {
        if (!m_bag.SetPropLong(kCountId, n)) return false;
        m_count = n;
        return true;
    }
    return false;
}

bool CWireObject_Array::SetAt(std::int32_t n, const SWCharString& value) {
    return setAt(n, [&](std::int32_t id) { return m_bag.SetPropString(id, value) != 0; });
}

bool CWireObject_Array::SetAt(std::int32_t n, std::int32_t value) {
    return setAt(n, [&](std::int32_t id) { return m_bag.SetPropLong(id, value) != 0; });
}

bool CWireObject_Array::Append(const SWCharString& value) { return SetAt(m_count + 1, value); }

bool CWireObject_Array::Append(std::int32_t value) { return SetAt(m_count + 1, value); }

template <class Matches>
bool CWireObject_Array::removeIf(Matches matches) {
    // The list is compacted in place. Example: count 4 with elements 2 and 3 matching: element 4
    // moves to 2, entries 3 and 4 are removed, and the count becomes 2.
    std::int32_t kept = 0;
    for (std::int32_t i = 1; i <= m_count; ++i) {
        const std::int32_t id = ElementId(i);
        CSmartRefCountPtr<const TypeHolder> h;
        // An element the bag lacks is never matched, so it is kept.
        if (m_bag.GetPropWireProp(id, h) && matches(*h)) continue;
        ++kept;
        if (kept == i) continue;
        // Move the element down to the next free position.
        const std::int32_t to = ElementId(kept);
        // (holders are shared and copied on write, so moving one is safe)
        if (h) m_bag.store(to, CSmartRefCountPtr<TypeHolder>::Share(const_cast<TypeHolder*>(h.get())));
        else m_bag.RemovePropW(to);
    }
    for (std::int32_t i = kept + 1; i <= m_count; ++i) m_bag.RemovePropW(ElementId(i));
    // The count is written last, after the elements are already compacted.
    if (!m_bag.SetPropLong(kCountId, kept)) {
        QUIX_ASSERT_FAIL("CWireObject_Array::Remove - count not written");
        return false;
    }
    m_count = kept;
    return true;
}

bool CWireObject_Array::Remove(const SWCharString& value) {
    SWCharString text;
    // Any holder whose text form equals `value`, ignoring case, is removed.
    return removeIf([&](const TypeHolder& h) { return h.ToString(text) && text.compareNoCase(value) == 0; });
}

bool CWireObject_Array::Remove(std::int32_t value) {
    return removeIf([&](const TypeHolder& h) {
        // Only long holders are compared.
        return h.getFamily() == TypeHolder::Family::Long && static_cast<const LongHolder&>(h).value() == value;
    });
}

}  // namespace Roradirezozor301
