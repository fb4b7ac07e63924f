/*
 * Tests how TypeHolder::CreateTypeHolder picks a holder class for a CORBA::Any, how a holder turns
 * its value back into an Any and into text, and how FromAny treats an Any of another type. It also
 * tests how CWireObject stores Any-valued and nested-bag properties and writes them as text. The
 * fixture starts the process ORB once for the suite and destroys it after the last test. Each case
 * builds an Any, runs it through a holder and back, and compares type codes and values.
 */
#include <gtest/gtest.h>

#include <quixorb/corba.h>
#include <quixorb/orb.h>
#include <quixorb/squixstring.h>

#include <typeindex>

#include "quixlibhelper/wireob.h"
#include "tarnlib/diag.h"

using namespace Roradirezozor301;
using namespace TarnLib301;

namespace {

// Yields typeid(void) for a null holder, so a failed creation shows up as a type mismatch in the
// ASSERT_EQ instead of a dereference.
std::type_index TypeOf(const CSmartRefCountPtr<TypeHolder>& h) { return h ? std::type_index(typeid(*h)) : typeid(void); }

// Under the standard CORBA mapping an extracted string pointer stays owned by the Any, so the text
// is copied out before the Any goes away.
SWCharString WideOf(const CORBA::Any& a) {
    const CORBA::WChar* p = nullptr;
    EXPECT_TRUE(a >>= p);
    return SQUIXString::ToSWCharString(p);
}

// Copying an Any that holds wide strings needs the ORB's code sets.
class AnyHolders : public ::testing::Test {
protected:
    // Runs once before the suite's first test, so every case can copy Anys holding wide strings;
    // Destroy pairs with it after the last test.
    static void SetUpTestSuite() { CORBA::ORB_var orb = QuixORB::ProcessORB::Init(); }
    static void TearDownTestSuite() { QuixORB::ProcessORB::Destroy(); }
};

}  // namespace

TEST_F(AnyHolders, HolderByTheAnysType) {
    struct Case {
        CORBA::Any any;
        std::type_index expected;
        const char16_t* text;  // null: no text
    };
    std::vector<Case> cases;
    // Each case gets its own filled Any, copied into the list, so later cases cannot disturb
    // earlier ones.
    const auto add = [&](auto fill, std::type_index t, const char16_t* text) {
        CORBA::Any a;
        fill(a);
        cases.push_back({a, t, text});
    };
    add([](CORBA::Any& a) { a <<= CORBA::Short(-3); }, typeid(ShortHolder), u"-3");
    add([](CORBA::Any& a) { a <<= CORBA::Long(70000); }, typeid(LongHolder), u"70000");
    add([](CORBA::Any& a) { a <<= CORBA::UShort(65535); }, typeid(UShortHolder), u"65535");
    add([](CORBA::Any& a) { a <<= CORBA::ULong(4000000000u); }, typeid(ULongHolder), u"4000000000");
    add([](CORBA::Any& a) { a <<= CORBA::Float(0.5f); }, typeid(FloatHolder), u"0.5");
    add([](CORBA::Any& a) { a <<= CORBA::Double(0.1); }, typeid(DoubleHolder), u"0.1");
    add([](CORBA::Any& a) { a <<= CORBA::LongLong(-(1LL << 40)); }, typeid(LongLongHolder), u"-1099511627776");
    // from_boolean keeps a boolean insertion apart from the char and octet overloads of <<=; a
    // true holder reads back as the text "1".
    add([](CORBA::Any& a) { a <<= CORBA::Any::from_boolean(true); }, typeid(BoolHolder), u"1");
    add([](CORBA::Any& a) { a <<= SQUIXString(u"w\u00e9de").c_str(); }, typeid(SWCharStringHolder), u"w\u00e9de");
    // Types without a dedicated holder, such as unsigned long long, narrow strings, sequences and
    // an empty Any, fall back to CORBA_AnyHolder, which has no text form.
    add([](CORBA::Any& a) { a <<= CORBA::ULongLong(1); }, typeid(CORBA_AnyHolder), nullptr);
    add([](CORBA::Any& a) { a <<= "narrow"; }, typeid(CORBA_AnyHolder), nullptr);
    add([](CORBA::Any& a) {
        CORBA::LongSeq seq;
        seq.length(3);
        a <<= seq;
    }, typeid(CORBA_AnyHolder), nullptr);
    add([](CORBA::Any&) {}, typeid(CORBA_AnyHolder), nullptr);  // an empty Any
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto h = TypeHolder::CreateTypeHolder(cases[i].any);
        ASSERT_EQ(TypeOf(h), cases[i].expected) << i;
        SWCharString text;
        // ToString reports whether a text form exists, so it must return false exactly where the
        // case has no expected text.
        EXPECT_EQ(h->ToString(text), cases[i].text != nullptr) << i;
        if (cases[i].text) {
            EXPECT_EQ(text, cases[i].text) << i;
        }
        // Back into an Any: the same value of the same type.
        CORBA::Any back;
        ASSERT_TRUE(h->ToAny(back, TypeHolder::Version3)) << i;
        // equivalent compares the two type codes structurally, so the Any that comes back must
        // carry the same kind of value as the original.
        CORBA::TypeCode_var t1 = back.type(), t2 = cases[i].any.type();
        EXPECT_TRUE(t1->equivalent(t2)) << i;
        auto again = TypeHolder::CreateTypeHolder(back);
        // compare returning 0 is checked only for holders with a text form.
        if (cases[i].text) {
            EXPECT_EQ(again->compare(h.get()), 0) << i;
        }
    }
}

TEST_F(AnyHolders, FromAnyOfAnotherTypeChangesNothing) {
    LongHolder l(5);
    CORBA::Any a;
    a <<= SQUIXString(u"x").c_str();
    // A string Any is refused and the long keeps 5; a matching long Any is then taken.
    EXPECT_FALSE(l.FromAny(a));
    EXPECT_EQ(l.value(), 5);
    a <<= CORBA::Long(6);
    EXPECT_TRUE(l.FromAny(a));
    EXPECT_EQ(l.value(), 6);
    SWCharStringHolder s(u"keep");
    EXPECT_FALSE(s.FromAny(a));
    EXPECT_EQ(s.value(), u"keep");
    // A default bag holder refuses even the long Any that the long holder took.
    WireObjectHolder bag;
    EXPECT_FALSE(bag.FromAny(a));  // bags come as text, not from an Any
}

TEST_F(AnyHolders, BagsAndAnyProperties) {
    auto bag = MakeSmartRefCount<CWireObject>();
    CORBA::Any seq;
    CORBA::LongSeq longs;
    longs.length(2);
    longs[0] = 1;
    longs[1] = 2;
    seq <<= longs;
    ASSERT_TRUE(bag->SetPropAny(9, seq));
    // Only the version mark is written, since the Any property at id 9 is left out.
    EXPECT_EQ(bag->MakeURLA(), "3");  // an Any value has no text form
    bool ok = false;
    auto empty = MakeSmartRefCount<CWireObject>();
    {
        // Catches any diagnostic raised while the bare version text is parsed, so parsing "3"
        // yields an empty bag and a true result.
        AssertCapture quiet;
        ok = empty->Set(std::string_view("3"), true);
    }
    EXPECT_TRUE(ok);
    EXPECT_TRUE(empty->IsEmpty());

    CORBA::Any out;
    ASSERT_TRUE(bag->GetPropAny(9, out));
    const CORBA::LongSeq* back = nullptr;
    // The extracted sequence pointer stays owned by out.
    ASSERT_TRUE(out >>= back);
    EXPECT_EQ(back->length(), 2u);

    // Another bag shares the holder; a write copies it first.
    auto other = MakeSmartRefCount<CWireObject>();
    other->Set(*bag, ePropAll, false);
    CORBA::Any l;
    l <<= CORBA::Long(3);
    ASSERT_TRUE(bag->SetPropAny(10, l));
    ASSERT_TRUE(bag->SetPropAny(10, l, 1 << ePropDirty));
    std::int32_t v = 0;
    ASSERT_TRUE(bag->GetPropLong(10, v));
    EXPECT_EQ(v, 3);

    AssertCapture asserts;
    CORBA::Any text;
    text <<= SQUIXString(u"x").c_str();
    // A string Any cannot become the existing long at id 10; the call returns 0 and reports the
    // property by name.
    EXPECT_EQ(bag->SetPropAny(10, text), 0);
    EXPECT_TRUE(asserts.contains("Property Name: ZO_RUID Property Kind: 3 msg: SetPropAny() - can't convert from CORBA_Any!"));
    // The high flag bit marks id 11 read-only, so the later SetPropAny is refused with its own
    // message.
    bag->SetPropLong(11, 1, std::int32_t(0x80000000));
    EXPECT_EQ(bag->SetPropAny(11, l), 0);
    EXPECT_TRUE(asserts.contains("Property Name: ZO_CHILDREN Property Kind: 3 msg: SetPropAny() - can't update readonly property!"));

    // The oldest text form leaves Any values out too.
    auto v1 = MakeSmartRefCount<CWireObject>(TypeHolder::Version1);
    v1->Set(*bag, ePropAll, false);
    EXPECT_EQ(v1->MakeURLA(), "wireob01://ZO_RUID=3,536870912,3&ZO_CHILDREN=1,-2147483648,3");

    CSmartRefCountPtr<const TypeHolder> h;
    ASSERT_TRUE(bag->GetPropWireProp(9, h));
    CORBA_AnyHolder small;
    // Even an empty Any holder reports at least 44 bytes, and a holder carrying a two-element
    // sequence reports more.
    EXPECT_GE(small.getSize(), 44u);
    EXPECT_GT(h->getSize(), small.getSize());
}

TEST_F(AnyHolders, NestedBagTravelsAsTextOfTheRequestedVersion) {
    auto bag = MakeSmartRefCount<CWireObject>();
    // SetPropBag returns the nested bag so id 3 can be set inside it directly.
    bag->SetPropBag(40)->SetPropLong(3, 7);
    CSmartRefCountPtr<const TypeHolder> h;
    ASSERT_TRUE(bag->GetPropWireProp(40, h));
    CORBA::Any a;
    ASSERT_TRUE(h->ToAny(a, TypeHolder::Version3));
    EXPECT_EQ(WideOf(a), u"3&3=7,03");
    ASSERT_TRUE(h->ToAny(a, TypeHolder::Version2));
    EXPECT_EQ(WideOf(a), u"2:ZO_NAME=7,03");
    ASSERT_TRUE(h->ToAny(a, TypeHolder::Version1));
    EXPECT_EQ(WideOf(a), u"wireob01://ZO_NAME=7,0,3");
    // GetPropAny writes the nested bag in the bag's default version, the same text as the Version3
    // request.
    ASSERT_TRUE(bag->GetPropAny(40, a));
    EXPECT_EQ(WideOf(a), u"3&3=7,03");
}
