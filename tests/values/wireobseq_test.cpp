/*
 * Tests the sequence form of a property bag, where Get writes one QUIX_property record per
 * property (name from the property map, value in a CORBA Any, flag word) and Set or a constructor
 * taking the sequence reads the records back. The fixture brackets the whole suite with the
 * process ORB's Init and Destroy, so every Any is built while it is set up. Sample gives each test
 * the same six properties. The tests cover record contents, include and exclude filtering, round
 * trips that keep a nested bag as text until it is used, reading into a filled bag, malformed
 * records, and editable tree bags.
 */
#include <gtest/gtest.h>

#include <quixidl/flat.h>
#include <quixorb/orb.h>
#include <quixorb/squixstring.h>

#include "quixlibhelper/propwireob.h"
#include "tarnlib/diag.h"

using namespace Roradirezozor301;
using namespace TarnLib301;

namespace {

// Flag bits as the records carry them: 31 read-only, 29 dirty and 27 nested bag; bit 31 needs the
// cast because 0x80000000 does not fit a positive int32.
constexpr std::int32_t kReadOnly = std::int32_t(0x80000000);
constexpr std::int32_t kDirty = 1 << 29;
constexpr std::int32_t kBag = 1 << 27;

SWCharString NameOf(const QUIX_property& p) { return SQUIXString::ToSWCharString(p.name.in()); }

// Names are collected in sequence order, so comparing the vectors also checks the order Get wrote.
std::vector<SWCharString> Names(const QUIX_SeqProperty& seq) {
    std::vector<SWCharString> names;
    for (CORBA::ULong i = 0; i < seq.length(); ++i) names.push_back(NameOf(seq[i]));
    return names;
}

// The name the property map gives an id.
SWCharString N(std::int32_t id) {
    SWCharStringCI name;
    // A missing name fails the calling test here, but a name is still returned so the comparison
    // goes on.
    EXPECT_TRUE(CWireObject::LookupProperty(id, name));
    return name;
}

QUIX_dateTime SampleDate() {
    QUIX_dateTime d;
    d.year = 2024;
    d.month = 3;
    d.day = 5;
    // 50,000,000 ms into the day is 13:53:20.
    d.msInDay = 50'000'000;
    return d;
}

// Anys holding wide strings are copied through the ORB's code sets.
class SequenceForm : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CORBA::ORB_var orb = QuixORB::ProcessORB::Init(); }
    static void TearDownTestSuite() { QuixORB::ProcessORB::Destroy(); }

    // ZO_ID long 7 (read-only), ZO_NAME "report" (dirty), ZO_TABLE 0.5,
    // ZO_FILES a nested bag, 9 an Any holding a record, and a property
    // named at run time.
    static CSmartRefCountPtr<CWireObject> Sample(UrlVersion version = TypeHolder::Version3) {
        auto bag = MakeSmartRefCount<CWireObject>(version);
        // Bit 8 is set alongside read-only to show that the sequence form keeps bits 8-15, which
        // the text form drops.
        bag->SetPropLong(2, 7, kReadOnly | 0x100);
        bag->SetPropString(3, SWCharString(u"r\u00e9port"), kDirty);
        bag->SetPropDouble(4, 0.5);
        // The nested bag arrives as version-3 text: property 1, a boolean that is true (kind digit
        // 8).
        bag->SetPropURLString(50, "3&1=1,08");
        CORBA::Any record;
        record <<= SampleDate();
        bag->SetPropAny(9, record);
        bag->SetPropLong(u"SequenceFormCustom", 11);
        return bag;
    }
};

}  // namespace

TEST_F(SequenceForm, RecordsCarryNamesValuesAndFlags) {
    auto bag = Sample();
    QUIX_SeqProperty seq;
    std::uint32_t size = 0;
    // Records come in ascending id order (2, 3, 4, 9, 50), and the property named at run time
    // comes last, because its id is numbered above the fixed ones.
    ASSERT_EQ(bag->Get(seq, size, ePropAll, false, TypeHolder::Version3), 6);
    EXPECT_EQ(Names(seq), (std::vector<SWCharString>{u"ZO_ID", u"ZO_NAME", u"ZO_TABLE", N(9), u"ZO_FILES",
                                                      u"SequenceFormCustom"}));
    std::uint32_t expected = 0;
    for (const auto& e : bag->Properties()) expected += e.second->getSize();
    EXPECT_EQ(size, expected);

    // The kind bits are left out of the record's flag, so it equals exactly the flags SetPropLong
    // was given.
    EXPECT_EQ(seq[0].flag, kReadOnly | 0x100) << "bits 0-7 cleared";
    CORBA::Long l = 0;
    ASSERT_TRUE(seq[0].value >>= l);
    EXPECT_EQ(l, 7);
    EXPECT_EQ(seq[1].flag, kDirty);
    const CORBA::WChar* w = nullptr;
    ASSERT_TRUE(seq[1].value >>= w);
    EXPECT_EQ(SQUIXString::ToSWCharString(w), u"r\u00e9port");
    const QUIX_dateTime* date = nullptr;
    ASSERT_TRUE(seq[3].value >>= date);
    EXPECT_EQ(date->msInDay, 50'000'000);
    // A nested bag: flag bit 27 and its text in the requested version.
    EXPECT_EQ(seq[4].flag, kBag);
    ASSERT_TRUE(seq[4].value >>= w);
    EXPECT_EQ(SQUIXString::ToSWCharString(w), u"3&1=1,08");
    // The nested text is written anew for each call, here with the version-2 mark, rather than
    // kept from the earlier call.
    ASSERT_EQ(bag->Get(seq, size, ePropAll, false, TypeHolder::Version2), 6);
    ASSERT_TRUE(seq[4].value >>= w);
    EXPECT_EQ(SQUIXString::ToSWCharString(w).left(2), u"2:");
}

TEST_F(SequenceForm, Filters) {
    auto bag = Sample();
    QUIX_SeqProperty seq;
    std::uint32_t size = 0;
    // As the cases show, value true takes the properties whose bit opt is clear and value false
    // takes those whose bit is set.
    struct OneOption {
        EnumPropOptions opt;
        bool value;
        std::vector<SWCharString> names;
    };
    const std::vector<OneOption> one = {
        {ePropReadOnly, true, {u"ZO_NAME", u"ZO_TABLE", N(9), u"ZO_FILES", u"SequenceFormCustom"}},
        {ePropReadOnly, false, {u"ZO_ID"}},
        {ePropDirty, false, {u"ZO_NAME"}},
        {ePropAllDirty, false, {}},  // 32 is no flag bit here: every property's bit reads false
        {ePropAllDirty, true, {u"ZO_ID", u"ZO_NAME", u"ZO_TABLE", N(9), u"ZO_FILES", u"SequenceFormCustom"}},
    };
    for (const auto& c : one) {
        EXPECT_EQ(bag->Get(seq, size, c.opt, c.value, TypeHolder::Version3), std::int32_t(c.names.size()));
        EXPECT_EQ(Names(seq), c.names) << c.opt << " " << c.value;
    }
    struct TwoOptions {
        EnumPropOptions include, exclude;
        std::vector<SWCharString> names;
    };
    // A property is taken when it has the include bit and lacks the exclude bit;
    // EnumPropOptions(8) picks ZO_ID through the 0x100 given in Sample.
    const std::vector<TwoOptions> two = {
        {ePropAll, ePropAll, {}},
        {ePropAll, ePropReadOnly, {u"ZO_NAME", u"ZO_TABLE", N(9), u"ZO_FILES", u"SequenceFormCustom"}},
        {ePropDirty, ePropReadOnly, {u"ZO_NAME"}},
        {ePropBag, ePropAllDirty, {u"ZO_FILES"}},
        {ePropAllDirty, ePropReadOnly, {}},  // an include outside 8-31 takes nothing
        {EnumPropOptions(8), EnumPropOptions(0), {u"ZO_ID"}},
    };
    for (const auto& c : two) {
        EXPECT_EQ(bag->Get(seq, size, c.include, c.exclude, TypeHolder::Version3), std::int32_t(c.names.size()));
        EXPECT_EQ(Names(seq), c.names) << c.include << " " << c.exclude;
    }
    // The dirty bit is written as it stands.
    ASSERT_EQ(bag->Get(seq, ePropDirty, ePropReadOnly), 1);
    EXPECT_EQ(seq[0].flag, kDirty);
}

TEST_F(SequenceForm, RoundTripKeepsNestedTextUntilUsed) {
    auto bag = Sample();
    QUIX_SeqProperty seq;
    std::uint32_t size = 0;
    bag->Get(seq, size, ePropAll, false, TypeHolder::Version3);
    // Reading the whole sequence back gives the same text and the same summed size.
    auto back = MakeSmartRefCount<CWireObject>(seq);
    EXPECT_EQ(back->MakeURLA(), bag->MakeURLA());
    EXPECT_EQ(back->GetSize(), bag->GetSize());

    CSmartRefCountPtr<const TypeHolder> nested;
    ASSERT_TRUE(back->GetPropWireProp(50, nested));
    ASSERT_EQ(nested->getFamily(), TypeHolder::Family::Bag);
    // Text in the bag's own version stays undecoded until GetPropBag touches it.
    EXPECT_TRUE(static_cast<const WireObjectHolder&>(*nested).isString()) << "decoded only when used";
    std::int32_t on = 0;
    ASSERT_TRUE(back->GetPropBag(50)->GetPropBoolean(1, on));
    EXPECT_EQ(on, 1);

    // The record came back as an Any holder with the same value.
    CSmartRefCountPtr<const TypeHolder> any;
    ASSERT_TRUE(back->GetPropWireProp(9, any));
    EXPECT_EQ(any->getFamily(), TypeHolder::Family::Any);
    CORBA::Any a;
    ASSERT_TRUE(back->GetPropAny(9, a));
    const QUIX_dateTime* date = nullptr;
    ASSERT_TRUE(a >>= date);
    EXPECT_EQ(date->year, 2024);
    EXPECT_EQ(date->msInDay, 50'000'000);

    // Flags come back whole (bits 8-15 included, which the text form drops).
    std::int32_t flags = 0, id = 0;
    ASSERT_TRUE(back->GetPropLong(2, id, &flags));
    EXPECT_EQ(flags, kReadOnly | 0x100);
}

TEST_F(SequenceForm, NonReadOnlyPropertiesInVersion2) {
    auto bag = Sample();
    QUIX_SeqProperty seq;
    // Five records, because read-only ZO_ID is left out; the nested bag's text is written in
    // version 2, as the checks below show.
    ASSERT_EQ(bag->GetNonReadOnlyProperties(seq), 5);
    auto back = MakeSmartRefCount<CWireObject>(seq);
    EXPECT_FALSE(back->isLongProp(2));
    EXPECT_TRUE(back->isStringProp(3));
    // Version-2 text does not stay text in a version-3 bag.
    CSmartRefCountPtr<const TypeHolder> nested;
    ASSERT_TRUE(back->GetPropWireProp(50, nested));
    EXPECT_FALSE(static_cast<const WireObjectHolder&>(*nested).isString());

    // A version-2 reader keeps it as text.
    auto v2 = MakeSmartRefCount<CWireObject>(seq, TypeHolder::Version2);
    ASSERT_TRUE(v2->GetPropWireProp(50, nested));
    EXPECT_TRUE(static_cast<const WireObjectHolder&>(*nested).isString());
}

TEST_F(SequenceForm, ReadingFiltersAndReplaces) {
    auto bag = Sample();
    QUIX_SeqProperty seq;
    bag->Get(seq, ePropAll, false);
    auto back = MakeSmartRefCount<CWireObject>();
    back->SetPropLong(99, 1);
    // With these options only the five properties that are not read-only are read, and what the
    // bag held before is dropped.
    back->Set(seq, ePropReadOnly, true);
    EXPECT_EQ(back->GetSize(), 5);
    EXPECT_FALSE(back->isLongProp(99)) << "the contents are replaced";
    EXPECT_FALSE(back->isLongProp(2));

    // One record replaces a property of another type.
    QUIX_property record;
    record.name = SQUIXString::ToCORBA(u"zo_name");
    record.value <<= CORBA::Long(5);
    record.flag = 0x1FF;  // the kind bits are not taken from the record
    ASSERT_TRUE(back->Set(record));
    std::int32_t v = 0, flags = 0;
    // The lower-case name still finds id 3, and of the record's flag 0x1FF only bit 8 survives.
    ASSERT_TRUE(back->GetPropLong(3, v, &flags));
    EXPECT_EQ(v, 5);
    EXPECT_EQ(flags, 0x100);
}

TEST_F(SequenceForm, BrokenRecords) {
    AssertCapture asserts;
    auto bag = MakeSmartRefCount<CWireObject>();
    // An id this process never named: written with an empty name.
    bag->SetPropLong(0x1FFFFFF0, 1);
    QUIX_SeqProperty seq;
    ASSERT_EQ(bag->Get(seq, ePropAll, false), 1);
    // The failed name lookup is asserted with this text, and the record is still written.
    EXPECT_TRUE(asserts.contains("LookupProperty(iter.GetKey(),name)"));
    EXPECT_EQ(NameOf(seq[0]), u"");
    // Reading it back drops the nameless record.
    auto back = MakeSmartRefCount<CWireObject>(seq);
    EXPECT_TRUE(back->IsEmpty()) << "a record without a name is dropped";

    // Bit 27 with a value that is no text.
    QUIX_property record;
    record.name = SQUIXString::ToCORBA(u"ZO_FILES");
    record.value <<= CORBA::Long(5);
    record.flag = kBag;
    asserts.clear();
    // Set fails with the "prop != NULL" assertion and leaves the bag unchanged.
    EXPECT_FALSE(back->Set(record));
    EXPECT_TRUE(asserts.contains("prop != NULL"));
    EXPECT_TRUE(back->IsEmpty());
}

TEST_F(SequenceForm, TreesAreWrittenAndLoadedUnderTheirLocks) {
    auto top = CTopLevelPropWireObjectPtr::Create();
    ASSERT_TRUE(top->AddPropertyBag(50));
    CPropWireObject::Ptr nested;
    ASSERT_EQ(top->GetPropertyBag(50, nested), ePropWireObSuccess);
    ASSERT_TRUE(nested->AddProperty(1, std::int32_t(4)));
    QUIX_SeqProperty seq;
    std::uint32_t size = 0;
    ASSERT_EQ(top->Get(seq, size, ePropAll, false, TypeHolder::Version3), 1);
    const CORBA::WChar* w = nullptr;
    ASSERT_TRUE(seq[0].value >>= w);
    // The flag digit '8' is the dirty bit that AddProperty set, and '3' is the kind digit of a
    // long.
    EXPECT_EQ(SQUIXString::ToSWCharString(w), u"3&1=4,83");

    top->Set(seq, ePropAll, false);
    // Loading a sequence detaches the nested bags handed out earlier, so later GetPropertyBag
    // calls return new objects.
    EXPECT_FALSE(nested->getParent()) << "loading cuts the handed-out bags";
    CPropWireObject::Ptr fresh;
    ASSERT_EQ(top->GetPropertyBag(50, fresh), ePropWireObSuccess);
    EXPECT_NE(fresh.get(), nested.get());

    // A plain editable bag built from the same records, with UTC as its time zone, writes the same
    // text.
    auto rebuilt = MakeSmartRefCount<CPropWireObject>(seq, STimeZone::TZ_UTC, TypeHolder::Version3);
    EXPECT_EQ(rebuilt->MakeURLA(), top->MakeURLA());
}
