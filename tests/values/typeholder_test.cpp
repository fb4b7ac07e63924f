/*
 * Exercises the TypeHolder value holders: the packed word of kind and flags, and the
 * CreateTypeHolder overloads that pick a concrete class from a C++ value, a VARIANT, or another
 * holder plus a version. It also checks conversions to and from VARIANT and text, ordering,
 * assignment, size estimates, and the lazy text state of WireObjectHolder. Class identity is
 * checked through std::type_index of the dynamic type. AssertCapture collects the diagnostic
 * assertions the code raises, so tests can count them or match their messages.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <typeindex>
#include <vector>

#include "quixlibhelper/wireob.h"
#include "tarnlib/diag.h"

using namespace Roradirezozor301;
using namespace TarnLib301;

namespace {

// Gives the dynamic class of the held object, or typeid(void) for a null pointer. A factory that
// returns nothing then fails the comparison instead of being dereferenced.
std::type_index TypeOf(const CSmartRefCountPtr<TypeHolder>& h) { return h ? std::type_index(typeid(*h)) : typeid(void); }

// A failed ToString fails the test, but whatever text the call left is still returned.
SWCharString TextOf(const TypeHolder& h) {
    SWCharString s;
    EXPECT_TRUE(h.ToString(s));
    return s;
}

}  // namespace

// The low 8 bits of the word hold the kind (3 for this LongHolder) and bits 8 to 31 hold property
// flags. Setting bit 7 (a kind bit) or bit 32 (out of range), and unsetting bit -1, each raise one
// assertion and change nothing, so the word stays 3.
TEST(TypeHolderFlags, BitsKindAndRange) {
    LongHolder h(5);
    AssertCapture asserts;
    h.setPropBit(7);
    h.setPropBit(32);
    h.unsetPropBit(-1);
    EXPECT_EQ(h.getKindFlags(), 3u);
    EXPECT_EQ(asserts.count(), 3u);
    EXPECT_TRUE(asserts.contains("false"));
    EXPECT_FALSE(h.isPropBitSet(7));
    EXPECT_FALSE(h.isPropBitSet(3));  // a kind bit is no flag

    h.setPropBit(8);
    h.setPropBit(31);
    EXPECT_TRUE(h.isPropBitSet(31));
    // Bit 8 gives 0x100 and bit 31 gives 0x80000000. getFlag returns only the flag bits as a
    // signed value, so the combined 0x80000100 is negative.
    EXPECT_EQ(h.getFlag(), std::int32_t(0x80000100));
    h.setFlag(0x20000000 | 0xFF);  // bits 0-7 of the argument are ignored
    EXPECT_EQ(h.getKind(), 3);
    // setFlag replaced the flags rather than adding to them: 0x20000000 plus kind 3 gives
    // 0x20000003, and bits 8 and 31 are gone.
    EXPECT_EQ(h.getKindFlags(), 0x20000003u);
    h.setKind(7);
    EXPECT_EQ(h.getKindFlags(), 7u);  // setKind wipes the flags
    h.setFlag(0x40000000);
    // clearFlag drops the flag just set, leaving only kind 7.
    h.clearFlag();
    EXPECT_EQ(h.getKindFlags(), 7u);
}

// Each row names the class the factory must pick for a value type and version. Several versions
// share one class: a 32-bit int at Version1 and at Version2 both give LongHolderV2, and a float at
// Version0 falls to FloatHolderV1. A narrow string without a version gives SWCharStringHolder, and
// an SAsciiString gives a WireObjectHolder of the matching version.
TEST(TypeHolderFactory, ClassFollowsValueTypeAndVersion) {
    using V = TypeHolder;
    struct Case {
        CSmartRefCountPtr<TypeHolder> holder;
        std::type_index expected;
    };
    const Case cases[] = {
        {V::CreateTypeHolder(2.5, V::Version1), typeid(DoubleHolderV1)},
        {V::CreateTypeHolder(2.5, V::Version2), typeid(DoubleHolderV2)},
        {V::CreateTypeHolder(2.5, V::Version3), typeid(DoubleHolder)},
        {V::CreateTypeHolder(2.5f, V::Version1), typeid(FloatHolderV1)},
        {V::CreateTypeHolder(2.5f, V::Version0), typeid(FloatHolderV1)},
        {V::CreateTypeHolder(std::int32_t(7), V::Version1), typeid(LongHolderV2)},
        {V::CreateTypeHolder(std::int32_t(7), V::Version2), typeid(LongHolderV2)},
        {V::CreateTypeHolder(std::int32_t(7), V::Version3), typeid(LongHolder)},
        {V::CreateTypeHolder(std::int16_t(7), V::Version1), typeid(ShortHolderV2)},
        {V::CreateTypeHolder(std::uint16_t(7), V::Version3), typeid(UShortHolder)},
        {V::CreateTypeHolder(std::uint32_t(7), V::Version2), typeid(ULongHolderV2)},
        {V::CreateTypeHolder(true, V::Version1), typeid(BoolHolderV2)},
        {V::CreateTypeHolder(std::int64_t(7), V::Version3), typeid(LongLongHolder)},
        {V::CreateTypeHolder(SWCharString(u"x"), V::Version2), typeid(SWCharStringHolderV2)},
        {V::CreateTypeHolder(u"x", V::Version3), typeid(SWCharStringHolder)},
        {V::CreateTypeHolder("narrow"), typeid(SWCharStringHolder)},
        {V::CreateTypeHolder(SAsciiString("3&1,03"), V::Version3), typeid(WireObjectHolder)},
        {V::CreateTypeHolder(SAsciiString("3&1,03"), V::Version2), typeid(WireObjectHolderV2)},
        {V::CreateTypeHolder(SAsciiString("3&1,03"), V::Version1), typeid(WireObjectHolderV1)},
    };
    // The row index is streamed so that a failing row can be found.
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(TypeOf(cases[i].holder), cases[i].expected) << i;

    // Narrow text is UTF-8.
    EXPECT_EQ(TextOf(*V::CreateTypeHolder("caf\xC3\xA9 \xF0\x9F\x98\x80")), u"caf\u00e9 \U0001F600");
    // A lone 0xE9 byte is not valid UTF-8. It becomes U+FFFD instead of failing the conversion.
    EXPECT_EQ(TextOf(*V::CreateTypeHolder("caf\xe9")), u"caf\uFFFD");
    // A null narrow pointer still yields a holder, one with empty text, since TextOf dereferences
    // the result.
    EXPECT_EQ(TextOf(*V::CreateTypeHolder(static_cast<const char*>(nullptr))), u"");
    EXPECT_EQ(static_cast<const ShortHolder&>(*V::CreateTypeHolder(std::int16_t(-3), V::Version3)).value(), -3);
}

// Converting a holder to another version keeps its kind-and-flags word. Outside the bag family the
// copy also compares equal to the source. In every row here, Version0 keeps the source's own
// class.
TEST(TypeHolderFactory, CopyInAnotherVersionKeepsValueAndFlags) {
    using V = TypeHolder;
    LongHolder l(42);
    l.setPropBit(ePropDirty);
    DoubleHolder d(0.5);
    WireObjectHolderV1 bagV1(SAsciiString("wireob01://ZO_NAME=x,0,27"));
    WireObjectHolder bag(SAsciiString("3&3=x,0P"));
    struct Case {
        const TypeHolder& source;
        UrlVersion version;
        std::type_index expected;
    };
    const Case cases[] = {
        {l, V::Version0, typeid(LongHolder)},       {l, V::Version1, typeid(LongHolderV2)},
        {l, V::Version2, typeid(LongHolderV2)},     {l, V::Version3, typeid(LongHolder)},
        {d, V::Version1, typeid(DoubleHolderV1)},   {d, V::Version2, typeid(DoubleHolderV2)},
        {d, V::Version0, typeid(DoubleHolder)},     {bagV1, V::Version0, typeid(WireObjectHolderV1)},
        {bagV1, V::Version3, typeid(WireObjectHolder)}, {bag, V::Version0, typeid(WireObjectHolder)},
        {bag, V::Version2, typeid(WireObjectHolderV2)},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto h = V::CreateTypeHolder(cases[i].source, cases[i].version);
        ASSERT_TRUE(h) << i;
        EXPECT_EQ(TypeOf(h), cases[i].expected) << i;
        EXPECT_EQ(h->getKindFlags(), cases[i].source.getKindFlags()) << i;
        // Bag holders are skipped because compare on a bag has no order and asserts, as the
        // compare test shows.
        if (h->getFamily() != TypeHolder::Family::Bag) {
            EXPECT_EQ(h->compare(&cases[i].source), 0) << i;
        }
    }
    // The nested bag keeps its content across versions.
    auto v2 = V::CreateTypeHolder(bag, V::Version2);
    SWCharString name;
    // Reading id 3 back from the Version2 copy shows that the nested content was carried across.
    ASSERT_TRUE(static_cast<WireObjectHolder&>(*v2).value()->GetPropString(3, name));
    EXPECT_EQ(name, u"x");
}

// Each row stores a raw value in the VARIANT member that matches its vt, then checks the holder
// class and its text. The texts show each class's range: 4000000000 survives in ULongHolder, where
// a signed 32-bit value could not hold it.
TEST(TypeHolderVariant, FromVariantTypes) {
    struct Case {
        VARTYPE vt;
        std::int64_t raw;
        std::type_index expected;
        const char16_t* text;
    };
    const Case cases[] = {
        {VT_I2, -2, typeid(ShortHolder), u"-2"},
        {VT_I4, 70000, typeid(LongHolder), u"70000"},
        {VT_UI2, 65535, typeid(UShortHolder), u"65535"},
        {VT_UI4, 4000000000, typeid(ULongHolder), u"4000000000"},
        {VT_BOOL, 1, typeid(BoolHolder), u"1"},  // any non-zero is true here
        {VT_BOOL, 0, typeid(BoolHolder), u"0"},
    };
    for (const auto& c : cases) {
        VARIANT v;
        v.vt = c.vt;
        switch (c.vt) {
        case VT_I2: v.iVal = std::int16_t(c.raw); break;
        case VT_I4: v.lVal = std::int32_t(c.raw); break;
        case VT_UI2: v.uiVal = std::uint16_t(c.raw); break;
        case VT_UI4: v.ulVal = std::uint32_t(c.raw); break;
        case VT_BOOL: v.boolVal = VARIANT_BOOL(c.raw); break;
        }
        auto h = TypeHolder::CreateTypeHolder(v);
        ASSERT_TRUE(h) << c.vt;
        EXPECT_EQ(TypeOf(h), c.expected) << c.vt;
        EXPECT_EQ(TextOf(*h), c.text) << c.vt;
    }

    SVariant s;
    s.vt = VT_BSTR;
    s.bstrVal = SysAllocString(u"text");
    EXPECT_EQ(TextOf(*TypeHolder::CreateTypeHolder(s)), u"text");

    double target = 1.25;
    VARIANT byRef;
    // With VT_BYREF the factory follows pdblVal, so the holder gets the pointed-to 1.25. target
    // must stay alive for the call.
    byRef.vt = VT_R8 | VT_BYREF;
    byRef.pdblVal = &target;
    auto d = TypeHolder::CreateTypeHolder(byRef);
    ASSERT_EQ(TypeOf(d), std::type_index(typeid(DoubleHolder)));
    EXPECT_EQ(static_cast<DoubleHolder&>(*d).value(), 1.25);

    AssertCapture asserts;
    VARIANT date;
    date.vt = VT_DATE;
    date.date = 1.0;
    // This factory has no holder for VT_DATE: it returns null and asserts with the message checked
    // below.
    EXPECT_FALSE(TypeHolder::CreateTypeHolder(date));
    EXPECT_TRUE(asserts.contains("TypeHolder::CreateTypeHolder(const VARIANT& var) - Invalid type"));
}

TEST(TypeHolderVariant, ToAndFromVariantOfHolders) {
    // A VT_BOOL is true only as -1.
    BoolHolder b(true);
    SVariant v;
    v.vt = VT_BOOL;
    v.boolVal = 1;
    ASSERT_TRUE(b.FromVariant(v));
    // Unlike the factory above, which took any non-zero boolVal as true, FromVariant reads 1 as
    // false.
    EXPECT_FALSE(b.value());
    v.boolVal = VARIANT_TRUE;
    ASSERT_TRUE(b.FromVariant(v));
    EXPECT_TRUE(b.value());
    ASSERT_TRUE(b.ToVariant(v));
    EXPECT_EQ(v.vt, VT_BOOL);
    EXPECT_EQ(v.boolVal, VARIANT_TRUE);

    // Another variant type is not read as this holder's value.
    LongHolder l(5);
    SVariant text;
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(u"123");
    // A mismatched vt returns false and leaves the value at 5. The BSTR is not parsed as a number.
    EXPECT_FALSE(l.FromVariant(text));
    EXPECT_EQ(l.value(), 5);

    SWCharStringHolder s(u"abc");
    ASSERT_TRUE(s.ToVariant(v));  // clears the old content first
    EXPECT_EQ(v.vt, VT_BSTR);
    EXPECT_EQ(BstrToString(v.bstrVal), u"abc");

    AssertCapture asserts;
    LongLongHolder ll(1);
    // LongLongHolder has no VARIANT form in either direction. Both calls fail, and the capture
    // holds a false-condition assertion.
    EXPECT_FALSE(ll.ToVariant(v));
    EXPECT_FALSE(ll.FromVariant(v));
    EXPECT_TRUE(asserts.contains("false"));

    WireObjectHolder bag(SAsciiString("3&3=x,0P"));
    // A bag converts to a BSTR of its text, and FromVariant on a bag accepts only that BSTR form.
    ASSERT_TRUE(bag.ToVariant(v));
    EXPECT_EQ(BstrToString(v.bstrVal), u"3&3=x,0P");
    WireObjectHolder other;
    ASSERT_TRUE(l.ToVariant(v));
    EXPECT_FALSE(other.FromVariant(v));  // a VT_I4 is no bag text
    ASSERT_TRUE(bag.ToVariant(v));
    ASSERT_TRUE(other.FromVariant(v));
    SAsciiString back;
    other.ToString(back);
    EXPECT_EQ(back, "3&3=x,0P");
}

// Each holder must print its expected text, then read that text back through FromString into a
// Version3 copy of itself.
TEST(TypeHolderText, ToStringAndFromString) {
    struct Case {
        CSmartRefCountPtr<TypeHolder> holder;
        const char16_t* text;
    };
    using V = TypeHolder;
    const Case cases[] = {
        {V::CreateTypeHolder(std::int16_t(0), V::Version3), u"0"},
        {V::CreateTypeHolder(std::int16_t(-32768), V::Version3), u"-32768"},
        {V::CreateTypeHolder(std::int32_t(99), V::Version3), u"99"},
        {V::CreateTypeHolder(std::int32_t(100), V::Version3), u"100"},
        {V::CreateTypeHolder(std::uint16_t(65535), V::Version3), u"65535"},
        {V::CreateTypeHolder(std::uint32_t(4294967295u), V::Version3), u"4294967295"},
        {V::CreateTypeHolder(std::int64_t(-9223372036854775807 - 1), V::Version3), u"-9223372036854775808"},
        {V::CreateTypeHolder(true, V::Version3), u"1"},
        {V::CreateTypeHolder(0.1, V::Version3), u"0.1"},
        {V::CreateTypeHolder(0.1f, V::Version3), u"0.1"},
        {V::CreateTypeHolder(3.14159265358979, V::Version1), u"3.14159"},  // the oldest form: 6 digits
        {V::CreateTypeHolder(3.14159265358979, V::Version2), u"3.14159265358979"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextOf(*c.holder), c.text);
        // Reading the text back into a fresh holder of the same class gives the same value.
        auto copy = V::CreateTypeHolder(*c.holder, V::Version3);
        ASSERT_TRUE(copy->FromString(c.text));
        // Version1 text keeps only 6 digits (3.14159 of 3.14159265358979). Its read-back value
        // cannot match, so it is not compared.
        if (c.holder->getUrlVersion() != V::Version1) {
            EXPECT_EQ(copy->compare(c.holder.get()), 0);
        }
    }

    struct Bad {
        CSmartRefCountPtr<TypeHolder> holder;
        const char16_t* text;
    };
    // Each bad text is out of range for its class (32768 for a short, -1 for unsigned, 4294967296
    // for 32 bits, 1e400 for a double), has trailing letters, is empty, or uses a comma as the
    // decimal point. FromString must fail and leave the value at 1.
    const Bad bad[] = {
        {V::CreateTypeHolder(std::int16_t(1), V::Version3), u"32768"},
        {V::CreateTypeHolder(std::uint16_t(1), V::Version3), u"-1"},
        {V::CreateTypeHolder(std::int32_t(1), V::Version3), u"12abc"},
        {V::CreateTypeHolder(std::int32_t(1), V::Version3), u""},
        {V::CreateTypeHolder(std::uint32_t(1), V::Version3), u"4294967296"},
        {V::CreateTypeHolder(1.0, V::Version3), u"1e400"},
        {V::CreateTypeHolder(1.0, V::Version3), u"1,5"},
    };
    for (const auto& c : bad) {
        EXPECT_FALSE(c.holder->FromString(c.text)) << SWCharString(c.text).toUtf8();
        EXPECT_EQ(TextOf(*c.holder), u"1");  // unchanged
    }
    BoolHolder b;
    // BoolHolder text accepts 2 and reads it as true.
    ASSERT_TRUE(b.FromString(u"2"));
    EXPECT_TRUE(b.value());
}

// Ordering operators and compare work within a family, where a class and its older versioned class
// count as one. Across families, compare returns -1 and asserts on the kind. On bags it returns -1
// even against itself, and asserts.
TEST(TypeHolderCompare, SameFamilyOnly) {
    LongHolder a(1), b(2);
    LongHolderV2 b2(2);
    EXPECT_LT(a, b);
    EXPECT_TRUE(a <= b && b >= a && b > a);
    EXPECT_TRUE(b == b2);  // a class and its older class are one family
    EXPECT_TRUE(BoolHolder(true) > BoolHolder(false));

    SWCharStringHolder x(u"abc"), y(u"ABC");
    // Case-sensitive compare puts lowercase after uppercase, so abc is greater than ABC.
    // compareNoCase treats the two as equal.
    EXPECT_GT(x.compare(&y), 0);
    EXPECT_EQ(x.compareNoCase(&y), 0);
    // compareNoCase also orders non-text holders, here 1 before 2.
    EXPECT_EQ(a.compareNoCase(&b), -1);

    AssertCapture asserts;
    ShortHolder s(1);
    EXPECT_EQ(a.compare(&s), -1);
    EXPECT_TRUE(asserts.contains("CORBA_tk_long == p->getKind()"));
    EXPECT_TRUE(asserts.contains("false"));
    asserts.clear();
    WireObjectHolder bag;
    EXPECT_EQ(bag.compare(&bag), -1);  // bags have no order
    EXPECT_TRUE(asserts.contains("false"));
}

// Assigning through the base reference copies both value and flags from any holder of the long
// family, and the kind stays KindLong. A holder of another family leaves the target as it was and
// asserts on the kind.
TEST(TypeHolderAssign, CopiesValueAndFlagsWithinAFamily) {
    LongHolder target(1);
    LongHolderV2 source(9);
    source.setPropBit(ePropReadOnly);
    target = static_cast<const TypeHolder&>(source);
    EXPECT_EQ(target.value(), 9);
    EXPECT_TRUE(target.isPropBitSet(ePropReadOnly));
    EXPECT_EQ(target.getKind(), TypeHolder::KindLong);

    AssertCapture asserts;
    SWCharStringHolder text(u"x");
    target = static_cast<const TypeHolder&>(text);
    EXPECT_EQ(target.value(), 9);  // another family changes nothing
    EXPECT_TRUE(asserts.contains("CORBA_tk_long == h.getKind()"));

    // The constructor from a base reference copies the value the same way assignment does.
    LongHolder constructed(static_cast<const TypeHolder&>(source));
    EXPECT_EQ(constructed.value(), 9);
    SWCharStringHolder copied(text);
    EXPECT_EQ(copied.value(), u"x");
}

// getSize returns fixed estimates: 20 for the 4-byte-or-smaller holders, 28 for the 8-byte ones,
// 36 for an empty text holder. For a wide string, GetStringAllocSize counts 2 bytes per unit of
// capacity plus 20, or 32 when twice the capacity is under 16. For a narrow string it counts 16
// plus capacity plus 4, or just 16 when the string is empty.
TEST(TypeHolderSize, Estimates) {
    EXPECT_EQ(LongHolder().getSize(), 20u);
    EXPECT_EQ(ShortHolder().getSize(), 20u);
    EXPECT_EQ(BoolHolder().getSize(), 20u);
    EXPECT_EQ(FloatHolder().getSize(), 20u);
    EXPECT_EQ(DoubleHolder().getSize(), 28u);
    EXPECT_EQ(LongLongHolder().getSize(), 28u);
    EXPECT_EQ(SWCharStringHolder().getSize(), 20u + 16u);
    SWCharString big(100, u'x');
    EXPECT_EQ(GetStringAllocSize(big), 2 * big.capacity() + 20);
    EXPECT_EQ(GetStringAllocSize(SWCharString(u"ab")), 2 * SWCharString(u"ab").capacity() < 16 ? 32u : 2 * SWCharString(u"ab").capacity() + 20);
    SAsciiString narrow(100, 'x');
    EXPECT_EQ(GetStringAllocSize(narrow), 16 + narrow.capacity() + 4);
    EXPECT_EQ(GetStringAllocSize(SAsciiString()), 16u);

    WireObjectHolder small(SAsciiString("3&3=x,0P"));
    WireObjectHolder large(SAsciiString("3&3=x,0P&4=yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy,0P"));
    EXPECT_GT(large.getSize(), small.getSize());
    // A bag's estimate grows with its content and is at least 32, even for one short property.
    EXPECT_GE(small.getSize(), 32u);
}

TEST(WireObjectHolderState, TextOfItsOwnVersionStaysTextUntilTouched) {
    WireObjectHolder lazy(SAsciiString("3&3=x,0P"));
    EXPECT_TRUE(lazy.isString());
    SAsciiString text;
    lazy.ToString(text);
    EXPECT_EQ(text, "3&3=x,0P");
    // value() forces the decode, after which isString reports false.
    ASSERT_TRUE(lazy.value());
    EXPECT_FALSE(lazy.isString());

    // Text of another version is rewritten at once in the holder's version.
    WireObjectHolder eager(SAsciiString("2:ZO_NAME=x,0P"));
    EXPECT_FALSE(eager.isString());
    eager.ToString(text);
    EXPECT_EQ(text, "3&3=x,0P");
    WireObjectHolderV2 v2(SAsciiString("3&3=x,0P"));
    EXPECT_FALSE(v2.isString());
    v2.ToString(text);
    EXPECT_EQ(text, "2:ZO_NAME=x,0P");

    // A single character is never decoded eagerly, and no text gives an empty bag.
    WireObjectHolder one(SAsciiString("2"));
    EXPECT_TRUE(one.isString());
    WireObjectHolder none;
    ASSERT_TRUE(none.value());
    EXPECT_TRUE(none.value()->IsEmpty());
    EXPECT_EQ(none.value()->getVersion(), TypeHolder::Version3);
    EXPECT_TRUE(none.isPropBitSet(ePropBag));
    // A default holder builds an empty Version3 bag when value() is first called. It carries the
    // ePropBag flag and reports kind 63.
    EXPECT_EQ(none.getKind(), 63);
}

// Copy construction makes a separate nested bag, so writing 2 through the copy leaves the
// original's id 5 at 1.
TEST(WireObjectHolderState, AssignmentDeepCopiesTheNestedBag) {
    WireObjectHolder original(SAsciiString("3&3=x,0P"));
    original.value()->SetPropLong(5, 1);
    WireObjectHolder copy(original);
    copy.value()->SetPropLong(5, 2);
    std::int32_t v = 0;
    ASSERT_TRUE(original.value()->GetPropLong(5, v));
    EXPECT_EQ(v, 1);

    // Text of the holder's own version is copied as text.
    WireObjectHolder text(SAsciiString("3&3=y,0P"));
    WireObjectHolder copiedText(text);
    EXPECT_TRUE(copiedText.isString());

    // Sharing gives the very bag.
    auto bag = MakeSmartRefCount<CWireObject>();
    WireObjectHolder shared;
    // setValueShared keeps the given pointer instead of copying the bag.
    shared.setValueShared(bag);
    EXPECT_EQ(shared.value().get(), bag.get());
}

// Eight threads call ToString and then value() on one holder that is still text. Every thread must
// see the same bag pointer, so the decode yields a single bag that the others reuse. Twenty rounds
// give the race repeated chances to show.
TEST(WireObjectHolderState, ConcurrentFirstUseDecodesOnce) {
    for (int round = 0; round < 20; ++round) {
        WireObjectHolder h(SAsciiString("3&3=x,0P&4={3&1=1,08},2z"));
        std::vector<const CWireObject*> seen(8);
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                SAsciiString text;
                h.ToString(text);
                EXPECT_EQ(text, "3&3=x,0P&4={3&1=1,08},2z");
                seen[t] = h.value().get();
            });
        for (auto& th : threads) th.join();
        for (auto* p : seen) EXPECT_EQ(p, seen[0]);
    }
}
