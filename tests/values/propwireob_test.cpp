/*
 * Tests CPropWireObject, a property bag with typed add, set, get and remove, per-property flag
 * words carrying dirty, removal, hidden, date and read-only bits, and nested bags handed out as
 * wrappers linked to their parent. It also covers member lists driven by a count property,
 * renames, copies, and the text written by MakeURLA and MakeFullURLA. Tests call
 * CleanupDirtyProperties before a change so the dirty bit seen afterwards comes from that change
 * alone. CTopLevelPropWireObjectPtr holds the root of a tree, and the last test checks that
 * dropping it frees the root and detaches the children.
 */
#include <gtest/gtest.h>

#include <functional>

#include "quixlibhelper/propwireob.h"
#include "tarnlib/diag.h"

using namespace Roradirezozor301;
using namespace TarnLib301;

namespace {

using Bag = CPropWireObject::Ptr;

// Set on any change and cleared by CleanupDirtyProperties; a change inside a nested bag also sets
// it on every ancestor's bag property.
constexpr std::uint32_t kDirty = 1u << 29;
// At top level RemoveProperty keeps the property with this bit and the dirty bit, so the removal
// can be written out.
constexpr std::uint32_t kDelete = 1u << 26;
constexpr std::int32_t kBagFlag = 1 << 27;
// Properties with this bit are listed by GetHiddenPropertyArray rather than GetPropertyArray.
constexpr std::int32_t kHidden = 1 << 24;
// Bit 31; SetProperty refuses a differing value, and SetPropAny refuses any.
constexpr std::int32_t kReadOnly = std::int32_t(0x80000000);
constexpr std::int32_t kTotal = 32;  // ZO_TOTAL

// The zone converts VT_DATE variants to and from the UTC dates the bag stores.
Bag NewBag(UrlVersion v = TypeHolder::Version3, const STimeZone& zone = STimeZone::TZ_UTC) {
    return MakeSmartRefCount<CPropWireObject>(zone, v);
}

// Set on date-valued properties, so the typed-family check masks it out before comparing flags.
constexpr std::uint32_t kDateTime = 1u << 28;

// EXPECT rather than ASSERT lets the calling test go on and report further mismatches.
std::uint32_t FlagsOf(const CPropWireObject& bag, std::int32_t id) {
    std::int32_t f = 0;
    EXPECT_TRUE(bag.GetPropertyFlags(id, f)) << id;
    return static_cast<std::uint32_t>(f);
}

bool IsDirty(const CPropWireObject& bag, std::int32_t id) { return (FlagsOf(bag, id) & kDirty) != 0; }
bool IsRemoved(const CPropWireObject& bag, std::int32_t id) { return (FlagsOf(bag, id) & kDelete) != 0; }

std::int32_t LongOf(const CPropWireObject& bag, std::int32_t id) {
    std::int32_t v = -1, f = 0;
    EXPECT_TRUE(bag.GetProperty(id, v, f)) << id;
    return v;
}

SWCharString TextOf(const CPropWireObject& bag, std::int32_t id) {
    SWCharString v;
    std::int32_t f = 0;
    EXPECT_TRUE(bag.GetProperty(id, v, f)) << id;
    return v;
}

std::vector<std::int32_t> Ids(const ZOArray<PropertyArrayElement>& a) {
    std::vector<std::int32_t> ids;
    for (const auto& e : a) ids.push_back(e.m_Id);
    return ids;
}

// A nested bag of `parent` under id, created when absent.
Bag Child(CPropWireObject& parent, std::int32_t id) {
    // AddPropertyBag also succeeds when the id is already a bag, so this returns the existing
    // wrapper too.
    EXPECT_TRUE(parent.AddPropertyBag(id)) << id;
    Bag child;
    EXPECT_EQ(parent.GetPropertyBag(id, child), ePropWireObSuccess) << id;
    return child;
}

SVariant VariantOf(std::int32_t v) {
    SVariant var;
    var.vt = VT_I4;
    var.lVal = v;
    return var;
}

SVariant DateVariant(double date) {
    SVariant var;
    var.vt = VT_DATE;
    var.date = date;
    return var;
}

// Add, an unchanged Set, a changed Set and a refused Add of one value type.
template <class T>
void CheckTypedFamily(const char* what, const T& first, const T& second) {
    SCOPED_TRACE(what);
    auto bag = NewBag();
    constexpr std::int32_t id = 700;
    ASSERT_TRUE(bag->AddProperty(id, first, 0x100));
    // Drops the low eight bits and the date bit, so a date added with 0x100 compares as kDirty |
    // 0x100 like every other type.
    const std::uint32_t mask = ~(0xFFu | kDateTime);
    EXPECT_EQ(FlagsOf(*bag, id) & mask, kDirty | 0x100u);
    // An existing id refuses Add even with a different value.
    EXPECT_FALSE(bag->AddProperty(id, second, 0));  // it exists

    // Clears the dirty bit so the next two Sets show whether each one marks the property.
    bag->CleanupDirtyProperties();
    ASSERT_TRUE(bag->SetProperty(id, first));
    EXPECT_FALSE(IsDirty(*bag, id)) << "the same value marks nothing";

    ASSERT_TRUE(bag->SetProperty(id, second));
    EXPECT_EQ(FlagsOf(*bag, id) & mask, kDirty | 0x100u) << "a change keeps the flags and marks the property";
    T back{};
    std::int32_t flags = 0;
    ASSERT_TRUE(bag->GetProperty(id, back, flags));
    // Variants are compared by type tag and long value, the only fields VariantOf sets.
    if constexpr (std::is_same_v<T, SVariant>) {
        EXPECT_EQ(back.vt, second.vt);
        EXPECT_EQ(back.lVal, second.lVal);
    } else {
        EXPECT_EQ(back, second);
    }
    EXPECT_EQ(static_cast<std::uint32_t>(flags) & mask, kDirty | 0x100u);
}

}  // namespace

TEST(PropWireObject, TypedFamilies) {
    // Second values reach edges: a large negative long, 1e300, a date with 500 milliseconds, an
    // empty string.
    CheckTypedFamily<std::int32_t>("long", 7, -70000);
    CheckTypedFamily<std::int16_t>("short", 3, -4);
    CheckTypedFamily<bool>("bool", false, true);
    CheckTypedFamily<double>("double", 0.25, 1e300);
    CheckTypedFamily<SDateTime>("date", SDateTime(2024, 3, 5, 14, 7, 9), SDateTime(1999, 12, 31, 23, 59, 59, 500));
    CheckTypedFamily<SWCharString>("string", u"r\u00e9port", u"");
    CheckTypedFamily<SVariant>("variant", VariantOf(5), VariantOf(6));
}

TEST(PropWireObject, VariantByNameAndStringPointers) {
    auto bag = NewBag();
    // Names are looked up case-insensitively, so "zo_name" is id 3, and a VT_I4 variant is stored
    // as a long readable through LongOf.
    ASSERT_TRUE(bag->AddProperty(SWCharStringCI(u"zo_name"), VariantOf(9)));
    SVariant back;
    std::int32_t flags = 0;
    ASSERT_TRUE(bag->GetProperty(SWCharStringCI(u"ZO_NAME"), back, flags));
    EXPECT_EQ(back.lVal, 9);
    ASSERT_TRUE(bag->SetProperty(SWCharStringCI(u"ZO_NAME"), VariantOf(10)));
    EXPECT_EQ(LongOf(*bag, 3), 10);

    // Plain char16_t pointers are accepted as string values by both Add and Set.
    ASSERT_TRUE(bag->AddProperty(4, u"pointer"));
    ASSERT_TRUE(bag->SetProperty(4, u"changed"));
    EXPECT_EQ(TextOf(*bag, 4), u"changed");
}

TEST(PropWireObject, RefusalsChangeNothingAndStayQuiet) {
    auto bag = NewBag();
    ASSERT_TRUE(bag->AddProperty(1, std::int32_t(5), kReadOnly));
    ASSERT_TRUE(bag->AddProperty(2, SWCharString(u"text")));
    bag->CleanupDirtyProperties();

    // Refused Sets and Adds return false without raising diagnostics; the counter below proves
    // none fired.
    AssertCapture asserts;
    EXPECT_FALSE(bag->SetProperty(1, std::int32_t(6)));       // read-only
    // A read-only property accepts its own value because nothing changes.
    EXPECT_TRUE(bag->SetProperty(1, std::int32_t(5)));        // unchanged: nothing to refuse
    EXPECT_FALSE(bag->SetProperty(2, std::int32_t(6)));       // another type
    EXPECT_FALSE(bag->SetProperty(2, VariantOf(6)));          // another type through a VARIANT
    EXPECT_FALSE(bag->AddProperty(2, std::int32_t(6)));       // exists
    EXPECT_EQ(asserts.count(), 0u);

    EXPECT_EQ(LongOf(*bag, 1), 5);
    EXPECT_EQ(TextOf(*bag, 2), u"text");
    EXPECT_FALSE(IsDirty(*bag, 1));
    EXPECT_FALSE(IsDirty(*bag, 2));

    // The typed getter names the type it wanted.
    std::int32_t v = 0, f = 0;
    // Unlike the setters, a typed getter asked for the wrong type does raise a diagnostic.
    EXPECT_FALSE(bag->GetProperty(2, v, f));
    EXPECT_TRUE(asserts.contains("2 is not a property of type CORBA_tk_long."));
    // An absent id returns false.
    EXPECT_FALSE(bag->GetProperty(99, v, f));
}

TEST(PropWireObject, RemovalAtTopLevelLeavesAMark) {
    auto bag = NewBag();
    ASSERT_TRUE(bag->AddProperty(5, std::int32_t(1)));
    ASSERT_TRUE(bag->AddProperty(6, std::int32_t(2)));
    bag->CleanupDirtyProperties();

    // The property is marked rather than erased, and GetPropertyArray skips it.
    ASSERT_TRUE(bag->RemoveProperty(5));
    EXPECT_EQ(FlagsOf(*bag, 5) & (kDirty | kDelete), kDirty | kDelete);
    // A second removal of a marked property fails, as does one of an absent id.
    EXPECT_FALSE(bag->RemoveProperty(5)) << "already removed";
    EXPECT_FALSE(bag->RemoveProperty(77)) << "absent";
    ZOArray<PropertyArrayElement> listed;
    bag->GetPropertyArray(listed);
    EXPECT_EQ(Ids(listed), std::vector<std::int32_t>{6});
    // The mark travels: flags digit 9 is bits 26 and 29.
    EXPECT_EQ(bag->MakeURLA(), "3&5=1,93&6=2,03");

    // Setting the same value again revives it without a new change.
    bag->CleanupDirtyProperties();
    // Both bits clear, and no dirty bit is set because the value did not change.
    ASSERT_TRUE(bag->SetProperty(5, std::int32_t(1)));
    EXPECT_EQ(FlagsOf(*bag, 5) & (kDirty | kDelete), 0u);

    // Adding over a removal mark works for any type and clears the mark.
    ASSERT_TRUE(bag->RemoveProperty(6));
    // Adding over a removal mark may change the type; the result is dirty but not removed, and a
    // further Add fails.
    ASSERT_TRUE(bag->AddProperty(6, SWCharString(u"now text")));
    EXPECT_EQ(FlagsOf(*bag, 6) & (kDirty | kDelete), kDirty);
    EXPECT_EQ(TextOf(*bag, 6), u"now text");
    EXPECT_FALSE(bag->AddProperty(6, SWCharString(u"again")));
}

TEST(PropWireObject, RemovingASharedValueLeavesTheOtherBag) {
    auto a = NewBag();
    ASSERT_TRUE(a->AddProperty(5, std::int32_t(1)));
    // The copy shares value holders, so removing and then changing id 5 in b must copy first and
    // leave a's value and flags as they were.
    auto b = MakeSmartRefCount<CPropWireObject>(*a);  // shares the value
    ASSERT_TRUE(b->RemoveProperty(5));
    ASSERT_TRUE(b->SetProperty(5, std::int32_t(2)));
    EXPECT_FALSE(IsRemoved(*a, 5));
    EXPECT_EQ(LongOf(*a, 5), 1);
    EXPECT_EQ(LongOf(*b, 5), 2);
}

TEST(PropWireObject, NestedBagsMarkEveryAncestor) {
    auto top = CTopLevelPropWireObjectPtr::Create();
    ASSERT_TRUE(top->AddProperty(1, std::int32_t(1)));
    Bag mid = Child(*top, 40);
    Bag leaf = Child(*mid, 41);
    // Each wrapper knows its parent and the id it sits under, which is what lets a change climb to
    // the root.
    EXPECT_EQ(leaf->getParent().get(), mid.get());
    EXPECT_EQ(leaf->getParentPropId(), 41);
    EXPECT_EQ(mid->getParent().get(), top.get());

    // Handed out once: the same wrapper every time.
    Bag again;
    // True only once a wrapper for that id has been handed out; id 42 was never created.
    EXPECT_TRUE(top->IsPropertyBagCreated(40, again));
    EXPECT_EQ(again.get(), mid.get());
    ASSERT_EQ(top->GetPropertyBag(40, again), ePropWireObSuccess);
    EXPECT_EQ(again.get(), mid.get());
    EXPECT_FALSE(mid->IsPropertyBagCreated(42, again));

    top->CleanupDirtyProperties();
    mid->CleanupDirtyProperties();
    // Adding in the leaf marks 41 in mid and 40 in top but not the sibling id 1.
    ASSERT_TRUE(leaf->AddProperty(3, SWCharString(u"deep")));
    EXPECT_TRUE(IsDirty(*mid, 41));
    EXPECT_TRUE(IsDirty(*top, 40));
    EXPECT_FALSE(IsDirty(*top, 1));
    // The wrapper is the nested bag: the root's text shows the change.
    EXPECT_EQ(top->MakeURLA(), "3&1=1,03&c={3&d={3&3=deep,8P},?z},?z");

    // A removal inside a nested bag erases the property and marks upwards.
    top->CleanupDirtyProperties();
    mid->CleanupDirtyProperties();
    // Inside a nested bag a removal erases the property outright instead of leaving a mark, so the
    // leaf is empty and a second removal fails.
    ASSERT_TRUE(leaf->RemoveProperty(3));
    EXPECT_TRUE(leaf->IsEmpty());
    EXPECT_TRUE(IsDirty(*top, 40));
    EXPECT_FALSE(leaf->RemoveProperty(3));
}

TEST(PropWireObject, NestedBagResults) {
    auto top = CTopLevelPropWireObjectPtr::Create();
    ASSERT_TRUE(top->AddProperty(1, std::int32_t(1)));
    Bag bag;
    // An absent id gives NotFound and a long gives NotABag; AddPropertyBag refuses to turn the
    // long into a bag.
    EXPECT_EQ(top->GetPropertyBag(2, bag), ePropWireObNotFound);
    EXPECT_EQ(top->GetPropertyBag(1, bag), ePropWireObNotABag);
    EXPECT_FALSE(top->AddPropertyBag(1));
    ASSERT_TRUE(top->AddPropertyBag(2));
    EXPECT_TRUE(IsDirty(*top, 2));
    EXPECT_TRUE(top->AddPropertyBag(2)) << "already a bag";
    // A name resolves to its id for bag lookup too.
    EXPECT_EQ(top->GetPropertyBag(SWCharStringCI(u"zo_id"), bag), ePropWireObSuccess);  // ZO_ID is 2
}

TEST(PropWireObject, NestedTextIsDecodedWhenHandedOut) {
    auto top = CTopLevelPropWireObjectPtr(MakeSmartRefCount<CPropWireObject>());
    // The bag property 40 is loaded as text and turned into a bag only when GetPropertyBag hands
    // it out; changes through the wrapper then appear in the root's text.
    ASSERT_TRUE(top->Set(std::string_view("3&2=7,03&c={3&1=1,08},2z"), true));
    Bag nested;
    ASSERT_EQ(top->GetPropertyBag(40, nested), ePropWireObSuccess);
    bool on = false;
    std::int32_t f = 0;
    ASSERT_TRUE(nested->GetProperty(1, on, f));
    EXPECT_TRUE(on);
    ASSERT_TRUE(nested->SetProperty(1, false));
    EXPECT_EQ(top->MakeURLA(), "3&2=7,03&c={3&1,88},?z");
    // The text of the bag property goes through the wrapper too.
    EXPECT_EQ(TextOf(*top, 40), u"3&1,88");
}

TEST(PropWireObject, FullTextCleansChangedChildren) {
    auto top = CTopLevelPropWireObjectPtr::Create();
    Bag a = Child(*top, 40);
    Bag b = Child(*top, 41);
    ASSERT_TRUE(a->AddProperty(1, std::int32_t(1)));
    ASSERT_TRUE(b->AddProperty(1, std::int32_t(2)));
    top->CleanupDirtyProperties();
    a->CleanupDirtyProperties();
    b->CleanupDirtyProperties();
    ASSERT_TRUE(b->SetProperty(1, std::int32_t(3)));
    // MarkPropertyDirty marks only inside a and does not climb to top.
    ASSERT_TRUE(a->MarkPropertyDirty(1));  // dirty inside, but its holder in top is clean

    // b changed: carried whole, dirty in top, clean inside. a is untouched.
    EXPECT_EQ(top->MakeFullURLA(), "3&c={3&1=1,83},2z&d={3&1=3,03},?z");
    // Writing the full text cleared b's inner dirty bit, but a's stays set because a was not
    // written as changed.
    EXPECT_FALSE(IsDirty(*b, 1));
    EXPECT_TRUE(IsDirty(*a, 1));
    EXPECT_TRUE(IsDirty(*top, 41));
    // A second full write gives the same text, so clearing b's inner bit has no effect on the
    // output.
    EXPECT_EQ(top->MakeFullURLW(), SWCharString(u"3&c={3&1=1,83},2z&d={3&1=3,03},?z"));
}

TEST(PropWireObject, PropertyArrays) {
    auto bag = NewBag();
    ASSERT_TRUE(bag->AddProperty(3, SWCharString(u"name")));
    ASSERT_TRUE(bag->AddProperty(2, std::int32_t(1), kHidden));
    ASSERT_TRUE(bag->AddProperty(4, std::int32_t(1)));
    ASSERT_TRUE(bag->AddProperty(5, std::int32_t(1), kHidden));
    // Removing shown id 4 and hidden id 5 takes them out of both lists.
    ASSERT_TRUE(bag->RemoveProperty(4));
    ASSERT_TRUE(bag->RemoveProperty(5));

    ZOArray<PropertyArrayElement> shown, hidden;
    bag->GetPropertyArray(shown);
    bag->GetHiddenPropertyArray(hidden);
    EXPECT_EQ(Ids(shown), std::vector<std::int32_t>{3});
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].m_Name, SWCharStringCI(u"ZO_NAME"));
    EXPECT_EQ(Ids(hidden), std::vector<std::int32_t>{2});
    EXPECT_EQ(hidden[0].m_Name, SWCharStringCI(u"ZO_ID"));

    CPropList ids;
    bag->GetPropertyIds(ids);
    // Ids 2, 3, 4 and 5 are all counted, the last two as removal marks.
    EXPECT_EQ(ids.GetSize(), 4);  // removal marks are properties too
}

TEST(PropWireObject, DatesThroughVariantsUseTheBagsZone) {
    // With an offset of 60, local noon is 11:00 UTC: the variant's date is read in the bag's zone,
    // stored as UTC, and converted back to the same DATE value on a variant read.
    const auto zone = STimeZone::FixedOffset(60);
    auto bag = NewBag(TypeHolder::Version3, zone);
    double noonThere = 0;
    ASSERT_TRUE(sicSDateTimeToDATE(SDateTime(2024, 3, 5, 12, 0, 0), noonThere));
    ASSERT_TRUE(bag->AddProperty(9, DateVariant(noonThere)));
    SDateTime utc;
    std::int32_t f = 0;
    ASSERT_TRUE(bag->GetProperty(9, utc, f));
    EXPECT_EQ(utc, SDateTime(2024, 3, 5, 11, 0, 0));
    EXPECT_NE(static_cast<std::uint32_t>(f) & kDateTime, 0u);
    SVariant back;
    ASSERT_TRUE(bag->GetProperty(9, back, f));
    EXPECT_EQ(back.vt, VT_DATE);
    EXPECT_DOUBLE_EQ(back.date, noonThere);

    bag->CleanupDirtyProperties();
    ASSERT_TRUE(bag->SetProperty(9, DateVariant(noonThere)));
    EXPECT_FALSE(IsDirty(*bag, 9));
    // Setting the same instant as a variant or as a UTC date does not mark the property.
    ASSERT_TRUE(bag->SetProperty(9, SDateTime(2024, 3, 5, 11, 0, 0)));
    EXPECT_FALSE(IsDirty(*bag, 9)) << "the same instant";
}

TEST(PropWireObject, Members) {
    auto top = CTopLevelPropWireObjectPtr::Create();
    // AddMember needs a count property, chosen by SetMemberManagedProperties.
    EXPECT_FALSE(top->AddMember(SWCharString(u"a"))) << "no count property yet";
    ASSERT_TRUE(top->AddProperty(kTotal, SWCharString(u"0"), 0x100));
    // The text count "0" becomes a long of 0 and keeps its 0x100 flag.
    ASSERT_TRUE(top->SetMemberManagedProperties(kTotal, SWCharStringCI()));
    std::int32_t count = -1;
    ASSERT_TRUE(top->GetMemberCount(count));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(FlagsOf(*top, kTotal) & 0x100u, 0x100u) << "the text count became a long with its flags";

    ASSERT_TRUE(top->AddMember(SWCharString(u"a")));
    ASSERT_TRUE(top->AddMember(std::int32_t(2)));
    ASSERT_TRUE(top->AddMember(SWCharString(u"c")));
    Bag fourth;
    // AddMemberBag appends a nested bag as the next member and hands out its wrapper.
    ASSERT_TRUE(top->AddMemberBag(&fourth));
    ASSERT_TRUE(fourth->AddProperty(3, SWCharString(u"inner")));
    ASSERT_TRUE(top->GetMemberCount(count));
    EXPECT_EQ(count, 4);
    // With no prefix, member n sits at id 0x1000000 + n, whose name is the number, so member 3 is
    // named "3".
    EXPECT_EQ(top->GetMemberProp(3), u"3");
    EXPECT_EQ(TextOf(*top, 0x1000001), u"a") << "member 1 is the group-1 id 1";

    SWCharString text;
    std::int32_t number = 0, f = 0;
    ASSERT_TRUE(top->GetMember(3, text, f));
    EXPECT_EQ(text, u"c");
    ASSERT_TRUE(top->GetMember(2, number, f));
    EXPECT_EQ(number, 2);
    // Members are numbered from 1, a typed read fails on a member of another type, and member 0
    // does not exist.
    EXPECT_FALSE(top->GetMember(1, number, f)) << "member 1 is text";
    EXPECT_FALSE(top->GetMember(0, text, f));
    Bag same;
    ASSERT_EQ(top->GetMemberBag(4, same), ePropWireObSuccess);
    EXPECT_EQ(same.get(), fourth.get());

    // Setting: inside the list, one past its end, never leaving a gap.
    EXPECT_TRUE(top->SetMember(1, SWCharString(u"A")));
    // SetMember accepts positions 1 to count + 1; count + 1 appends and raises the count, anything
    // beyond is refused.
    EXPECT_FALSE(top->SetMember(7, SWCharString(u"gap")));
    EXPECT_FALSE(top->GetMember(7, text, f));
    EXPECT_TRUE(top->SetMember(5, VariantOf(5)));
    ASSERT_TRUE(top->GetMemberCount(count));
    EXPECT_EQ(count, 5);

    // Removing member 2 moves the others down, the handed-out bag with them.
    ASSERT_TRUE(top->RemoveMember(2));
    ASSERT_TRUE(top->GetMemberCount(count));
    EXPECT_EQ(count, 4);
    ASSERT_TRUE(top->GetMember(2, text, f));
    EXPECT_EQ(text, u"c");
    EXPECT_EQ(fourth->getParentPropId(), 0x1000003);
    ASSERT_EQ(top->GetMemberBag(3, same), ePropWireObSuccess);
    EXPECT_EQ(same.get(), fourth.get());
    ASSERT_TRUE(top->GetMember(4, number, f));
    EXPECT_EQ(number, 5);
    // With the count now 4, the old position 5 holds a removal mark and RemoveMember(5) fails.
    EXPECT_TRUE(IsRemoved(*top, 0x1000005)) << "the old last position is a removal mark";
    top->CleanupDirtyProperties();
    ASSERT_TRUE(fourth->SetProperty(3, SWCharString(u"moved")));
    // A change in the moved bag marks its new id.
    EXPECT_TRUE(IsDirty(*top, 0x1000003));
    EXPECT_FALSE(top->RemoveMember(5));
}

TEST(PropWireObject, MembersWithAPrefix) {
    auto bag = NewBag();
    // With the prefix ZO_FILE, member 1 is the numbered name ZO_FILE1, and an absent count
    // property is created as 0.
    ASSERT_TRUE(bag->SetMemberManagedProperties(kTotal, SWCharStringCI(u"ZO_FILE")));
    EXPECT_EQ(LongOf(*bag, kTotal), 0) << "an absent count is created";
    ASSERT_TRUE(bag->AddMember(SWCharString(u"x.rpt")));
    EXPECT_EQ(bag->GetMemberProp(1), u"ZO_FILE1");
    EXPECT_EQ(TextOf(*bag, CWireObject::LookupProperty(u"ZO_FILE1")), u"x.rpt");

    ASSERT_TRUE(bag->AddProperty(50, SWCharString(u"many")));
    // A count must be a long or number text; the word "many" and the double 1.5 are both refused.
    EXPECT_FALSE(bag->SetMemberManagedProperties(50, SWCharStringCI())) << "the count's text is no number";
    ASSERT_TRUE(bag->AddProperty(51, 1.5));
    EXPECT_FALSE(bag->SetMemberManagedProperties(51, SWCharStringCI()));
}

TEST(PropWireObject, RenameMovesValueAndHandedOutBag) {
    auto top = CTopLevelPropWireObjectPtr::Create();
    ASSERT_TRUE(top->AddProperty(3, SWCharString(u"n"), 0x100));
    Bag nested = Child(*top, 40);
    ASSERT_TRUE(nested->AddProperty(1, std::int32_t(1)));
    ASSERT_TRUE(top->AddProperty(2, std::int32_t(1)));
    top->CleanupDirtyProperties();

    // A rename fails when the target exists or the source is absent; a rename to the same id in
    // another letter case succeeds.
    EXPECT_FALSE(top->RenameProperty(u"ZO_NAME", u"ZO_ID")) << "the target exists";
    EXPECT_FALSE(top->RenameProperty(u"ZO_TABLE", u"ZO_TYPE")) << "no source";
    EXPECT_TRUE(top->RenameProperty(u"ZO_NAME", u"zo_name"));

    // The value and its 0x100 flag move to id 4, which is marked dirty, while id 3 keeps a removal
    // mark.
    ASSERT_TRUE(top->RenameProperty(u"ZO_NAME", u"ZO_TABLE"));
    EXPECT_EQ(TextOf(*top, 4), u"n");
    EXPECT_EQ(FlagsOf(*top, 4) & ~0xFFu, kDirty | 0x100u);
    EXPECT_TRUE(IsRemoved(*top, 3));

    const auto id50 = CWireObject::LookupProperty(u"ZO_FILES");
    ASSERT_EQ(id50, 50);
    // The escape form #40# names the nameless id 40; the handed-out wrapper moves with the value,
    // so later changes mark 50, not 40.
    ASSERT_TRUE(top->RenameProperty(u"#40#", u"ZO_FILES"));
    EXPECT_EQ(nested->getParentPropId(), 50);
    Bag moved;
    ASSERT_EQ(top->GetPropertyBag(50, moved), ePropWireObSuccess);
    EXPECT_EQ(moved.get(), nested.get());
    EXPECT_TRUE(IsRemoved(*top, 40));
    top->CleanupDirtyProperties();
    ASSERT_TRUE(nested->SetProperty(1, std::int32_t(2)));
    EXPECT_TRUE(IsDirty(*top, 50));
    EXPECT_FALSE(IsDirty(*top, 40));
    // The removal mark of a bag carries no contents.
    EXPECT_EQ(top->MakeURLA(), "3&2=1,03&3=n,1001P&4=n,0001P&c={},3z&m={3&1=2,83},?z");
}

TEST(PropWireObject, CopyProperty) {
    auto src = CTopLevelPropWireObjectPtr::Create();
    ASSERT_TRUE(src->AddProperty(1, std::int32_t(5), 0x100));
    Bag nested = Child(*src, 40);
    ASSERT_TRUE(nested->AddProperty(1, std::int32_t(1)));
    auto dst = CTopLevelPropWireObjectPtr::Create();
    ASSERT_TRUE(dst->AddProperty(2, std::int32_t(0), kReadOnly));

    // With no value given, src's value and flags are copied; with a VARIANT the copy takes that
    // value and leaves src unchanged.
    ASSERT_TRUE(dst->CopyProperty(1, src.ptr(), nullptr));
    EXPECT_EQ(LongOf(*dst, 1), 5);
    EXPECT_EQ(FlagsOf(*dst, 1) & 0x100u, 0x100u);
    const auto value = VariantOf(8);
    ASSERT_TRUE(dst->CopyProperty(1, src.ptr(), &value));
    EXPECT_EQ(LongOf(*dst, 1), 8);
    EXPECT_EQ(LongOf(*src, 1), 5);

    // CopyProperty fails when src lacks the id, when dst's property is read-only, and when the
    // VARIANT's type does not fit the long; a failure leaves dst's value at 8.
    EXPECT_FALSE(dst->CopyProperty(3, src.ptr(), nullptr)) << "src lacks it";
    EXPECT_FALSE(dst->CopyProperty(2, dst.ptr(), &value)) << "read-only";
    const auto text = [] {
        SVariant v;
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocString(u"x");
        return v;
    }();
    EXPECT_FALSE(dst->CopyProperty(1, src.ptr(), &text)) << "a string for a long";
    EXPECT_EQ(LongOf(*dst, 1), 8);

    // A handed-out nested bag is copied, not shared.
    ASSERT_TRUE(dst->CopyProperty(40, src.ptr(), nullptr));
    ASSERT_TRUE(nested->SetProperty(1, std::int32_t(2)));
    EXPECT_EQ(TextOf(*dst, 40), u"3&1=1,83");
    EXPECT_EQ(TextOf(*src, 40), u"3&1=2,83");
}

TEST(PropWireObject, CopiesOfATreeAreIndependent) {
    auto top = CTopLevelPropWireObjectPtr::Create(STimeZone::FixedOffset(120), TypeHolder::Version2);
    Bag a = Child(*top, 40);
    Bag deep = Child(*a, 41);
    ASSERT_TRUE(deep->AddProperty(1, std::int32_t(1)));
    // The copy keeps the root's version and zone and writes the same text, but later changes to
    // the original tree do not reach it.
    CTopLevelPropWireObjectPtr copy(MakeSmartRefCount<CPropWireObject>(*top));
    EXPECT_EQ(copy->getVersion(), TypeHolder::Version2);
    EXPECT_EQ(copy->GetTimeZone(), STimeZone::FixedOffset(120));
    const SAsciiString before = copy->MakeURLA();
    EXPECT_EQ(before, top->MakeURLA());

    ASSERT_TRUE(deep->SetProperty(1, std::int32_t(2)));
    ASSERT_TRUE(a->AddProperty(2, std::int32_t(3)));
    EXPECT_EQ(copy->MakeURLA(), before);
    EXPECT_NE(top->MakeURLA(), before);

    // A copy made for Version3 writes its nested bags in that version and holds the value 2
    // present when it was made, not the later 4.
    CTopLevelPropWireObjectPtr v3(MakeSmartRefCount<CPropWireObject>(top.get(), TypeHolder::Version3));
    EXPECT_EQ(v3->getVersion(), TypeHolder::Version3);
    ASSERT_TRUE(deep->SetProperty(1, std::int32_t(4)));
    EXPECT_EQ(TextOf(*v3, 40)[0], u'3');
    EXPECT_NE(v3->MakeURLA().find("1=2"), -1);
}

TEST(PropWireObject, LoadingCutsReplacedNestedBags) {
    auto top = CTopLevelPropWireObjectPtr::Create();
    Bag a = Child(*top, 40);
    Bag b = Child(*top, 41);
    // Loading text that replaces id 40 detaches a's wrapper, while b under id 41 stays linked;
    // RemoveAll then detaches every child.
    ASSERT_TRUE(top->Set(std::string_view("3&c={3&1=1,03},2z"), false));
    EXPECT_FALSE(a->getParent()) << "replaced by the text";
    EXPECT_TRUE(b->getParent()) << "untouched";

    top->RemoveAll();
    EXPECT_FALSE(b->getParent());
    EXPECT_TRUE(top->IsEmpty());

    // A nested bag's own parent link survives its RemoveAll.
    Bag c = Child(*top, 42);
    Bag d = Child(*c, 43);
    // RemoveAll on a nested bag detaches its own children but keeps its link to top.
    c->RemoveAll();
    EXPECT_EQ(c->getParent().get(), top.get());
    EXPECT_FALSE(d->getParent());
}

TEST(PropWireObject, MappedProperties) {
    auto bag = NewBag();
    EXPECT_FALSE(bag->GetMappedProperties());
    auto mapped = NewBag();
    bag->SetMappedProperties(mapped);
    EXPECT_EQ(bag->GetMappedProperties().get(), mapped.get());
    // A copy does not take over the mapped properties.
    auto copy = MakeSmartRefCount<CPropWireObject>(*bag);
    EXPECT_FALSE(copy->GetMappedProperties());
}

namespace {

// A root that reports its destruction.
class WatchedBag : public CPropWireObject {
public:
    explicit WatchedBag(bool& gone) : m_gone(gone) {}

protected:
    // Protected so the bag is destroyed only when its reference count drops, which sets the
    // caller's flag.
    ~WatchedBag() override { m_gone = true; }

private:
    bool& m_gone;
};

}  // namespace

TEST(PropWireObject, TopLevelPointerFreesTheTree) {
    bool gone = false;
    Bag leaf;
    {
        CTopLevelPropWireObjectPtr top(MakeSmartRefCount<WatchedBag>(gone));
        Bag mid = Child(*top, 40);
        leaf = Child(*mid, 41);
        ASSERT_TRUE(leaf->AddProperty(1, std::int32_t(1)));
        {
            // Another top-level pointer going away leaves the tree linked.
            CTopLevelPropWireObjectPtr second = top;
            CTopLevelPropWireObjectPtr third;
            third = second;
        }
        top->CleanupDirtyProperties();
        ASSERT_TRUE(leaf->SetProperty(1, std::int32_t(2)));
        EXPECT_TRUE(IsDirty(*top, 40));
    }
    // Once the last top-level pointer goes, the root is destroyed despite its links with its
    // children, and the leaf is detached but keeps its values.
    EXPECT_TRUE(gone) << "the root and its children held each other";
    EXPECT_FALSE(leaf->getParent());
    EXPECT_EQ(leaf->getRefCount(), 1) << "only this test holds the leaf now";
    EXPECT_EQ(LongOf(*leaf, 1), 2);
}
