/*
 * Covers CWireObject, a property bag keyed by integer ids, or by names resolved through a property
 * map, whose values are TypeHolder objects. It also covers the CWireObject_Array views that treat
 * a bag as a numbered list. Tests check id masking, class-checked typed access, read-only refusal,
 * copy-on-write of holders shared between bags or with callers, filtered copies, version
 * conversion, nested bags and their exceptions, date-times, VARIANT setters, Dump and
 * FormatPropString output, and sizes. Diagnostics are captured with AssertCapture and matched by
 * message.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "quixlibhelper/wireob.h"
#include "quixlibhelper/wireobarray.h"
#include "tarnlib/diag.h"

using namespace Roradirezozor301;
using namespace TarnLib301;

namespace {

// Bags default to Version3. Other versions are built only to test holder conversion.
CSmartRefCountPtr<CWireObject> NewBag(UrlVersion v = TypeHolder::Version3) { return MakeSmartRefCount<CWireObject>(v); }

// The value starts at -12345 so that a getter which fails without writing stands out.
std::int32_t LongAt(const CWireObject& bag, std::int32_t id) {
    std::int32_t v = -12345;
    EXPECT_TRUE(bag.GetPropLong(id, v)) << id;
    return v;
}

SWCharString StringAt(const CWireObject& bag, std::int32_t id) {
    SWCharString v;
    EXPECT_TRUE(bag.GetPropString(id, v)) << id;
    return v;
}

// Bit 31 of the flags word, which these tests use as the read-only bit.
constexpr std::int32_t kReadOnly = std::int32_t(0x80000000);

}  // namespace

// Only the low 29 bits of an id count. 5 + 0x20000000 replaces id 5 rather than adding a property,
// 5 | 0xE0000000 reads it back, and removing 5 + 0x40000000 deletes it, so a second removal of 5
// returns 0.
TEST(WireObject, IdsAreMaskedTo29Bits) {
    auto bag = NewBag();
    ASSERT_TRUE(bag->SetPropLong(5, 1));
    ASSERT_TRUE(bag->SetPropLong(5 + 0x20000000, 2));
    EXPECT_EQ(bag->GetSize(), 1);
    EXPECT_EQ(LongAt(*bag, 5 | std::int32_t(0xE0000000)), 2);
    EXPECT_EQ(bag->RemovePropW(5 + 0x40000000), 1);
    EXPECT_EQ(bag->RemovePropW(5), 0);
}

// Name lookup ignores case: zo_name finds the string stored under ZO_NAME, which resolves to id 3.
TEST(WireObject, NamesResolveThroughThePropertyMap) {
    auto bag = NewBag();
    ASSERT_TRUE(bag->SetPropString(u"ZO_NAME", u"report"));
    EXPECT_EQ(StringAt(*bag, 3), u"report");
    EXPECT_TRUE(bag->isStringProp(u"zo_name"));
    ASSERT_TRUE(bag->SetPropLong(u"ZO_FILE2", 9));
    EXPECT_EQ(LongAt(*bag, 0x2000002), 9);
}

// Setting a long over a string returns 0 and asserts, naming the property and its kind, and the
// text is kept. A getter of the wrong kind returns 0 and asserts, while an absent id only returns
// 0.
TEST(WireObject, SettersAndGettersCheckTheClass) {
    auto bag = NewBag();
    ASSERT_TRUE(bag->SetPropString(4, u"text"));
    AssertCapture asserts;
    EXPECT_EQ(bag->SetPropLong(4, 1), 0);
    EXPECT_TRUE(asserts.contains(
        "Property Name: ZO_TABLE Property Kind: 27 msg: SetPropLong() - wrong prop type! LongHolder expected!"));
    EXPECT_EQ(StringAt(*bag, 4), u"text");

    std::int32_t l = 0;
    EXPECT_EQ(bag->GetPropLong(4, l), 0);
    EXPECT_TRUE(asserts.contains("4 is not a property of type CORBA_tk_long."));
    double d = 0;
    EXPECT_EQ(bag->GetPropDouble(4, d), 0);
    EXPECT_TRUE(asserts.contains("4 is not a property of type CORBA_tk_double."));
    EXPECT_EQ(bag->GetPropLong(99, l), 0);  // absent: no assertion needed

    // All typed pairs round-trip, with their flags.
    ASSERT_TRUE(bag->SetPropShort(10, -4, 0x100));
    ASSERT_TRUE(bag->SetPropInt64(11, std::int64_t(1) << 40));
    ASSERT_TRUE(bag->SetPropDouble(12, -0.25));
    ASSERT_TRUE(bag->SetPropBoolean(13, true));
    std::int16_t s = 0;
    std::int32_t flags = 0;
    ASSERT_TRUE(bag->GetPropShort(10, s, &flags));
    EXPECT_EQ(s, -4);
    EXPECT_EQ(flags, 0x100);
    std::int64_t ll = 0;
    ASSERT_TRUE(bag->GetPropInt64(11, ll));
    EXPECT_EQ(ll, std::int64_t(1) << 40);
    ASSERT_TRUE(bag->GetPropDouble(12, d));
    EXPECT_EQ(d, -0.25);
    int b = 0;
    ASSERT_TRUE(bag->GetPropBoolean(13, b));
    EXPECT_EQ(b, 1);
    EXPECT_TRUE(bag->isBoolProp(13));
    EXPECT_FALSE(bag->isLongProp(13));
    EXPECT_EQ(StringAt(*bag, 12), u"-0.25");  // any kind has a text
}

// Once stored with kReadOnly, id 7 refuses both a typed update and a holder update, and its value
// stays 1.
TEST(WireObject, ReadOnlyPropertiesRefuseUpdates) {
    auto bag = NewBag();
    ASSERT_EQ(bag->SetPropLong(7, 1, kReadOnly), 1);
    AssertCapture asserts;
    EXPECT_EQ(bag->SetPropLong(7, 2), 0);
    EXPECT_TRUE(asserts.contains(
        "Property Name: ZO_OBTYPE Property Kind: 3 msg: SetPropLong() - can't update readonly property!"));
    EXPECT_EQ(LongAt(*bag, 7), 1);
    LongHolder other(3);
    EXPECT_EQ(bag->SetPropWireProp(7, other), 0);
    EXPECT_EQ(LongAt(*bag, 7), 1);
}

// Set with false makes both bags point to the same holder objects, as the equal pointers show. A
// write to a holder that another bag or a caller still references copies it first, so the other
// holders keep their values. With no other reference left, the write changes the holder in place
// and its address stays the same.
TEST(WireObject, WritesCopySharedHolders) {
    auto a = NewBag();
    a->SetPropLong(1, 10);
    a->SetPropString(2, u"shared");
    auto b = NewBag();
    b->Set(*a, ePropAll, false);  // shares the holders

    CSmartRefCountPtr<const TypeHolder> ha, hb;
    a->GetPropWireProp(1, ha);
    b->GetPropWireProp(1, hb);
    EXPECT_EQ(ha.get(), hb.get());

    ASSERT_TRUE(b->SetPropLong(1, 20));
    ASSERT_TRUE(b->SetPropString(2, u"changed"));
    EXPECT_EQ(LongAt(*a, 1), 10);
    EXPECT_EQ(StringAt(*a, 2), u"shared");
    EXPECT_EQ(LongAt(*b, 1), 20);

    // A holder handed out to a caller is copied too.
    auto c = NewBag();
    c->SetPropLong(1, 1);
    CSmartRefCountPtr<const TypeHolder> held;
    c->GetPropWireProp(1, held);
    ASSERT_TRUE(c->SetPropLong(1, 2));
    EXPECT_EQ(static_cast<const LongHolder&>(*held).value(), 1);

    // An unshared holder is changed in place.
    held.reset();
    CSmartRefCountPtr<const TypeHolder> before, after;
    c->GetPropWireProp(1, before);
    // The raw pointer only serves to compare addresses. The reference is dropped first so the
    // holder is unshared when SetPropLong runs.
    const TypeHolder* raw = before.get();
    before.reset();
    ASSERT_TRUE(c->SetPropLong(1, 3));
    c->GetPropWireProp(1, after);
    EXPECT_EQ(after.get(), raw);
}

// Set replaces the target's content with the source properties that pass a filter. Judged by the
// results, ePropReadOnly drops the read-only id 1, ePropFirstFree keeps only id 4 (the one
// carrying 0x100), and ePropAll keeps all four.
TEST(WireObject, FilteredSetAppendAndSingleCopies) {
    auto src = NewBag();
    src->SetPropLong(1, 1, kReadOnly);
    src->SetPropLong(2, 2);
    src->SetPropString(3, u"");
    src->SetPropLong(4, 4, 0x100);

    auto editable = NewBag();
    editable->SetPropLong(9, 9);  // replaced by Set
    editable->Set(*src, ePropReadOnly, true);
    EXPECT_EQ(editable->GetSize(), 3);
    EXPECT_FALSE(editable->isLongProp(1));
    EXPECT_FALSE(editable->isLongProp(9));

    auto onlyBit8 = NewBag();
    onlyBit8->Set(*src, ePropFirstFree, false);
    EXPECT_EQ(onlyBit8->GetSize(), 1);
    EXPECT_TRUE(onlyBit8->isLongProp(4));

    auto all = NewBag();
    all->Set(*src, ePropAll, true);
    EXPECT_EQ(all->GetSize(), 4);
    // Filtering a bag into itself works and drops its read-only property, taking it from 4
    // properties to 3.
    all->Set(*all, ePropReadOnly, true);  // from itself
    EXPECT_EQ(all->GetSize(), 3);

    auto target = NewBag();
    target->SetPropString(3, u"kept");
    target->SetPropLong(2, 0);
    // Append returns 1 here. It takes id 2 from the source and adds ids 1 and 4, for 4 properties
    // in all.
    EXPECT_EQ(target->Append(*src), 1);
    EXPECT_EQ(StringAt(*target, 3), u"kept");  // an empty string does not blank it
    EXPECT_EQ(LongAt(*target, 2), 2);
    EXPECT_EQ(target->GetSize(), 4);

    auto one = NewBag();
    // CopyProp returns 1 when the id exists in the source, and 0 when it does not.
    EXPECT_EQ(one->CopyProp(2, src), 1);
    EXPECT_EQ(one->CopyProp(77, src), 0);
    EXPECT_EQ(LongAt(*one, 2), 2);

    auto update = NewBag();
    update->SetPropLong(2, 5);
    auto deletion = NewBag();
    deletion->SetPropLong(2, 0, 1 << ePropDelete);
    // A source holder with the ePropDelete bit removes the id from the target. Updating from an id
    // the source lacks returns 0 with one assertion.
    EXPECT_EQ(update->UpdateProp(2, *deletion), 1);
    EXPECT_FALSE(update->isLongProp(2));
    AssertCapture asserts;
    EXPECT_EQ(update->UpdateProp(3, *deletion), 0);
    EXPECT_EQ(asserts.count(), 1u);
}

// A Version1 bag converts incoming holders to its version's classes: a double becomes
// DoubleHolderV1 and a long becomes LongHolderV2. Assigning it back to a Version3 bag converts
// them again.
TEST(WireObject, BagsOfOtherVersionsConvertHolders) {
    auto v3 = NewBag();
    v3->SetPropDouble(1, 1.5);
    v3->SetPropLong(2, 3);
    auto v1 = NewBag(TypeHolder::Version1);
    v1->Set(*v3, ePropAll, false);
    CSmartRefCountPtr<const TypeHolder> h;
    ASSERT_TRUE(v1->GetPropWireProp(1, h));
    EXPECT_EQ(typeid(*h), typeid(DoubleHolderV1));
    ASSERT_TRUE(v1->GetPropWireProp(2, h));
    EXPECT_EQ(typeid(*h), typeid(LongHolderV2));
    *v3 = *v1;
    ASSERT_TRUE(v3->GetPropWireProp(1, h));
    EXPECT_EQ(typeid(*h), typeid(DoubleHolder));
}

// GetPropBag on a non-bag throws WrongPropType carrying the id, the actual kind 3, the expected
// kind 63 and the mapped name. On an absent id it throws PropNotFound. SetPropBag on a non-bag
// asserts as well as throwing.
TEST(WireObject, NestedBags) {
    auto bag = NewBag();
    bag->SetPropLong(1, 1);
    try {
        bag->GetPropBag(1);
        FAIL() << "no exception";
    } catch (const CWireObject::WrongPropType& e) {
        EXPECT_EQ(e.m_id, 1);
        EXPECT_EQ(e.m_actualKind, 3);
        EXPECT_EQ(e.m_expectedKind, 63);
        EXPECT_EQ(e.m_name, u"ZO_DESCRIPTION");
    }
    EXPECT_THROW(bag->GetPropBag(2), CWireObject::PropNotFound);
    {
        AssertCapture asserts;
        EXPECT_THROW(bag->SetPropBag(1), CWireObject::WrongPropType);
        EXPECT_TRUE(asserts.contains(
            "Property Name: ZO_DESCRIPTION Property Kind: 3 msg: SetPropBag() - wrong prop type! ProgBag expected!"));
    }

    // On an absent id, SetPropBag creates the nested bag and returns it, and GetPropBag then
    // returns that same object.
    auto child = bag->SetPropBag(2);
    ASSERT_TRUE(child);
    child->SetPropString(3, u"inner");
    EXPECT_EQ(bag->GetPropBag(2).get(), child.get());
    EXPECT_TRUE(bag->isBagProp(2));
    SAsciiString text;
    ASSERT_TRUE(bag->GetPropURLString(2, text));
    EXPECT_EQ(text, "3&3=inner,0P");
    // GetPropURLString reads only bag properties; for a long it returns 0.
    EXPECT_EQ(bag->GetPropURLString(1, text), 0);

    bag->SetPropURLString(5, SAsciiString("3&1,03"), kReadOnly);
    {
        AssertCapture asserts;
        // A read-only nested bag cannot be opened for writing, so SetPropBag throws
        // ReadOnlyProperty.
        EXPECT_THROW(bag->SetPropBag(5), CWireObject::ReadOnlyProperty);
    }

    // A copy of the bag shares the nested holder until SetPropBag copies it.
    auto copy = NewBag();
    copy->Set(*bag, ePropAll, false);
    // The change lands in the copy's own nested bag, so child still holds inner.
    copy->SetPropBag(2)->SetPropString(3, u"changed");
    EXPECT_EQ(StringAt(*child, 3), u"inner");

    // Text with bit 27 makes or refills a nested bag.
    ASSERT_TRUE(bag->SetPropString(6, SWCharString(u"3&1=5,03"), 1 << ePropBag));
    EXPECT_EQ(LongAt(*bag->GetPropBag(6), 1), 5);
    ASSERT_TRUE(bag->SetPropString(6, SWCharString(u"3&1=6,03"), 1 << ePropBag));
    EXPECT_EQ(LongAt(*bag->GetPropBag(6), 1), 6);
    AssertCapture asserts;
    // Without the bag bit, plain text cannot replace a nested bag: the call returns 0 and asserts.
    EXPECT_EQ(bag->SetPropString(6, SWCharString(u"plain")), 0);
    EXPECT_TRUE(asserts.contains(
        "Property Name: ZO_FLAGS Property Kind: 63 msg: SetPropString(SWCharString&) - can't overwrite non propertybag!"));
}

// UnsetPropBitBag creates an empty nested bag for an absent id and clears a flag on an existing
// bag holder, but the bag bit stays set. It returns false for a non-bag property and for a
// read-only one.
TEST(WireObject, UnsetPropBitBag) {
    auto bag = NewBag();
    EXPECT_TRUE(UnsetPropBitBag(*bag, 8, 0));  // creates an empty nested bag
    EXPECT_TRUE(bag->isBagProp(8));
    EXPECT_TRUE(bag->GetPropBag(8)->IsEmpty());

    bag->SetPropURLString(9, SAsciiString("3&1,03"), 1 << ePropDirty);
    EXPECT_TRUE(UnsetPropBitBag(*bag, 9, ePropDirty));
    CSmartRefCountPtr<const TypeHolder> h;
    bag->GetPropWireProp(9, h);
    EXPECT_FALSE(h->isPropBitSet(ePropDirty));
    EXPECT_TRUE(h->isPropBitSet(ePropBag));
    EXPECT_TRUE(UnsetPropBitBag(*bag, 9, ePropBag));  // the bag bit comes back
    bag->GetPropWireProp(9, h);
    EXPECT_TRUE(h->isPropBitSet(ePropBag));

    bag->SetPropLong(10, 1);
    EXPECT_FALSE(UnsetPropBitBag(*bag, 10, ePropDirty));
    bag->SetPropURLString(11, SAsciiString("3&1,03"), kReadOnly);
    EXPECT_FALSE(UnsetPropBitBag(*bag, 11, ePropDirty));
}

// The date-time reads back equal and reports as a date-time property. Its text uses dashes and
// colons, while FormatPropString substitutes it with dashes only. Only the start and end of the
// encoded text are compared.
TEST(WireObject, DateTimes) {
    auto bag = NewBag();
    const SDateTime when(2024, 3, 5, 14, 7, 9);
    ASSERT_TRUE(bag->SetPropDateTime(25, when));
    EXPECT_TRUE(bag->isDateTimeProp(25));
    SDateTime back;
    ASSERT_TRUE(bag->GetPropDateTime(25, back));
    EXPECT_EQ(back, when);
    EXPECT_EQ(StringAt(*bag, 25), u"2024-03-05 14:07:09");
    EXPECT_EQ(bag->FormatPropString(u"run-%ZO_CREATION_TIME%.log"), u"run-2024-03-05-14-07-09.log");
    const SAsciiString text = bag->MakeURLA();  // a date-time double: bit 28, kind 7
    EXPECT_EQ(text.substr(0, 10), "3&N=45356.");
    EXPECT_EQ(text.substr(text.size() - 3), ",47");

    // As a VARIANT the instant is wall-clock time in the caller's zone, and back.
    const STimeZone plusOneHour = STimeZone::FixedOffset(60);
    SVariant v;
    ASSERT_TRUE(bag->GetPropVARIANT(25, v, nullptr, &plusOneHour));
    ASSERT_EQ(v.vt, VT_DATE);
    SDateTime local;
    ASSERT_TRUE(sicDATEToSDateTime(v.date, local));
    // With a +60 minute zone, the VARIANT holds wall-clock time one hour ahead, so the difference
    // is 3600 * 1000 milliseconds. SetPropVARIANT with the same zone removes the shift again.
    EXPECT_EQ(local - when, 3600 * 1000);
    ASSERT_TRUE(bag->SetPropVARIANT(26, v, 0, &plusOneHour));
    ASSERT_TRUE(bag->GetPropDateTime(26, back));
    EXPECT_EQ(back, when);
}

// A VARIANT can replace an existing long only as a matching VT_I4; a BSTR fails with an assertion.
// Creating a bag property from a VARIANT needs a BSTR of bag text, and any other vt returns 0 and
// asserts.
TEST(WireObject, VariantSetters) {
    auto bag = NewBag();
    SVariant v;
    v.vt = VT_I4;
    v.lVal = 12;
    ASSERT_TRUE(bag->SetPropVARIANT(1, v));
    EXPECT_EQ(LongAt(*bag, 1), 12);
    v.lVal = 13;
    ASSERT_TRUE(bag->SetPropVARIANT(1, v));
    EXPECT_EQ(LongAt(*bag, 1), 13);

    AssertCapture asserts;
    SVariant text;
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(u"x");
    EXPECT_EQ(bag->SetPropVARIANT(1, text), 0);
    EXPECT_TRUE(asserts.contains("Property Name: ZO_DESCRIPTION Property Kind: 3 msg: SetPropVARIANT() - can't convert from VARIANT!"));
    EXPECT_EQ(bag->SetPropVARIANT(2, v, 1 << ePropBag), 0);
    EXPECT_TRUE(asserts.contains(
        "Property Name: ZO_ID Property Kind: 63 msg: SetPropVARIANT() - creation can't convert non-BSTR to propBag!"));

    SVariant bagText;
    bagText.vt = VT_BSTR;
    bagText.bstrVal = SysAllocString(u"3&1=4,03");
    ASSERT_TRUE(bag->SetPropVARIANT(2, bagText, 1 << ePropBag));
    EXPECT_EQ(LongAt(*bag->GetPropBag(2), 1), 4);
    // A bag property reads back as a BSTR of its text.
    ASSERT_TRUE(bag->GetPropVARIANT(2, v));
    EXPECT_EQ(BstrToString(v.bstrVal), u"3&1=4,03");
}

// Dump writes one line per property: the name, the value, then the flag names in parentheses.
// Strings are quoted in UTF-8, nested content is indented by a tab, and lines follow id order (3,
// 11, 12, 13, 25, 40).
TEST(WireObject, DumpListsPropertiesWithTheirFlags) {
    auto bag = NewBag();
    bag->SetPropString(3, u"q\u00e9");
    bag->SetPropBoolean(13, false, kReadOnly | (1 << ePropDirty));
    bag->SetPropDouble(12, 2.5);
    bag->SetPropInt64(11, 7);
    bag->SetPropDateTime(25, SDateTime(2024, 1, 2, 3, 4, 5));
    bag->SetPropBag(40)->SetPropLong(1, 1, 1 << ePropIndex);
    std::ostringstream os;
    bag->Dump(os, 0);
    EXPECT_EQ(os.str(),
              "ZO_NAME: \"q\xc3\xa9\" ()\n"
              "ZO_CHILDREN: 7 (longlong)\n"
              "ZO_OWNER: 2.5 (double)\n"
              "ZO_RUNNABLE_OBJECT: false (read-only dirty )\n"
              "ZO_CREATION_TIME:  2024/01/02 03:04:05 UTC ()\n"
              "ZO_USERGROUPS: <PropertyBag> ()\n"
              "\tZO_DESCRIPTION: 1 (index )\n");
}

// %NAME% becomes the property's text, with the name looked up case-insensitively. %% gives one
// percent sign, an absent property gives nothing, and an unclosed % stays as written.
TEST(WireObject, FormatPropString) {
    auto bag = NewBag();
    bag->SetPropString(3, u"report");
    bag->SetPropLong(2, 42);
    struct Case {
        const char16_t* pattern;
        const char16_t* expected;
    };
    const Case cases[] = {
        {u"%ZO_NAME%-%ZO_ID%.txt", u"report-42.txt"},
        {u"%zo_name%", u"report"},
        {u"100%% done", u"100% done"},
        {u"a %ZO_OWNER% b", u"a  b"},  // absent: nothing
        {u"tail %ZO_NAME", u"tail %ZO_NAME"},
        {u"", u""},
    };
    for (const auto& c : cases) EXPECT_EQ(bag->FormatPropString(c.pattern), c.expected) << SWCharString(c.pattern).toUtf8();
}

// GetPropertyIds lists ids in ascending order, and Find returns a zero-based position or -1.
// SafeCast gives back the bag for a CWireObject and null for another holder.
TEST(WireObject, SizesAndIds) {
    auto bag = NewBag();
    const std::uint32_t empty = bag->GetTotalSize();
    bag->SetPropLong(30, 1);
    bag->SetPropString(2, u"x");
    bag->SetPropLong(0x1000001, 1);
    EXPECT_GT(bag->GetTotalSize(), empty);
    CPropList ids;
    bag->GetPropertyIds(ids);
    EXPECT_EQ(ids.m_ids, (ZOArray<std::int32_t>{2, 30, 0x1000001}));
    EXPECT_EQ(ids.Find(30), 1);
    EXPECT_EQ(ids.Find(31), -1);
    EXPECT_EQ(CWireObject::SafeCast(bag.get()).get(), bag.get());
    LongHolder notABag;
    EXPECT_FALSE(CWireObject::SafeCast(&notABag));
}

// The array views keep the count at id 32 and element n under the numbered id for the text of n,
// with element 1 at 0x1000001; indexes start at 1. Remove deletes every match, ignoring case here
// (b also took B), closes the gap, and removes the emptied trailing ids.
TEST(WireObjectArray, CountElementsAndRemoval) {
    auto bag = NewBag();
    {
        CWireObject_Array list(*bag);  // no ZO_TOTAL: empty
        EXPECT_EQ(list.GetCount(), 0);
        for (const char16_t* s : {u"a", u"b", u"B", u"c"}) EXPECT_TRUE(list.Append(SWCharString(s)));
        EXPECT_EQ(list.GetCount(), 4);
        EXPECT_TRUE(list.Remove(SWCharString(u"b")));
        EXPECT_EQ(list.GetCount(), 2);
    }
    CWireObject_Array_const view(*bag);
    ASSERT_EQ(view.GetCount(), 2);
    SWCharString s;
    ASSERT_TRUE(view.GetAt(1, s));
    EXPECT_EQ(s, u"a");
    ASSERT_TRUE(view.GetAt(2, s));
    EXPECT_EQ(s, u"c");
    EXPECT_FALSE(view.GetAt(3, s));
    EXPECT_FALSE(bag->isStringProp(u"3"));
    EXPECT_FALSE(bag->isStringProp(u"4"));
    EXPECT_EQ(LongAt(*bag, 32), 2);
    EXPECT_EQ(StringAt(*bag, 0x1000001), u"a");  // element 1 is the numbered id "1"

    AssertCapture asserts;
    // Index 0 is refused with an assertion.
    EXPECT_FALSE(view.GetAt(0, s));
    EXPECT_TRUE(asserts.contains("index > 0"));

    CWireObject_Array list(*bag);
    EXPECT_TRUE(list.SetAt(1, SWCharString(u"A")));   // inside the list
    EXPECT_TRUE(list.SetAt(3, SWCharString(u"d")));   // extends it by one
    EXPECT_FALSE(list.SetAt(5, SWCharString(u"f")));  // a gap: written, count unchanged
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_TRUE(bag->isStringProp(u"5"));

    auto numbers = NewBag();
    CWireObject_Array longs(*numbers);
    for (std::int32_t n : {4, 5, 4, 6}) EXPECT_TRUE(longs.Append(n));
    EXPECT_TRUE(longs.Remove(4));
    std::int32_t v = 0;
    ASSERT_EQ(longs.GetCount(), 2);
    ASSERT_TRUE(longs.GetAt(1, v));
    EXPECT_EQ(v, 5);
    ASSERT_TRUE(longs.GetAt(2, v));
    EXPECT_EQ(v, 6);

    auto broken = NewBag();
    broken->SetPropLong(32, -1);
    // A negative count at id 32 makes both views throw Error_NotAnArray on construction.
    EXPECT_THROW(CWireObject_Array_const{*broken}, CWireObject_Array_const::Error_NotAnArray);
    EXPECT_THROW(CWireObject_Array{*broken}, CWireObject_Array::Error_NotAnArray);
}
