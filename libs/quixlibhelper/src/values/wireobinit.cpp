// The property identifier map: creation, reference counting and lookups.
#define QUIX_MODULE "wireob"

#include <mutex>
#include <string>

#include "propertynamemap.h"
#include "propertytable.h"
#include "tarnlib/diag.h"

namespace Roradirezozor301 {

using namespace TarnLib301;

namespace {

// Serialises InitializeStaticPropertyMap and TerminateStaticPropertyMap.
std::mutex g_mapLifeLock;

// Grouped ids keep the group in the bits from 24 up and the number in the 24 bits below. For
// example, group 2 with number 7 gives (2 << 24) | 7 = 33554439, and nameOf splits it back with >>
// kGroupShift and & kLowMask.
constexpr std::int32_t kGroupShift = 24;
constexpr std::int32_t kLowMask = 0xFFFFFF;
// nameOf masks every incoming id with this before choosing its range, so the top three bits of an
// id never affect which name it gets.
constexpr std::int32_t kIdMask = 0x1FFFFFFF;

// Trace level of the map's life-cycle messages: quiet unless asked for
// (KLD_TRACE=wireob=2).
constexpr int kTraceLevel = 2;

bool IsDigit(char16_t c) noexcept { return c >= u'0' && c <= u'9'; }

// Decimal digits only, value at most `max`.
bool ParseDecimal(std::u16string_view digits, std::int32_t max, std::int32_t& value) noexcept {
    // An empty run fails, so a name that is only a prefix, or "##" between hashes, is never a
    // number. v is 64-bit and checked after each digit, so it cannot overflow: with max 0xFFFFFF,
    // "16777215" passes and "16777216" fails on its last digit. Leading zeros are accepted, so
    // "007" reads as 7.
    if (digits.empty()) return false;
    std::int64_t v = 0;
    for (char16_t c : digits) {
        if (!IsDigit(c)) return false;
        v = v * 10 + (c - u'0');
        if (v > max) return false;
    }
    value = static_cast<std::int32_t>(v);
    return true;
}

void AppendDecimal(SWCharString& s, std::int32_t n) { s << n; }

}  // namespace

// PropertyMap reads this without a lock, which is why it is atomic; it is created and deleted only
// under g_mapLifeLock. The count is a plain int and is touched only under that lock.
std::atomic<CWireObject::PropertyNameMap*> CWireObject::s_pPropNameMap{nullptr};
std::int32_t CWireObject::s_PropNameMapRefCount = 0;

// ---- PropertyNameMap ----------------------------------------------------------

void CWireObject::PropertyNameMap::fill() {
    // Two threads filling at once would register every prefix twice. The lock together with the
    // isFilled check makes any later call do nothing.
    std::lock_guard fillGuard(m_fillLock);
    if (isFilled()) return;

    for (std::size_t i = 0; i < detail::kNumberedPrefixCount; ++i)
        registerPrefix(detail::kNumberedPrefixes[i].prefix, detail::kNumberedPrefixes[i].group);

    // This is set after the prefixes, so the first run-time id idOf hands out is kRunTimeBase + 1,
    // which nameOf finds at index 0 of m_runTimeById.
    m_nextId.store(kRunTimeBase, std::memory_order_release);
}

void CWireObject::PropertyNameMap::registerPrefix(std::u16string_view prefix, std::int32_t group) {
    // The group indexes m_prefixByGroup and fills the four bits above kGroupShift. Ids below 1 <<
    // 24 are the fixed range, so only groups 1 to 15 are taken; a bad group only asserts and
    // registers nothing.
    if (group < 1 || group > 15) {
        QUIX_ASSERT_FAIL("group > 0 && group < 16");
        return;
    }
    std::unique_lock lock(m_tables);
    // The text is owned here through a unique_ptr, so its address survives growth of the vector.
    // Registering a group a second time replaces the slot's pointer while the old text stays alive
    // for any reader that already loaded it.
    m_prefixTexts.push_back(std::make_unique<SWCharString>(prefix));
    m_prefixByGroup[std::size_t(group)].store(m_prefixTexts.back().get(), std::memory_order_release);
}

const CWireObject::PropertyNameMap::FixedByName& CWireObject::PropertyNameMap::fixedByName() {
    // The full name table is built once, on the first lookup the quick index cannot settle.
    // emplace keeps the first id for a name listed twice.
    std::call_once(m_fixedByNameOnce, [this] {
        m_fixedByName.reserve(detail::kFixedPropertyNameCount);
        for (std::size_t i = 0; i < detail::kFixedPropertyNameCount; ++i) {
            const auto& row = detail::kFixedPropertyNames[i];
            m_fixedByName.emplace(row.name, row.id);
        }
    });
    return m_fixedByName;
}

bool CWireObject::PropertyNameMap::numberedId(std::u16string_view name, std::int32_t& id) const {
    // The name splits at its first digit, and everything after it must be digits. "Item12" gives
    // prefix "Item" and number 12, while "A1B2" fails because "1B2" is not all digits.
    std::size_t firstDigit = 0;
    while (firstDigit < name.size() && !IsDigit(name[firstDigit])) ++firstDigit;
    std::int32_t number = 0;
    // The number must fit the 24 bits below the group: a larger one would
    // spill into the group nibble and name another property.
    if (!ParseDecimal(name.substr(firstDigit), kLowMask, number)) return false;
    const std::u16string_view prefix = name.substr(0, firstDigit);
    for (std::int32_t g = 1; g < 16; ++g) {
        const SWCharString* p = m_prefixByGroup[std::size_t(g)].load(std::memory_order_acquire);
        // Prefixes match without regard to case. The first group from 1 up whose prefix matches
        // gives the id; a prefix no group has falls through to the other lookups in idOf.
        if (p && p->size() == prefix.size() && CompareNoCase(*p, prefix) == 0) {
            id = (g << kGroupShift) | number;
            return true;
        }
    }
    return false;
}

std::int32_t CWireObject::PropertyNameMap::idOf(std::u16string_view name) {
    std::int32_t id = 0;
    // Testing the last character first skips the digit scan for most names.
    if (!name.empty() && IsDigit(name.back()) && numberedId(name, id)) return id;

    // "#n#": the escape form of a fixed id without a name.
    if (name.size() >= 3 && name.front() == u'#' && name.back() == u'#' &&
        ParseDecimal(name.substr(1, name.size() - 2), kLowMask, id))
        return id;

    // The quick index may answer Unsure, and only then is the full fixed-name table built and
    // searched.
    switch (m_fixedIndex.find(name, id)) {
    case detail::FixedNameIndex::Result::Found: return id;
    case detail::FixedNameIndex::Result::Absent: break;
    case detail::FixedNameIndex::Result::Unsure:
        if (auto it = fixedByName().find(name); it != m_fixedByName.end()) return it->second;
        break;
    }
    {
        // Known run-time names are found under the shared lock; only a new name takes the
        // exclusive one.
        std::shared_lock lock(m_tables);
        if (auto it = m_runTimeByName.find(name); it != m_runTimeByName.end()) return it->second;
    }
    std::unique_lock lock(m_tables);
    // The name is searched for again because another thread may have added it between the two
    // locks. Without this check, one name could get two ids.
    if (auto it = m_runTimeByName.find(name); it != m_runTimeByName.end()) return it->second;
    const std::int32_t last = m_nextId.load(std::memory_order_relaxed);
    // When no run-time id is left, 0 is returned and nothing is stored.
    if (last >= kLastRunTimeId) {
        QUIX_ASSERT_FAIL("Property id space exhausted: no run-time id left.");
        return 0;
    }
    id = last + 1;
    SWCharStringCI key{SWCharString(name)};
    // The id-to-name vector is indexed by id - kRunTimeBase - 1, so it must grow in id order. The
    // exclusive lock keeps the push and the m_nextId update together.
    m_runTimeById.push_back(key);
    m_runTimeByName.emplace(std::move(key), id);
    m_nextId.store(id, std::memory_order_release);
    return id;
}

bool CWireObject::PropertyNameMap::nameOf(std::int32_t id, SWCharStringCI& name) const {
    id &= kIdMask;
    // Fixed ids lie below 1 << 24. A fixed id without a table name is written as "#id#", for
    // example 5 as "#5#", which idOf reads back to 5.
    if (id < (1 << kGroupShift)) {
        if (std::size_t(id) < detail::kFixedNameByIdCount && !detail::kFixedNameById[id].empty()) {
            name.assign(detail::kFixedNameById[id]);
        } else {
            name.clear();
            name << u'#';
            AppendDecimal(name, id);
            name << u'#';
        }
        return true;
    }
    // A grouped id gives the group's prefix followed by the low 24 bits as a decimal number. An
    // unregistered group gives false.
    if (id < kRunTimeBase) {
        const SWCharString* prefix = m_prefixByGroup[std::size_t(id >> kGroupShift)].load(std::memory_order_acquire);
        if (!prefix) return false;
        name.assign(*prefix);
        AppendDecimal(name, id & kLowMask);
        return true;
    }
    std::shared_lock lock(m_tables);
    // The index is computed in 64 bits so the subtraction cannot overflow; ids not yet handed out
    // give false.
    const std::int64_t index = std::int64_t(id) - kRunTimeBase - 1;
    if (index < 0 || index >= std::int64_t(m_runTimeById.size())) return false;
    name.assign(m_runTimeById[std::size_t(index)]);
    return true;
}

// ---- CWireObject statics ---------------------------------------------------------

void CWireObject::InitializeStaticPropertyMap() {
    std::lock_guard life(g_mapLifeLock);
    PropertyNameMap* map = s_pPropNameMap.load(std::memory_order_acquire);
    // Only the first call creates the map. Every call that has a map adds one reference, and a
    // failed allocation returns without adding one.
    if (!map) {
        STrace(kTraceLevel, QUIX_MODULE, "Creating the shared CWireObject::PropertyNameMap");
        QUIX_ASSERT(s_PropNameMapRefCount == 0, "Reference count should be zero here!");
        map = new (std::nothrow) PropertyNameMap;
        if (!map) {
            QUIX_ASSERT_FAIL("Error: pointer should not be null");
            return;
        }
        STrace(kTraceLevel, QUIX_MODULE, "Setting static property map");
        s_pPropNameMap.store(map, std::memory_order_release);
    }
    ++s_PropNameMapRefCount;
    if (ShouldTrace(kTraceLevel, QUIX_MODULE))
        STrace(kTraceLevel, QUIX_MODULE,
               "CWireObject::InitializeStaticPropertyMap() - reference count: " + std::to_string(s_PropNameMapRefCount));
    // A failed fill leaves the map unfilled, so the next PropertyMap call runs
    // InitializeStaticPropertyMap again.
    if (!map->isFilled()) {
        try {
            map->fill();
        } catch (const std::bad_alloc&) {
            QUIX_ASSERT_FAIL("Could not allocate property name map.");
        }
    }
}

void CWireObject::TerminateStaticPropertyMap() {
    std::lock_guard life(g_mapLifeLock);
    if (ShouldTrace(kTraceLevel, QUIX_MODULE))
        STrace(kTraceLevel, QUIX_MODULE,
               "CWireObject::TerminateStaticPropertyMap() - reference count: " + std::to_string(s_PropNameMapRefCount));
    PropertyNameMap* map = s_pPropNameMap.load(std::memory_order_acquire);
    // Without a map the count is left as it is. When the count reaches zero (clamped there), the
    // pointer is cleared and the map deleted, so a later PropertyMap creates a new one.
    if (!map) return;
    if (--s_PropNameMapRefCount <= 0) {
        s_PropNameMapRefCount = 0;
        STrace(kTraceLevel, QUIX_MODULE, "Releasing static property map");
        s_pPropNameMap.store(nullptr, std::memory_order_release);
        delete map;
    }
}

std::int32_t CWireObject::PropertyMapReferenceCount() {
    std::lock_guard life(g_mapLifeLock);
    return s_PropNameMapRefCount;
}

// Creates and fills the map on demand, and each such call adds a reference through
// InitializeStaticPropertyMap. Null means the map could not be made.
CWireObject::PropertyNameMap* CWireObject::PropertyMap() {
    PropertyNameMap* map = s_pPropNameMap.load(std::memory_order_acquire);
    if (!map || !map->isFilled()) {
        InitializeStaticPropertyMap();
        map = s_pPropNameMap.load(std::memory_order_acquire);
    }
    if (!map || !map->isFilled()) {
        QUIX_ASSERT_FAIL("Could not allocate property name map.");
        return nullptr;
    }
    return map;
}

// 0 stands for every failure here: no map, no run-time id left, or a failed allocation.
std::int32_t CWireObject::LookupProperty(std::u16string_view name) {
    PropertyNameMap* map = PropertyMap();
    if (!map) return 0;
    try {
        return map->idOf(name);
    } catch (const std::bad_alloc&) {
        QUIX_ASSERT_FAIL("Could not allocate property name map.");
        return 0;
    }
}

bool CWireObject::LookupOtherProperty(std::int32_t id, SWCharStringCI& name) {
    PropertyNameMap* map = PropertyMap();
    return map && map->nameOf(id, name);
}

void CWireObject::InitializeStaticNumProps(const SWCharStringCI& prefix, std::int32_t group) {
    // The group must be 1 to 15, as registerPrefix requires.
    if (PropertyNameMap* map = PropertyMap()) map->registerPrefix(prefix, group);
}

}  // namespace Roradirezozor301
