// Text values of bag properties and matching a bag against a query.
#include <gtest/gtest.h>

#include "quixframework/propertytexts.h"
#include "quixframework/qbquery.h"
#include "quixlibhelper/wireobarray.h"
#include "tarnlib/diag.h"

using namespace Roradirezozor301;
using TarnLib301::AssertCapture;
using TarnLib301::CSmartRefCountPtr;
using TarnLib301::MakeSmartRefCount;
using TarnLib301::ZOArray;

namespace {

// Property ids used below; kTotal holds a list's element count, which the cases in
// UnusableValuesGiveNoList remove, retype or enlarge.
constexpr std::int32_t kText = 3, kFlag = 5, kNumber = 6, kList = 11, kReal = 45, kTotal = 32;

/// A bag with one property of every kind the texts know, and a real.
class PropertyTexts : public ::testing::Test {
protected:
    void SetUp() override { fill(); }

    // Rebuilds the bag from scratch, so each case in the failure loop starts from the same intact
    // list.
    void fill() {
        bag = MakeSmartRefCount<CWireObject>();
        bag->SetPropString(kText, u"Report One");
        bag->SetPropBoolean(kFlag, true);
        bag->SetPropLong(kNumber, -42);
        bag->SetPropDouble(kReal, 1.5);
        // A list whose second element is itself a list: a, [B, c], 7.
        CSmartRefCountPtr<CWireObject> list = bag->SetPropBag(kList);
        CWireObject_Array outer(*list);
        outer.Append(u"a");
        // The inner list is placed directly at element 2 instead of being appended, so the count
        // is set to 2 by hand before 7 is appended after it.
        CSmartRefCountPtr<CWireObject> inner = list->SetPropBag(CWireObject_Array_const::ElementId(2));
        CWireObject_Array(*inner).Append(u"B");
        CWireObject_Array(*inner).Append(u"c");
        list->SetPropLong(kTotal, 2);
        CWireObject_Array(*list).Append(7);
    }

    // Checks that GetPropertyTexts returns expectList (false for absent or unusable properties)
    // and returns the texts it appended.
    ZOArray<SWCharString> texts(std::int32_t id, bool expectList = true) {
        ZOArray<SWCharString> out;
        EXPECT_EQ(GetPropertyTexts(*bag, id, out), expectList);
        return out;
    }

    CSmartRefCountPtr<CWireObject> bag;
};

// Booleans become "1" or "0", longs their decimal text (INT32_MIN included), and the nested list
// is flattened in element order: a, B, c, 7.
TEST_F(PropertyTexts, ValuesOfEachKind) {
    AssertCapture asserts;
    EXPECT_EQ(texts(kText), (ZOArray<SWCharString>{u"Report One"}));
    EXPECT_EQ(texts(kFlag), (ZOArray<SWCharString>{u"1"}));
    EXPECT_EQ(texts(kNumber), (ZOArray<SWCharString>{u"-42"}));
    EXPECT_EQ(texts(kList), (ZOArray<SWCharString>{u"a", u"B", u"c", u"7"}));
    // An id the bag lacks gives false and an empty result without raising any report.
    EXPECT_TRUE(texts(99, false).empty());
    EXPECT_EQ(asserts.count(), 0u) << "an absent property is not a fault";

    bag->SetPropBoolean(kFlag, false);
    bag->SetPropLong(kNumber, INT32_MIN);
    EXPECT_EQ(texts(kFlag), (ZOArray<SWCharString>{u"0"}));
    EXPECT_EQ(texts(kNumber), (ZOArray<SWCharString>{u"-2147483648"}));
}

TEST_F(PropertyTexts, ListReadFromText) {
    // The same list after a trip through the text form (kept as text until read).
    auto copy = MakeSmartRefCount<CWireObject>(bag->MakeURLA());
    ZOArray<SWCharString> out;
    ASSERT_TRUE(GetPropertyTexts(*copy, kList, out));
    EXPECT_EQ(out, (ZOArray<SWCharString>{u"a", u"B", u"c", u"7"}));
}

TEST_F(PropertyTexts, UnusableValuesGiveNoList) {
    struct Case {
        const char* label;
        void (*prepare)(CWireObject& list);
        const char* report;
    };
    // Each case damages the list; every one must give false, leave the output untouched, raise its
    // report, and stop the list from matching.
    const Case cases[] = {
        {"count missing", [](CWireObject& l) { l.RemovePropW(kTotal); },
         "Only support ZO_TOTAL format in the property bag"},
        {"count is text",
         [](CWireObject& l) {
             l.RemovePropW(kTotal);
             l.SetPropString(kTotal, u"3");
         },
         "Only support ZO_TOTAL format in the property bag"},
        {"element missing", [](CWireObject& l) { l.SetPropLong(kTotal, 4); }, "Failed to get property 4 from property bag"},
        {"element of another type",
         [](CWireObject& l) {
             // Element 1 ("a") is replaced by a double, a type the texts do not accept.
             l.RemovePropW(CWireObject_Array_const::ElementId(1));
             l.SetPropDouble(CWireObject_Array_const::ElementId(1), 2.0);
         },
         "Property value can only be String, long, bool and property bag type, other types are not supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fill();
        c.prepare(*bag->GetPropBag(kList));
        AssertCapture asserts;
        // The output starts with "before" to prove nothing is appended even when earlier elements
        // were readable, e.g. with a count of 4, elements 1 to 3 exist but element 4 is missing.
        ZOArray<SWCharString> out{u"before"};
        EXPECT_FALSE(GetPropertyTexts(*bag, kList, out));
        EXPECT_EQ(out, (ZOArray<SWCharString>{u"before"})) << "nothing appended";
        EXPECT_TRUE(asserts.contains(c.report)) << ::testing::PrintToString(asserts.texts());
        EXPECT_FALSE(PropertyHasText(*bag, kList, u"a"));
    }

    AssertCapture asserts;
    // A real outside any list is refused the same way, with the unsupported-type report.
    EXPECT_TRUE(texts(kReal, false).empty());
    EXPECT_TRUE(asserts.contains(
        "Property value can only be String, long, bool and property bag type, other types are not supported"));
}

TEST_F(PropertyTexts, EmptyAndNegativeCountsAreEmptyLists) {
    // A count of 0 or -1 with no elements is a valid empty list: true and nothing appended.
    for (std::int32_t count : {0, -1}) {
        CSmartRefCountPtr<CWireObject> list = bag->SetPropBag(kList);
        list->RemoveAll();
        list->SetPropLong(kTotal, count);
        ZOArray<SWCharString> out;
        EXPECT_TRUE(GetPropertyTexts(*bag, kList, out)) << count;
        EXPECT_TRUE(out.empty());
    }
}

// Both PropertyHasText and a one-term query must agree: whole text ignoring case, booleans only as
// "1"/"0", numbers as exact text ("-042" fails), any single list element but not a joined "B, c",
// and never a real.
TEST_F(PropertyTexts, Matching) {
    struct Case {
        std::int32_t id;
        const char16_t* value;
        bool matches;
    };
    const Case cases[] = {
        {kText, u"report one", true},   {kText, u"Report", false},   {kFlag, u"1", true},
        {kFlag, u"true", false},        {kFlag, u"0", false},        {kNumber, u"-42", true},
        {kNumber, u"-042", false},      {kList, u"b", true},         {kList, u"C", true},
        {kList, u"7", true},            {kList, u"B, c", false},     {kReal, u"1.5", false},
        {99, u"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(SWCharString(c.value).toUtf8());
        EXPECT_EQ(PropertyHasText(*bag, c.id, c.value), c.matches) << c.id;
        QBQuery query;
        query.addTerm(c.id, c.value);
        EXPECT_EQ(query.matches(*bag), c.matches);
    }

    // A query without terms matches any bag; terms combine so that all must hold, so adding "d"
    // for the list fails.
    QBQuery all;
    EXPECT_TRUE(all.matches(*bag)) << "no terms match every bag";
    all.addTerm(kText, u"REPORT ONE");
    all.addTerm(kFlag, true);
    all.addTerm(kNumber, -42);
    all.addTerm(kList, u"c");
    EXPECT_TRUE(all.matches(*bag));
    all.addTerm(kList, u"d");
    EXPECT_FALSE(all.matches(*bag));
}

TEST(QBQuery, TermsAndValues) {
    QBQuery q;
    q.addTerm(7, u"x");
    // Both ids name the same property, so "y" replaces "x" and only one term for 7 remains.
    q.addTerm(7 | 0x20000000, u"y");  // the same property
    q.addTerm(2, 12);
    q.addTerm(4, false);
    // getTerms lists terms ordered by id, with numbers and booleans stored as their text.
    EXPECT_EQ(q.getTerms(), (QBQuery::Terms{{2, u"12"}, {4, u"0"}, {7, u"y"}}));
    q.removeTerm(7);
    q.removeTerm(99);
    EXPECT_EQ(q.terms().GetSize(), 2);
    QBQuery copy(q);
    q.clear();
    EXPECT_TRUE(q.isEmpty());
    EXPECT_EQ(copy.terms().GetSize(), 2);

    SWCharString text;
    std::int32_t number = 5;
    bool flag = true;
    // getValue into text always succeeds; into a number or boolean it succeeds only for matching
    // text and leaves the target unchanged on failure, so number stays -3.
    QueryTerm(1, -3).getValue(text);
    EXPECT_EQ(text, u"-3");
    EXPECT_TRUE(QueryTerm(1, -3).getValue(number));
    EXPECT_EQ(number, -3);
    EXPECT_FALSE(QueryTerm(1, u"x").getValue(number));
    EXPECT_EQ(number, -3);
    EXPECT_TRUE(QueryTerm(1, false).getValue(flag));
    EXPECT_FALSE(flag);
    EXPECT_FALSE(QueryTerm(1, u"yes").getValue(flag));
    EXPECT_EQ(QueryTerm(9, true).getID(), 9);
}

}  // namespace
