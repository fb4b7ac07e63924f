// The indexed bag set.
#define QUIX_MODULE "qbset"

#include "quixframework/qbset.h"

#include <algorithm>

#include "outofmemory.h"
#include "quixframework/propertytexts.h"
#include "report.h"

namespace Roradirezozor301 {

using namespace TarnLib301;

// An empty comparator list gives every index defaultComparator.
QBSet::QBSet(const ZOArray<std::int32_t>& ids) : QBSet(ids, ZOArray<QBComparator>()) {}

QBSet::QBSet(const ZOArray<std::int32_t>& ids, const ZOArray<QBComparator>& comparators) {
    // If the assertion returns, ids past the end of the comparator list still get
    // defaultComparator.
    if (!comparators.IsEmpty() && comparators.GetSize() != ids.GetSize())
        QUIX_ASSERT_FAIL("The size of id list and comparator list should be equal");
    for (std::int32_t i = 0; i < ids.GetSize(); ++i)
        addIndex(ids[i], i < comparators.GetSize() ? comparators[i] : defaultComparator);
}

// The copy is filled inside GuardAllocation, so bad_alloc leaves as OutOfMemory.
QBSet::QBSet(const QBSet& o) : CRefCount() {
    GuardAllocation([&] {
        // The keys are rebuilt: a stored bag refers to the keys of its own set.
        for (const auto& [id, index] : o.m_indexes) m_indexes.emplace(id, Index(index.comparator));
        for (const auto& [bag, texts] : o.m_bags) {
            // Only presence and texts are copied; the recorded key iterators point into o's
            // indexes, and file records fresh ones in this set's keys.
            FiledTexts copy(texts.size());
            for (std::size_t i = 0; i < texts.size(); ++i) {
                copy[i].present = texts[i].present;
                copy[i].texts = texts[i].texts;
            }
            file(bag, m_bags.emplace(bag, std::move(copy)).first->second);
        }
    });
}

QBSet& QBSet::operator=(const QBSet& o) {
    if (this != &o) {
        // Copy first, so that a failed copy leaves this set as it was; the
        // swapped maps keep their elements, so the recorded keys stay valid.
        QBSet copy(o);
        m_indexes.swap(copy.m_indexes);
        m_bags.swap(copy.m_bags);
    }
    return *this;
}

QBSet::~QBSet() = default;

// ---- indexes ----------------------------------------------------------------------

void QBSet::addIndex(std::int32_t id, QBComparator comparator) {
    // Masking makes ids that differ only in flag bits the same index.
    id &= kPropIdMask;
    if (!comparator) comparator = defaultComparator;
    GuardAllocation([&] {
        auto existing = m_indexes.find(id);
        // Re-adding an existing id only replaces its comparator and reorders its keys; the bags'
        // stored texts are reused, not read again.
        if (existing != m_indexes.end()) {
            // Same texts, new order: file every bag in fresh keys, then swap
            // them in (swapped maps keep their elements and iterators).
            const auto pos = static_cast<std::size_t>(std::distance(m_indexes.begin(), existing));
            Index fresh(comparator);
            // refs is filled and later read in the same order of m_bags, pairing each bag with its
            // new records; a throw while filing leaves the old keys and records in use.
            std::vector<KeyRefs> refs(m_bags.size());
            std::size_t n = 0;
            for (const auto& [bag, texts] : m_bags) fileIn(fresh.keys, bag, texts[pos].texts, refs[n++]);
            existing->second.keys.swap(fresh.keys);
            existing->second.comparator = comparator;
            n = 0;
            for (auto& [bag, texts] : m_bags) texts[pos].filedUnder = std::move(refs[n++]);
            return;
        }
        // The texts of the bags already here; then the index, filled in place.
        std::vector<PropertyTexts> added(m_bags.size());
        std::size_t n = 0;
        for (const auto& [bag, texts] : m_bags) {
            PropertyTexts& t = added[n++];
            // A bag lacking the property is still kept; it is reported and filed under no key of
            // this index.
            t.present = GetPropertyTexts(*bag, id, t.texts);
            if (!t.present) reportMissing(id);
        }
        for (auto& [bag, texts] : m_bags) texts.reserve(texts.size() + 1);
        // Up to here nothing in the set has changed, so an earlier failure needs no undo.
        const auto index = m_indexes.emplace(id, Index(comparator)).first;
        n = 0;
        try {
            for (const auto& [bag, texts] : m_bags) {
                PropertyTexts& t = added[n++];
                fileIn(index->second.keys, bag, t.texts, t.filedUnder);
            }
        } catch (...) {
            m_indexes.erase(index);  // the keys go with it
            throw;
        }
        // Room was reserved: inserting moves without failing.
        const auto pos = std::distance(m_indexes.begin(), index);
        n = 0;
        for (auto& [bag, texts] : m_bags) texts.insert(texts.begin() + pos, std::move(added[n++]));
    });
}

bool QBSet::hasIndex(std::int32_t id) const {
    return m_indexes.Lookup(id & kPropIdMask);
}

// ---- filing -----------------------------------------------------------------------

QBSet::FiledTexts QBSet::textsOf(const CWireObject& bag) const {
    // One entry per index, in m_indexes order; a missing property gets present false and no texts.
    FiledTexts texts(m_indexes.size());
    std::size_t i = 0;
    for (const auto& [id, index] : m_indexes) {
        texts[i].present = GetPropertyTexts(bag, id, texts[i].texts);
        ++i;
    }
    return texts;
}

void QBSet::fileIn(Keys& keys, const BagPtr& bag, const ZOArray<SWCharString>& texts, KeyRefs& filedUnder) {
    // Reserving first means each push_back after a successful insert cannot throw, so no bag stays
    // in a key without being recorded.
    filedUnder.reserve(filedUnder.size() + texts.size());
    for (const SWCharString& text : texts) {
        auto key = keys.find(text);
        const bool created = key == keys.end();
        if (created) key = keys.emplace(text, BagSet()).first;
        bool inserted = false;
        try {
            inserted = key->second.insert(bag).second;
        } catch (...) {
            // A key created for this text is dropped again, so no empty key is left behind.
            if (created) keys.erase(key);
            throw;
        }
        // Two texts of one bag may share a key: it is recorded once.
        if (inserted) filedUnder.push_back(key);
    }
}

void QBSet::unfileFrom(Keys& keys, const BagPtr& bag, KeyRefs& filedUnder) noexcept {
    for (const auto key : filedUnder) {
        key->second.erase(bag);
        // A key is erased once its last bag leaves, keeping every key non-empty, which get relies
        // on when it takes a key's first bag.
        if (key->second.empty()) keys.erase(key);
    }
    filedUnder.clear();
}

void QBSet::file(const BagPtr& bag, FiledTexts& texts) {
    try {
        std::size_t i = 0;
        for (auto& [id, index] : m_indexes) {
            fileIn(index.keys, bag, texts[i].texts, texts[i].filedUnder);
            ++i;
        }
    } catch (...) {
        // Undoes every index filed so far, including the part of the current one, since fileIn
        // records each key as it goes.
        unfile(bag, texts);
        throw;
    }
}

void QBSet::unfile(const BagPtr& bag, FiledTexts& texts) noexcept {
    std::size_t i = 0;
    for (auto& [id, index] : m_indexes) unfileFrom(index.keys, bag, texts[i++].filedUnder);
}

void QBSet::reportMissing(std::int32_t id) const {
    SWCharStringCI name;
    // Falls back to the numeric id when the id has no registered name.
    if (!CWireObject::LookupProperty(id, name)) {
        name.clear();
        name << id;
    }
    QUIX_REPORT(u"The property should exist: %1", name);
}

// ---- identity -------------------------------------------------------------------

bool QBSet::sameEntry(const FiledTexts& a, const FiledTexts& b) {
    // Only the text lists are compared, per index in order and without case; presence flags are
    // not consulted, and both arguments must have one entry per index.
    for (std::size_t i = 0; i < a.size(); ++i) {
        const ZOArray<SWCharString>& x = a[i].texts;
        const ZOArray<SWCharString>& y = b[i].texts;
        if (x.size() != y.size()) return false;
        for (std::size_t k = 0; k < x.size(); ++k)
            if (x[k].compareNoCase(y[k]) != 0) return false;
    }
    return true;
}

namespace {

/// Adds to `out` the bags that are in every key set and pass `accept`,
/// walking the smallest set and looking its bags up in the others.
template <class Accept>
void Intersect(std::vector<const QBSet::BagSet*>& keySets, QBSet::BagSet& out, Accept accept) {
    // keySets must not be empty; walking the smallest set keeps lookups few, so sets of sizes 3
    // and 100 cost 3 lookups.
    std::sort(keySets.begin(), keySets.end(),
              [](const QBSet::BagSet* a, const QBSet::BagSet* b) { return a->size() < b->size(); });
    for (const QBSet::BagPtr& bag : *keySets.front()) {
        bool inAll = true;
        for (std::size_t i = 1; i < keySets.size() && inAll; ++i) inAll = keySets[i]->count(bag) != 0;
        // Bags come out in the order of the smallest set, inserted with end as the hint.
        if (inAll && accept(bag)) out.insert(out.end(), bag);
    }
}

}  // namespace

QBSet::BagSet QBSet::findEqual(const FiledTexts& texts) const {
    BagSet found;
    // Without indexes no bag equals another, so add then rejects only pointers already stored.
    if (m_indexes.empty()) return found;
    // The candidates are the bags filed under the first text of every
    // indexed property the bag has; the whole lists then decide.
    std::vector<const BagSet*> keySets;
    bool unknownKey = false;
    std::size_t i = 0;
    for (const auto& [id, index] : m_indexes) {
        const PropertyTexts& t = texts[i++];
        if (!t.present) {
            QUIX_REPORT(u"property with id %1 should exist in the passing property bag", id);
        } else if (!t.texts.empty() && !unknownKey) {
            auto key = index.keys.find(t.texts.front());
            // A present first text with no key means no stored bag can have an equal list, since
            // every text of a stored bag is filed as a key; later lookups are skipped.
            if (key == index.keys.end()) unknownKey = true;
            else keySets.push_back(&key->second);
        }
    }
    if (unknownKey) return found;
    // When no property offered a first text, every stored bag is compared in full.
    if (keySets.empty()) {
        for (const auto& [bag, filed] : m_bags)
            if (sameEntry(filed, texts)) found.insert(found.end(), bag);
        return found;
    }
    Intersect(keySets, found, [&](const BagPtr& bag) { return sameEntry(m_bags.find(bag)->second, texts); });
    return found;
}

QBSet::BagSet QBSet::find(const CWireObject& bag) const {
    // Missing properties are not reported here, unlike in add.
    return GuardAllocation([&] { return findEqual(textsOf(bag)); });
}

// ---- adding, removing, membership ------------------------------------------------

bool QBSet::add(const BagPtr& bag) {
    // A bag is refused when the same pointer or an equal entry is stored; missing indexed
    // properties are reported but do not stop the add.
    if (!bag) return false;
    return GuardAllocation([&] {
        if (m_bags.Lookup(bag)) return false;
        FiledTexts texts = textsOf(*bag);
        if (!findEqual(texts).empty()) return false;
        std::size_t i = 0;
        for (const auto& [id, index] : m_indexes)
            if (!texts[i++].present) reportMissing(id);
        const auto stored = m_bags.emplace(bag, std::move(texts)).first;
        try {
            file(bag, stored->second);
        } catch (...) {
            // file has already unfiled the bag, so erasing the entry restores the set.
            m_bags.erase(stored);
            throw;
        }
        return true;
    });
}

bool QBSet::remove(const BagPtr& bag) {
    if (!bag) return false;
    return GuardAllocation([&] {
        auto it = m_bags.find(bag);
        // A pointer not stored is looked up by equal entry, and removed only when exactly one
        // stored bag matches.
        if (it == m_bags.end()) {
            const BagSet found = findEqual(textsOf(*bag));
            if (found.size() != 1) {
                QUIX_REPORT(u"There should only one matching object, actually find %1 matching objects",
                            static_cast<std::int32_t>(found.size()));
                return false;
            }
            it = m_bags.find(*found.begin());
        }
        unfile(it->first, it->second);
        m_bags.erase(it);
        return true;
    });
}

bool QBSet::contains(const BagPtr& bag) const {
    if (!bag) return false;
    if (m_bags.Lookup(bag)) return true;
    // Otherwise membership means an equal entry is stored.
    return !find(*bag).empty();
}

void QBSet::addAll(const BagSet& bags) {
    for (const BagPtr& bag : bags) add(bag);
}

void QBSet::addAll(const QBSet& set) {
    if (&set == this) return;  // every bag is in already
    for (const auto& [bag, texts] : set.m_bags) add(bag);
}

void QBSet::removeAll(const BagSet& bags) {
    for (const BagPtr& bag : bags) remove(bag);
}

void QBSet::removeAll(const QBSet& set) {
    // Removing a set from itself empties it while keeping the indexes and their comparators.
    if (&set == this) {
        m_bags.clear();
        for (auto& [id, index] : m_indexes) index.keys.clear();
        return;
    }
    for (const auto& [bag, texts] : set.m_bags) remove(bag);
}

bool QBSet::containsAll(const BagSet& bags) const {
    for (const BagPtr& bag : bags)
        if (!contains(bag)) return false;
    return true;
}

bool QBSet::containsAll(const QBSet& set) const {
    for (const auto& [bag, texts] : set.m_bags)
        if (!contains(bag)) return false;
    return true;
}

// ---- queries ----------------------------------------------------------------------

bool QBSet::query(const CSmartRefCountPtr<QBQuery>& q, BagSet& result) const {
    // A null query acts as an empty one.
    if (!q) return query(QBQuery(), result);
    return query(*q, result);
}

// Indexed terms are answered from the keys; the rest are checked on each candidate bag.
bool QBSet::query(const QBQuery& q, BagSet& result) const {
    return GuardAllocation([&] {
        result.clear();
        // The key sets of the indexed terms, and the terms left for checking.
        std::vector<const BagSet*> keySets;
        QBQuery aside;
        for (const auto& [id, value] : q.terms()) {
            auto index = m_indexes.find(id);
            if (index == m_indexes.end()) {
                aside.addTerm(id, value);
                continue;
            }
            auto key = index->second.keys.find(value);
            // A value with no key under an indexed term means no bag can match; result stays
            // empty.
            if (key == index->second.keys.end()) return false;
            keySets.push_back(&key->second);
        }
        // With no indexed term every stored bag is tested, so an empty query returns all bags.
        if (keySets.empty()) {
            for (const auto& [bag, texts] : m_bags)
                if (aside.matches(*bag)) result.insert(result.end(), bag);
            // True means at least one bag was found.
            return !result.empty();
        }
        Intersect(keySets, result, [&](const BagPtr& bag) { return aside.matches(*bag); });
        return !result.empty();
    });
}

QBSet::BagPtr QBSet::get(std::int32_t id, const SWCharString& value) const {
    id &= kPropIdMask;
    return GuardAllocation([&] {
        auto index = m_indexes.find(id);
        // An indexed lookup returns the first bag of the key's set, in that set's order; an
        // unindexed one returns the first bag in m_bags order whose property holds the text,
        // strings compared without case.
        if (index != m_indexes.end()) {
            auto key = index->second.keys.find(value);
            return key == index->second.keys.end() ? BagPtr() : *key->second.begin();
        }
        for (const auto& [bag, texts] : m_bags)
            if (PropertyHasText(*bag, id, value)) return bag;
        return BagPtr();
    });
}

void QBSet::bags(BagSet& set) const {
    GuardAllocation([&] {
        // The output set is cleared first, then filled with every stored bag.
        set.clear();
        for (const auto& [bag, texts] : m_bags) set.insert(set.end(), bag);
    });
}

}  // namespace Roradirezozor301
