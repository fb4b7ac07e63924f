// The indexed bag set: identity, queries through indexes and beside them,
// nested list properties, and index upkeep when bags come and go.
#include <gtest/gtest.h>

#include "quixframework/qbset.h"
#include "quixframework/queryengine.h"
#include "quixframework/queryparser.h"
#include "quixlibhelper/quixframeworkexception.h"
#include "quixlibhelper/wireobarray.h"
#include "tarnlib/diag.h"

using namespace Roradirezozor301;
using TarnLib301::AssertCapture;
using TarnLib301::CSmartRefCountPtr;
using TarnLib301::MakeSmartRefCount;

namespace {

// Property ids are resolved from their names once, at static initialization.
const std::int32_t kName = CWireObject::LookupProperty(u"ZO_NAME");
const std::int32_t kKind = CWireObject::LookupProperty(u"ZO_SERVER_KIND");
const std::int32_t kCluster = CWireObject::LookupProperty(u"ZO_CLUSTER_NAME");
const std::int32_t kAlive = CWireObject::LookupProperty(u"ZO_SERVER_IS_ALIVE");
const std::int32_t kGroups = CWireObject::LookupProperty(u"ZO_SERVERGROUPS");
const std::int32_t kLoad = CWireObject::LookupProperty(u"ZO_APS_LOAD");

using BagPtr = QBSet::BagPtr;

// Every server has a name, a kind, alive set true and a real load of 0.5; the groups list is
// created only when groups are given, so cache1 has none.
BagPtr Server(const char16_t* name, const char16_t* kind, std::initializer_list<const char16_t*> groups = {}) {
    auto bag = MakeSmartRefCount<CPropWireObject>();
    bag->SetPropString(kName, name);
    bag->SetPropString(kKind, kind);
    bag->SetPropBoolean(kAlive, true);
    bag->SetPropDouble(kLoad, 0.5);
    if (groups.size() != 0) {
        CSmartRefCountPtr<CWireObject> list = bag->SetPropBag(kGroups);
        CWireObject_Array array(*list);
        for (const char16_t* g : groups) array.Append(g);
    }
    return bag;
}

/// A set indexed on name and kind, holding three servers.
class QBSetTest : public ::testing::Test {
protected:
    // Three servers with distinct name and kind pairs, so each add must report a new entry.
    QBSetTest() : set(MakeSmartRefCount<QBSet>(ZOArray<std::int32_t>{kName, kKind})) {
        for (const BagPtr& b : {page1, page2, cache1}) EXPECT_TRUE(set->add(b));
    }

    QBSet::BagSet run(std::initializer_list<std::pair<std::int32_t, const char16_t*>> terms) {
        auto q = MakeSmartRefCount<QBQuery>();
        for (const auto& [id, value] : terms) q->addTerm(id, value);
        // The result starts with a stale bag so that exact comparisons prove query replaces the
        // set rather than adding to it.
        QBSet::BagSet result{Server(u"stale", u"x")};
        const bool found = set->query(q, result);
        // query's return value must agree with whether anything was found.
        EXPECT_EQ(found, !result.empty());
        return result;
    }

    BagPtr page1 = Server(u"page1", u"pageserver", {u"Red", u"blue"});
    BagPtr page2 = Server(u"page2", u"pageserver", {u"green"});
    BagPtr cache1 = Server(u"cache1", u"cacheserver");
    CSmartRefCountPtr<QBSet> set;
};

// Indexed terms match ignoring case; unindexed ones such as groups and alive are checked bag by
// bag; no terms or a null query returns every bag.
TEST_F(QBSetTest, QueriesThroughIndexesAndBesideThem) {
    EXPECT_EQ(run({{kKind, u"PageServer"}}), (QBSet::BagSet{page1, page2}));
    EXPECT_EQ(run({{kKind, u"pageserver"}, {kName, u"PAGE2"}}), (QBSet::BagSet{page2}));
    EXPECT_EQ(run({{kKind, u"pageserver"}, {kGroups, u"BLUE"}}), (QBSet::BagSet{page1}));
    EXPECT_EQ(run({{kGroups, u"green"}}), (QBSet::BagSet{page2}));
    EXPECT_EQ(run({{kAlive, u"1"}}), (QBSet::BagSet{page1, page2, cache1}));
    EXPECT_TRUE(run({{kAlive, u"true"}}).empty()) << "booleans match 1 or 0 only";
    EXPECT_TRUE(run({{kKind, u"cacheserver"}, {kName, u"page1"}}).empty());
    EXPECT_EQ(run({}), (QBSet::BagSet{page1, page2, cache1}));
    QBSet::BagSet all;
    EXPECT_TRUE(set->query(CSmartRefCountPtr<QBQuery>(), all));
    EXPECT_EQ(all.size(), 3u);

    // get also finds a bag by one element of its list, even for the unindexed groups property.
    EXPECT_EQ(set->get(kName, u"CACHE1"), cache1);
    EXPECT_EQ(set->get(kGroups, u"red"), page1);
    EXPECT_EQ(set->get(kName, u"nobody"), nullptr);
}

TEST_F(QBSetTest, UnknownIndexedValueEndsTheQuery) {
    // ZO_APS_LOAD is a real: checking it would report an unsupported type.
    AssertCapture asserts;
    // No bag has kind "wcs", so the query ends at the index and the real load is never examined,
    // leaving no report.
    EXPECT_TRUE(run({{kKind, u"wcs"}, {kLoad, u"0.5"}}).empty());
    EXPECT_EQ(asserts.count(), 0u);
    // Only the bags the index leaves are checked: one report per page server.
    EXPECT_TRUE(run({{kKind, u"pageserver"}, {kLoad, u"0.5"}}).empty());
    EXPECT_EQ(asserts.count(), 2u);
    EXPECT_TRUE(asserts.contains(
        "Property value can only be String, long, bool and property bag type, other types are not supported"));
}

TEST_F(QBSetTest, EqualEntriesAreOneEntry) {
    // Equal indexed values (ignoring case) make the same entry, whatever else differs.
    BagPtr twin = Server(u"PAGE1", u"PageServer");
    twin->SetPropBoolean(kAlive, false);
    EXPECT_TRUE(set->contains(twin));
    EXPECT_FALSE(set->add(twin));
    EXPECT_FALSE(set->add(page1));
    EXPECT_EQ(set->size(), 3);
    EXPECT_EQ(run({{kName, u"page1"}}), (QBSet::BagSet{page1}));

    // One indexed value differs: another entry.
    BagPtr other = Server(u"page1", u"cacheserver");
    EXPECT_FALSE(set->contains(other));
    EXPECT_TRUE(set->add(other));
    // find returns the stored bags equal to the one given, page1 here and not other.
    EXPECT_EQ(set->find(*twin), (QBSet::BagSet{page1}));

    // Removing an equal object removes the stored one, from every index.
    EXPECT_TRUE(set->remove(twin));
    EXPECT_FALSE(set->contains(page1));
    EXPECT_EQ(run({{kName, u"page1"}}), (QBSet::BagSet{other}));
    EXPECT_EQ(run({{kKind, u"pageserver"}}), (QBSet::BagSet{page2}));
    EXPECT_EQ(page1->getRefCount(), 1) << "no index keeps the removed bag";

    AssertCapture asserts;
    // With no equal entry left, remove reports finding 0 matches and the size stays 3 (page2,
    // cache1, other).
    EXPECT_FALSE(set->remove(twin));
    EXPECT_TRUE(asserts.contains("There should only one matching object, actually find 0 matching objects"));
    EXPECT_EQ(set->size(), 3);
}

// On a list index, two bags are equal only when their lists have the same length and the same
// elements in order, ignoring case.
TEST_F(QBSetTest, ListIdentityComparesWholeListsInOrder) {
    auto listSet = MakeSmartRefCount<QBSet>(ZOArray<std::int32_t>{kGroups});
    ASSERT_TRUE(listSet->add(page1));  // Red, blue
    struct Case {
        std::initializer_list<const char16_t*> groups;
        bool same;
    };
    const Case cases[] = {
        {{u"RED", u"Blue"}, true},
        {{u"blue", u"red"}, false},
        {{u"red"}, false},
        {{u"red", u"blue", u"red"}, false},
    };
    for (const Case& c : cases) {
        BagPtr bag = Server(u"x", u"y", c.groups);
        EXPECT_EQ(listSet->contains(bag), c.same);
    }
    // Filed under every element.
    EXPECT_EQ(listSet->get(kGroups, u"BLUE"), page1);
    CSmartRefCountPtr<AbstractOperator> op;
    // The parsed function criterion becomes a groups term that the list index answers.
    ASSERT_TRUE(QueryParser::parse(u"propertyListContains(ZO_SERVERGROUPS, 'red')", op));
    QBQuery q;
    ASSERT_TRUE(QueryEngine::evaluate(op, q));
    QBSet::BagSet result;
    EXPECT_TRUE(listSet->query(q, result));
    EXPECT_EQ(result, (QBSet::BagSet{page1}));
}

TEST_F(QBSetTest, MissingIndexedPropertyIsReported) {
    auto nameless = MakeSmartRefCount<CPropWireObject>();
    nameless->SetPropString(kKind, u"pageserver");
    AssertCapture asserts;
    // A bag lacking an indexed property is still added, with two reports, and stays reachable
    // through the kind index.
    EXPECT_TRUE(set->add(nameless));
    EXPECT_TRUE(asserts.contains("The property should exist: ZO_NAME"));
    EXPECT_TRUE(asserts.contains("property with id 3 should exist in the passing property bag"));
    EXPECT_EQ(run({{kKind, u"pageserver"}}), (QBSet::BagSet{page1, page2, nameless}));
    // A second bag without a name and of the same kind is the same entry.
    auto another = MakeSmartRefCount<CPropWireObject>();
    another->SetPropString(kKind, u"PAGESERVER");
    // Same missing name and a kind equal ignoring case make another equal to nameless, so add
    // refuses it and remove drops nameless, leaving 3.
    EXPECT_FALSE(set->add(another));
    EXPECT_TRUE(set->remove(another));
    EXPECT_EQ(set->size(), 3);
}

TEST_F(QBSetTest, RemovalUsesTheTextsTheBagWasFiledUnder) {
    // The rename happens after filing; removal still succeeds and clears the old "page2" key, so
    // the index keeps the texts seen at add time.
    page2->SetPropString(kName, u"renamed");
    EXPECT_TRUE(set->remove(page2));
    EXPECT_EQ(set->get(kName, u"page2"), nullptr);
    EXPECT_EQ(run({{kKind, u"pageserver"}}), (QBSet::BagSet{page1}));
    EXPECT_EQ(page2->getRefCount(), 1);
}

TEST_F(QBSetTest, SetOperationsAndCopies) {
    // The copy is independent: removing from it leaves the original's three bags.
    QBSet copy(*set);
    EXPECT_TRUE(copy.containsAll(*set));
    EXPECT_TRUE(set->containsAll(copy));
    copy.remove(cache1);
    EXPECT_EQ(copy.size(), 2);
    EXPECT_EQ(set->size(), 3);
    EXPECT_FALSE(copy.containsAll(*set));

    copy.addAll(*set);
    EXPECT_EQ(copy.size(), 3);
    copy.removeAll(QBSet::BagSet{page1, page2});
    QBSet::BagSet left;
    copy.bags(left);
    EXPECT_EQ(left, (QBSet::BagSet{cache1}));
    // removeAll with the set itself as argument empties it, and its indexes no longer return
    // anything.
    copy.removeAll(copy);
    EXPECT_EQ(copy.size(), 0);
    EXPECT_EQ(copy.get(kKind, u"cacheserver"), nullptr);

    QBSet assigned;
    // Assignment carries the indexes, so a page2 with kind in other case counts as an existing
    // entry.
    assigned = *set;
    EXPECT_TRUE(assigned.hasIndex(kName));
    EXPECT_FALSE(assigned.add(Server(u"page2", u"PAGESERVER")));
    EXPECT_TRUE(assigned.containsAll(QBSet::BagSet{page1, cache1}));
}

TEST(QBSet, EmptySetAndSetsWithoutIndexes) {
    QBSet empty;
    EXPECT_EQ(empty.get(kName, u"x"), nullptr);
    QBSet::BagSet result;
    // A query on an empty set gives false even without terms.
    EXPECT_FALSE(empty.query(QBQuery(), result));

    // Without indexes bags are told apart by object only.
    BagPtr a = Server(u"a", u"k"), b = Server(u"a", u"k");
    EXPECT_TRUE(empty.add(a));
    EXPECT_TRUE(empty.add(b));
    EXPECT_FALSE(empty.add(a));
    EXPECT_EQ(empty.get(kName, u"A"), a < b ? a : b);
    EXPECT_TRUE(empty.remove(b));
    EXPECT_FALSE(empty.contains(Server(u"a", u"k")));
}

TEST(QBSet, IndexesAndComparators) {
    // Keys compare by host only: "h:1" and "H:2" share a key.
    QBComparator byHost = [](const SWCharString& x, const SWCharString& y) {
        auto host = [](const SWCharString& s) { return s.find(u':') < 0 ? s : s.left(s.find(u':')); };
        return host(x).compareNoCase(host(y));
    };
    AssertCapture asserts;
    // Two ids but one comparator raises a report, yet the kind index is still built.
    QBSet set(ZOArray<std::int32_t>{kName, kKind}, ZOArray<QBComparator>{byHost});
    EXPECT_TRUE(asserts.contains("The size of id list and comparator list should be equal"));
    EXPECT_TRUE(set.hasIndex(kKind));

    BagPtr one = Server(u"h:1", u"k"), two = Server(u"H:2", u"k");
    EXPECT_TRUE(set.add(one));
    // one and two share a name key under byHost yet are separate entries, since identity does not
    // use the comparator.
    EXPECT_TRUE(set.add(two)) << "identity ignores the comparator";
    QBSet::BagSet result;
    EXPECT_TRUE(set.query(QBQuery(), result));
    QBQuery q;
    q.addTerm(kName, u"h:3");
    // "h:3" matches both bags through byHost; the result is replaced, not added to.
    EXPECT_TRUE(set.query(q, result));
    EXPECT_EQ(result, (QBSet::BagSet{one, two}));

    // An index added later files the bags already there.
    set.addIndex(kGroups);
    EXPECT_TRUE(asserts.contains("The property should exist: ZO_SERVERGROUPS"));
    BagPtr grouped = Server(u"g", u"k", {u"x"});
    EXPECT_TRUE(set.add(grouped));
    EXPECT_EQ(set.get(kGroups, u"X"), grouped);
    // "h" hits both one and two under byHost; get returns the one that orders first by pointer.
    EXPECT_EQ(set.get(kName, u"h"), one < two ? one : two);

    // Rebuilding an index with another comparator keeps its bags.
    set.addIndex(kName, CaseInsensComparator);
    q.addTerm(kName, u"H:1");
    EXPECT_TRUE(set.query(q, result));
    EXPECT_EQ(result, (QBSet::BagSet{one}));
    EXPECT_TRUE(set.remove(two));
    EXPECT_EQ(set.get(kName, u"h:2"), nullptr);
}

// Set by the test to make FailingComparator throw on its next call.
bool g_failAllocation = false;

/// Orders case-insensitively, or fails as an exhausted allocator would.
int FailingComparator(const SWCharString& a, const SWCharString& b) {
    if (g_failAllocation) throw std::bad_alloc();
    return a.compareNoCase(b);
}

TEST(QBSet, FailedAllocationLeavesTheSetAsItWas) {
    // The kind index (filed after the name index) fails while the second bag is filed.
    QBSet set(ZOArray<std::int32_t>{kName, kKind}, ZOArray<QBComparator>{defaultComparator, FailingComparator});
    BagPtr first = Server(u"first", u"k"), second = Server(u"second", u"k");
    ASSERT_TRUE(set.add(first));
    g_failAllocation = true;
    try {
        set.add(second);
        ADD_FAILURE() << "no exception";
    } catch (const QUIXFrameworkException& e) {
        EXPECT_EQ(e.errCode(), QUIXFrameworkException::OutOfMemory);
        EXPECT_EQ(e.getResId(), 42502u);
        EXPECT_EQ(e.details(), u"Out of memory");
    }
    QBQuery byKind;
    byKind.addTerm(kKind, u"k");
    QBSet::BagSet result;
    // The query also throws because the kind index still consults the failing comparator.
    EXPECT_THROW(set.query(byKind, result), QUIXFrameworkException);
    g_failAllocation = false;

    // The failed add is undone everywhere: the size stays 1, the name index has no "second", and
    // no index holds a reference.
    EXPECT_EQ(set.size(), 1);
    EXPECT_EQ(set.get(kName, u"second"), nullptr);
    EXPECT_EQ(second->getRefCount(), 1) << "no index kept the bag";
    EXPECT_TRUE(set.add(second));
    EXPECT_TRUE(set.query(byKind, result));
    EXPECT_EQ(result, (QBSet::BagSet{first, second}));
}

}  // namespace
