// QBSet: an in-memory set of property bags (CPropWireObject) that answers
// QBQuery queries. Each index files the bags by the text values of one
// property (see propertytexts.h) in a map ordered by the index's
// comparator, so a query term on an indexed property is answered by one
// lookup; terms on other properties are checked only on the bags the
// indexed terms left.
//
// Identity: two bag objects stand for the same entry when, for every index,
// their text lists are equally long and equal ignoring letter case, element
// by element. The set holds no two equal entries (add refuses the second),
// and remove or contains accept an equal object in place of the stored one.
// A set without indexes tells bags apart by object identity only.
//
// The texts a bag is filed under are taken when it is added: change an
// indexed property of a stored bag only by removing the bag and adding it
// again (removal always takes the bag out of every key it was filed under).
// Not synchronised: a set shared between threads must be guarded by its
// owner. Failed allocations throw QUIXFrameworkException (OutOfMemory).
#pragma once

#include <cstdint>
#include <vector>

#include "quixframework/qbcomparator.h"
#include "quixframework/qbquery.h"
#include "quixlibhelper/propwireob.h"
#include "tarnlib/containers.h"
#include "tarnlib/refcount.h"
#include "tarnlib/sstring.h"

namespace Roradirezozor301 {

using TarnLib301::CSmartRefCountPtr;
using TarnLib301::ZOArray;
using TarnLib301::ZOSet;

class QBSet : public TarnLib301::CRefCount {
public:
    using BagPtr = CSmartRefCountPtr<CPropWireObject>;
    /// Bags ordered by object identity ("set order").
    using BagSet = ZOSet<BagPtr>;

    /// No indexes, no bags.
    QBSet() = default;
    /// One index per id, each with defaultComparator.
    explicit QBSet(const ZOArray<std::int32_t>& ids);
    /// One index per id, the i-th with the i-th comparator (all with
    /// defaultComparator when `comparators` is empty). Lists of different
    /// sizes are reported; ids without a comparator then use defaultComparator.
    QBSet(const ZOArray<std::int32_t>& ids, const ZOArray<QBComparator>& comparators);
    /// The same indexes and bags (the bags themselves are shared).
    QBSet(const QBSet& o);
    QBSet& operator=(const QBSet& o);
    ~QBSet() override;

    /// Adds an index on property `id` (a null comparator means
    /// defaultComparator); bags already in the set are filed in it. An index
    /// already on `id` is rebuilt with the new comparator.
    void addIndex(std::int32_t id, QBComparator comparator = defaultComparator);
    /// True when the set has an index on `id`.
    bool hasIndex(std::int32_t id) const;

    /// Inserts `bag` unless it or an equal entry is already in the set;
    /// true when inserted. An indexed property the bag lacks is reported
    /// and the bag is filed under no key of that index.
    bool add(const BagPtr& bag);
    void addAll(const QBSet& set);
    void addAll(const BagSet& bags);
    /// Removes `bag`, or else the one stored entry equal to it; true when an
    /// entry was removed. Finding no or several equal entries is reported
    /// and removes nothing.
    bool remove(const BagPtr& bag);
    void removeAll(const QBSet& set);
    void removeAll(const BagSet& bags);
    /// True when `bag` or an entry equal to it is in the set.
    bool contains(const BagPtr& bag) const;
    /// True when every bag of the given set is contained.
    bool containsAll(const QBSet& set) const;
    bool containsAll(const BagSet& bags) const;
    /// The stored entries equal to `bag` (see Identity above). An indexed
    /// property `bag` lacks is reported. A set without indexes finds nothing.
    BagSet find(const CWireObject& bag) const;

    /// Fills `result` with the bags that match every term of `q`; true when
    /// there is any. An empty or null query gives every bag. A term on an
    /// indexed property whose value has no key ends the query at once with
    /// no result.
    bool query(const CSmartRefCountPtr<QBQuery>& q, BagSet& result) const;
    bool query(const QBQuery& q, BagSet& result) const;
    /// The first bag in set order whose property id has the text `value`,
    /// or null.
    BagPtr get(std::int32_t id, const SWCharString& value) const;

    /// A copy of every bag.
    void bags(BagSet& set) const;
    std::int32_t size() const noexcept { return static_cast<std::int32_t>(m_bags.size()); }
    bool isEmpty() const noexcept { return m_bags.empty(); }

private:
    /// Orders an index's keys with its comparator.
    struct KeyOrder {
        QBComparator comparator;
        bool operator()(const SWCharString& a, const SWCharString& b) const { return comparator(a, b) < 0; }
    };
    /// Value text to the bags filed under it (never an empty set).
    using Keys = ZOMap<SWCharString, BagSet, KeyOrder>;
    using KeyRefs = std::vector<Keys::iterator>;
    struct Index {
        explicit Index(QBComparator c) : comparator(c), keys(KeyOrder{c}) {}
        QBComparator comparator;
        Keys keys;
    };
    /// The text values of one indexed property of a bag and, for a stored
    /// bag, the keys it is filed under (so that taking it out compares
    /// nothing and cannot fail).
    struct PropertyTexts {
        bool present = false;
        ZOArray<SWCharString> texts;
        KeyRefs filedUnder;
    };
    /// One entry per index, in the order of m_indexes.
    using FiledTexts = std::vector<PropertyTexts>;
    using Indexes = ZOMap<std::int32_t, Index>;

    FiledTexts textsOf(const CWireObject& bag) const;
    /// find() for a bag whose texts are known.
    BagSet findEqual(const FiledTexts& texts) const;
    static bool sameEntry(const FiledTexts& a, const FiledTexts& b);
    /// Files `bag` in every index under its texts; on failure nothing stays filed.
    void file(const BagPtr& bag, FiledTexts& texts);
    /// Takes `bag` out of every key it was filed under.
    void unfile(const BagPtr& bag, FiledTexts& texts) noexcept;
    /// Files `bag` under each of `texts` in `keys`, recording the keys it
    /// was added to in `filedUnder` (also when a later text fails).
    static void fileIn(Keys& keys, const BagPtr& bag, const ZOArray<SWCharString>& texts, KeyRefs& filedUnder);
    static void unfileFrom(Keys& keys, const BagPtr& bag, KeyRefs& filedUnder) noexcept;
    void reportMissing(std::int32_t id) const;

    Indexes m_indexes;
    /// Every bag with the texts it was filed under.
    ZOMap<BagPtr, FiledTexts> m_bags;
};

}  // namespace Roradirezozor301
