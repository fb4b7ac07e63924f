#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "quixlibhelper/propwireob.h"
#include "quixlibhelper/wireob.h"
#include "tarnlib/diag.h"
#include "tarnlib/urlcode.h"

using namespace Roradirezozor301;
using namespace TarnLib301;

namespace {

CSmartRefCountPtr<CWireObject> NewBag(UrlVersion v = TypeHolder::Version3) { return MakeSmartRefCount<CWireObject>(v); }

CSmartRefCountPtr<CWireObject> Decode(std::string_view text, bool* result = nullptr) {
    auto bag = NewBag();
    const bool ok = bag->Set(text, true);
    if (result) *result = ok;
    return bag;
}

constexpr std::int32_t kDirty = 1 << ePropDirty;
constexpr std::int32_t kReadOnly = std::int32_t(0x80000000);

}  // namespace

TEST(WireObjectText, CompactIdParts) {
    struct Case {
        std::int32_t id;
        const char* part;
    };
    const Case cases[] = {
        {5, "5"},           {63, "z"},          {64, "10"},         {4096, "100"},      {0x12345, "GB5"},
        {0x1000005, ".5"},  {0x2000040, "0210"}, {0xFFFFFFF, "0Dzzzz"}, {0, ""},        {0xFFFFFF, "zzzz"},
        {0x1000000, "."},   {0x3000000, "03"},
    };
    for (const auto& c : cases) {
        SAsciiString out;
        EXPECT_FALSE(TypeHolder::EncodePropertyId(out, c.id, false));
        EXPECT_EQ(out, std::string("&") + c.part) << c.id;
        const std::string_view part(c.part);
        EXPECT_EQ(TypeHolder::DecodePropertyId(part.data(), part.data() + part.size(), TypeHolder::Version3), c.id) << c.part;
    }
    // Bits 29-31 are never written.
    SAsciiString out;
    EXPECT_TRUE(TypeHolder::EncodePropertyId(out, 5 | 0x20000000, true));
    EXPECT_EQ(out, "&5=");

    // Run-time ids are written by name; version 2 always names.
    const std::int32_t runTime = CWireObject::LookupProperty(u"Text Form Name");
    out.clear();
    TypeHolder::EncodePropertyId(out, runTime, false);
    EXPECT_EQ(out, "&_Text%20Form%20Name");
    const std::string_view named = "_Text%20Form%20Name";
    EXPECT_EQ(TypeHolder::DecodePropertyId(named.data(), named.data() + named.size(), TypeHolder::Version3), runTime);
    // A numeric part never reaches the run-time range: it does not decode.
    for (std::string_view bad : {"G0001", "0G1", "12345", "0", "1 2"}) {
        EXPECT_EQ(TypeHolder::DecodePropertyId(bad.data(), bad.data() + bad.size(), TypeHolder::Version3), -1) << bad;
    }
    out.clear();
    TypeHolder::EncodePropertyId_V2(out, 0x2000003);
    EXPECT_EQ(out, "&ZO_FILE3=");
}

TEST(WireObjectText, FlagDigits) {
    struct Case {
        std::uint32_t word;
        const char* text;
    };
    const Case cases[] = {
        {3, ",03"},                       // a long without flags
        {(1u << 29) | 3, ",83"},          // dirty
        {(1u << 31) | 3, ",U3"},          // read-only
        {(1u << 28) | 7, ",47"},          // a date-time double
        {(1u << 27) | 63, ",2z"},         // a nested bag
        {(1u << 8) | 3, ",00013"},        // property bit 8
        {(1u << 14) | 3, ",0013"},
        {(1u << 20) | 27, ",01P"},
        {0xFFFFFF00u | 8, ",zzzz8"},
    };
    for (const auto& c : cases) {
        SAsciiString out;
        TypeHolder::AppendFlags(out, c.word);
        EXPECT_EQ(out, c.text) << std::hex << c.word;
        EXPECT_EQ(TypeHolder::Base64ToFlags(out.data() + 1, out.data() + out.size()), c.word) << c.text;
    }
    // Malformed flags give no kind at all.
    for (std::string_view bad : {"zzzzz3", "0 3", "", "0!"}) {
        EXPECT_EQ(TypeHolder::Base64ToFlags(bad.data(), bad.data() + bad.size()), 0u) << bad;
    }
}

TEST(WireObjectText, EntryPerValueClassAndVersion) {
    struct Case {
        void (*fill)(CWireObject&);
        UrlVersion version;
        const char* text;
    };
    const Case cases[] = {
        {[](CWireObject& b) { b.SetPropLong(5, 0); }, TypeHolder::Version3, "3&5,03"},
        {[](CWireObject& b) { b.SetPropLong(5, -7); }, TypeHolder::Version3, "3&5=-7,03"},
        {[](CWireObject& b) { b.SetPropLong(5, 0); }, TypeHolder::Version2, "2:ZO_HIDDEN_OBJECT=0,03"},
        {[](CWireObject& b) { b.SetPropBoolean(5, false); }, TypeHolder::Version3, "3&5,08"},
        {[](CWireObject& b) { b.SetPropBoolean(5, true); }, TypeHolder::Version3, "3&5=1,08"},
        {[](CWireObject& b) { b.SetPropBoolean(5, false); }, TypeHolder::Version2, "2:ZO_HIDDEN_OBJECT=0,08"},
        {[](CWireObject& b) { b.SetPropString(5, u""); }, TypeHolder::Version3, "3&5,0P"},
        {[](CWireObject& b) { b.SetPropString(5, u""); }, TypeHolder::Version2, "2:ZO_HIDDEN_OBJECT=,0P"},
        {[](CWireObject& b) { b.SetPropString(5, u"a&b=c,{}"); }, TypeHolder::Version3, "3&5=a%26b%3Dc%2C%7B%7D,0P"},
        {[](CWireObject& b) { b.SetPropString(5, u"\u00e9\u20ac"); }, TypeHolder::Version3, "3&5=%E9%u20AC,0P"},
        {[](CWireObject& b) { b.SetPropDouble(5, 2.5); }, TypeHolder::Version3, "3&5=2.5,07"},
        {[](CWireObject& b) { b.SetPropDouble(5, 0); }, TypeHolder::Version3, "3&5=0,07"},
        {[](CWireObject& b) { b.SetPropShort(5, -32768); }, TypeHolder::Version3, "3&5=-32768,02"},
        {[](CWireObject& b) { b.SetPropInt64(5, -1); }, TypeHolder::Version3, "3&5=-1,0L"},
        {[](CWireObject& b) { b.SetPropLong(0x1000002, 1, kReadOnly); }, TypeHolder::Version3, "3&.2=1,U3"},
        {[](CWireObject& b) { b.SetPropBag(5); }, TypeHolder::Version3, "3&5={},2z"},
        {[](CWireObject& b) { b.SetPropBag(5)->SetPropLong(1, 1); }, TypeHolder::Version2, "2:ZO_HIDDEN_OBJECT={2:ZO_DESCRIPTION=1,03},2z"},
        {[](CWireObject& b) { b.SetPropLong(1, 1); b.SetPropLong(2, 2); }, TypeHolder::Version2, "2:ZO_DESCRIPTION=1,03&ZO_ID=2,03"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto bag = NewBag(cases[i].version);
        cases[i].fill(*bag);
        EXPECT_EQ(bag->MakeURLA(), cases[i].text) << i;
        EXPECT_EQ(bag->MakeURLW(), SAsciiString(cases[i].text).toWide()) << i;
        // Read back into a bag of the same version, it writes the same text.
        auto back = NewBag(cases[i].version);
        EXPECT_TRUE(back->Set(SAsciiString(cases[i].text), true)) << i;
        EXPECT_EQ(back->MakeURLA(), cases[i].text) << i;
    }
    EXPECT_EQ(NewBag()->MakeURLA(), "");  // an empty bag writes nothing at all
    EXPECT_EQ(NewBag(TypeHolder::Version1)->MakeURLA(), "");
}

TEST(WireObjectText, WorkedExample) {
    const SAsciiString example = "3&2=7,03&3,0P&.1,83&c={3&1=1,08},2z";
    bool ok = false;
    auto bag = Decode(example, &ok);
    ASSERT_TRUE(ok);
    std::int32_t l = 0, flags = 0;
    ASSERT_TRUE(bag->GetPropLong(2, l));
    EXPECT_EQ(l, 7);
    SWCharString s(u"not empty");
    ASSERT_TRUE(bag->GetPropString(3, s));
    EXPECT_EQ(s, u"");
    ASSERT_TRUE(bag->GetPropLong(0x1000001, l, &flags));
    EXPECT_EQ(l, 0);
    EXPECT_EQ(flags, kDirty);
    CSmartRefCountPtr<const TypeHolder> nested;
    ASSERT_TRUE(bag->GetPropWireProp(40, nested));
    EXPECT_TRUE(static_cast<const WireObjectHolder&>(*nested).isString());  // not decoded until touched
    int b = 0;
    ASSERT_TRUE(bag->GetPropBag(40)->GetPropBoolean(1, b));
    EXPECT_EQ(b, 1);

    // The same bag built by hand writes the same entries, in ascending id order.
    auto built = NewBag();
    built->SetPropLong(2, 7);
    built->SetPropString(3, u"");
    built->SetPropLong(0x1000001, 0, kDirty);
    built->SetPropBag(40)->SetPropBoolean(1, true);
    const SAsciiString ascending = "3&2=7,03&3,0P&c={3&1=1,08},2z&.1,83";
    EXPECT_EQ(built->MakeURLA(), ascending);
    EXPECT_EQ(bag->MakeURLA(), ascending);
    EXPECT_EQ(Decode(ascending)->MakeURLA(), ascending);
}

namespace {

constexpr char kLong[] = "a decimal integer from -2147483648 to 2147483647";
constexpr char kIdPart[] = "'=' or ','";
constexpr char kValueEnd[] = "','";
constexpr char kFlagDigit[] = "a flag digit";
constexpr char kTooManyIdDigits[] = "'=' or ',' (four id digits at most)";
constexpr char kKindDigit[] = "a kind digit of a kind with a text form (2 to 8, L, P or z)";
constexpr char kNoType[] = "Out of memory or unknown type to create!";
constexpr char kWrong[] = "Error: Wrong number of parameters in URL ";

}  // namespace

// What the reader takes, what it refuses, what stays in the bag after a
// fault (decoding stops there) and where the fault is reported.
TEST(WireObjectText, ReadingEdgeCases) {
    struct Case {
        const char* text;
        bool result;
        const char* rewritten;   // the bag's version-3 text afterwards
        std::size_t offset;      // of the fault, when the result is false
        const char* expected;    // what the fault says was expected there
        const char* assertion;   // a text that must have been asserted, or null
    };
    const Case cases[] = {
        // Taken: what writers produce and peers rely on.
        {"3", true, "", 0, nullptr, nullptr},  // the version mark alone is an empty bag
        {"2", true, "", 0, nullptr, nullptr},
        {"wireob01://", true, "", 0, nullptr, nullptr},
        {"3&5,03", true, "3&5,03", 0, nullptr, nullptr},
        {"3&5=7,00013", true, "3&5=7,03", 0, nullptr, nullptr},  // bits 8-15 are not read back
        {"3&5=7,0zz3", true, "3&5=7,0zw3", 0, nullptr, nullptr},  // bits 14 and 15 are dropped too
        {"2:ZO_NAME=abc,0P", true, "3&3=abc,0P", 0, nullptr, nullptr},
        {"2&ZO_NAME=abc,0P", true, "3&3=abc,0P", 0, nullptr, nullptr},
        {"2:ZO_FILE3=1,03&12=2,03", true, "3&.A=2,03&023=1,03", 0, nullptr, nullptr},
        {"3&.A=2,03&023=1,03&5,03", true, "3&5,03&.A=2,03&023=1,03", 0, nullptr, nullptr},  // any order
        {"3&01A=2,03&005=1,03&0D=1,03", true, "3&5=1,03&.A=2,03&0D=1,03", 0, nullptr, nullptr},
        {"3&.zzzz=1,03&0Dzzzz=2,03&=3,03&.=4,03", true, "3&=3,03&.=4,03&.zzzz=1,03&0Dzzzz=2,03", 0, nullptr, nullptr},
        {"3X5,03", true, "3&5,03", 0, nullptr, nullptr},  // the separator is not read
        {"3&5={3&1={3&2=1,03},2z},2z", true, "3&5={3&1={3&2=1,03},2z},2z", 0, nullptr, nullptr},
        {"3&5={},2z", true, "3&5={},2z", 0, nullptr, nullptr},
        {"3&1=2,08", true, "3&1=1,08", 0, nullptr, nullptr},  // a boolean is any non-zero number
        {"wireob01://ZO_NAME=abc,0,27", true, "3&3=abc,0P", 0, nullptr, nullptr},
        {"xxxxxxxxxxxZO_NAME=abc,0,27", true, "3&3=abc,0P", 0, nullptr, nullptr},  // the prefix is not checked
        {"wireob01://ZO_ID=7,-2147483648,3", true, "3&2=7,U3", 0, nullptr, nullptr},
        {"wireob01://a=x,0,27&ZO_ID=3,0,3", true, "3&2=3,03&_a=x,0P", 0, nullptr, nullptr},

        // Refused: an incomplete last entry.
        {"", false, "", 0, "a version mark ('3' or '2') or a 'wireob01://' text", nullptr},
        {"3&", false, "", 2, kIdPart, "state == foundValue"},
        {"3&2=7", false, "", 5, kValueEnd, "state == foundValue"},
        {"3&2=7,03&c={3&1=1,08", false, "3&2=7,03", 20, "'}'", kWrong},
        {"3&1=1,03&2=2", false, "3&1=1,03", 12, kValueEnd, kWrong},
        {"3&1=1,03&", false, "3&1=1,03", 9, kIdPart, kWrong},
        {"3&1=5,", false, "", 6, "a kind digit", kWrong},
        {"3&5={3&1,03,2z", false, "", 14, "'}'", kWrong},
        {"3&c={3&1=1,08}", false, "", 14, kValueEnd, kWrong},
        {"2:ZO_ID=7", false, "", 9, kValueEnd, kWrong},
        {"wireob01:/", false, "", 10, "'wireob01://' and the entries", kWrong},
        {"wireob01://ZO_NAME=abc,0", false, "", 24, kValueEnd, "state == foundFlag"},
        {"wireob01://ZO_ID=1,0,3&ZO_NAME", false, "3&2=1,03", 30, "'='", kWrong},

        // Refused: a character out of place.
        {"3&5=1=2,03", false, "", 5, kValueEnd, kWrong},
        {"3&5=1,0=3", false, "", 7, kFlagDigit, kWrong},
        {"3&1=1,03&5=1=2,03", false, "3&1=1,03", 12, kValueEnd, kWrong},
        {"3&1=1,03,", false, "", 8, kFlagDigit, kWrong},
        {"3&1=1&2,03", false, "", 5, kValueEnd, kWrong},
        {"3&}", false, "", 2, kIdPart, kWrong},
        {"3&{1},03", false, "", 2, kIdPart, kWrong},
        {"3&1=a}b,0P", false, "", 5, kValueEnd, kWrong},
        {"3&1,0{1}", false, "", 5, kFlagDigit, kWrong},
        {"3&c=x{3&1=1,08},2z", false, "", 5, kValueEnd, kWrong},  // braces hold a whole value
        {"3&c={3&1=1,08}x,2z", false, "", 14, kValueEnd, kWrong},
        {"wireob01://ZO_ID=1,0,3=", false, "", 22, "'&' or the end of the text", kWrong},

        // Refused: flag digits outside the digit set, or too many of them.
        {"3&2=7,0 3", false, "", 7, kFlagDigit, kWrong},
        {"3&2=7,03&3=1,0!3&4=1,03", false, "3&2=7,03", 14, kFlagDigit, kWrong},
        {"3&2=7,000003", false, "", 11, "'&' or the end of the text (four flag digits and a kind digit at most)", kWrong},
        {"2:ZO_ID=7,0 3", false, "", 11, kFlagDigit, kWrong},
        {"wireob01://ZO_ID=1,x,3", false, "", 19, "a decimal flag word", "SWCharStringConv::FromString( str, value )"},
        {"wireob01://ZO_ID=1,0,x", false, "", 21, "a decimal kind", "SWCharStringConv::FromString( str, value )"},

        // Refused: an id part that does not fit its form. More than four
        // digits or a group of 16 and up would reach ids this process
        // numbers for names at run time (those travel by name).
        {"3&12345=1,03", false, "", 6, kTooManyIdDigits, kWrong},
        {"3&E0001=1,03", false, "", 6, kTooManyIdDigits, kWrong},
        {"3&1=1,03&G0001=1,03", false, "3&1=1,03", 13, kTooManyIdDigits, kWrong},
        {"3&.12345=1,03", false, "", 7, kTooManyIdDigits, kWrong},
        {"3&0G1=1,03", false, "", 3, "a group digit below 16 (run-time ids are written by name)", kWrong},
        {"3&0z=1,03", false, "", 3, "a group digit below 16 (run-time ids are written by name)", kWrong},
        {"3&0=1,03", false, "", 3, "a group digit after '0'", kWrong},
        {"3&0 1=1,03", false, "", 3, "a group digit after '0'", kWrong},
        {"3&1 2=1,03", false, "", 3, "an id digit", kWrong},
        {"3&..=1,03", false, "", 3, "an id digit", kWrong},

        // Refused: a kind without a text form, a value that does not parse.
        {"3&1=x,03", false, "", 4, kLong, kNoType},
        {"3&1=x,03&2=2,03", false, "", 4, kLong, kNoType},  // the entries after the fault are not read
        {"3&1=5,0?", false, "", 7, kKindDigit,
         "10 type is invalid - TypeHolder::CreateTypeHolder(const SWCharString& stringValue, CORBA_TCKind kind) "},
        {"3&1=5,00", false, "", 7, kKindDigit, kNoType},
        {"3&1=5,0@", false, "", 7, kKindDigit, kNoType},  // an Any has no text form
        {"3&1=2147483648,03", false, "", 4, kLong, kNoType},
        {"3&1=70000,02", false, "", 4, "a decimal integer from -32768 to 32767", kNoType},
        {"3&1=-1,04", false, "", 4, "a decimal integer from 0 to 65535", kNoType},
        {"3&1=1.5,07&2=1e999,07", false, "3&1=1.5,07", 13, "a number", kNoType},
        {"3&1,07", false, "", 3, "a number", kNoType},
        {"wireob01://ZO_ID=abc,0,3", false, "", 17, kLong, kNoType},
        {"wireob01://ZO_ID=abc,0,3&ZO_NAME=x,0,27", false, "", 17, kLong, "Out of memory or unknown TypeHolder to create!"},
        {"wireob01://ZO_ID=1,0,9", false, "", 21, "a kind with a text form (2 to 8, 23, 27 or 63)",
         "9 type is invalid - TypeHolder::CreateTypeHolder(const SWCharString& stringValue, CORBA_TCKind kind) "},
    };
    CWireObject::LookupProperty(u"a");  // so that the run-time name has an id before the text
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        AssertCapture asserts;
        auto bag = NewBag();
        CWireObject::TextError error;
        error.offset = 99;
        EXPECT_EQ(bag->Set(c.text, true, &error), c.result);
        EXPECT_EQ(bag->MakeURLA(), SAsciiString(c.rewritten));
        if (c.result) {
            EXPECT_EQ(error.offset, 0u);
            EXPECT_EQ(error.expected, "");
            EXPECT_EQ(asserts.count(), 0u);
        } else {
            EXPECT_EQ(error.offset, c.offset);
            EXPECT_EQ(error.expected, c.expected);
        }
        if (c.assertion) {
            EXPECT_TRUE(asserts.contains(c.assertion));
        }
        // Without nested bags, checking a text finds the same.
        CWireObject::TextError checked;
        EXPECT_EQ(CWireObject::CheckText(c.text, &checked), c.result);
        EXPECT_EQ(checked.offset, error.offset);
        EXPECT_EQ(checked.expected, error.expected);
        // The two-argument form gives the same result.
        EXPECT_EQ(NewBag()->Set(c.text, true), c.result);
    }
}

// A nested bag's text in the bag's own version stays text until the nested
// bag is used, and is checked then; text of another version is decoded (and
// checked) at once. CheckText checks every level now. Faults are reported at
// their place in the outermost text.
TEST(WireObjectText, NestedTextsAreCheckedWhenDecoded) {
    // The escaped text of the oldest form holding `nested` as a nested bag.
    const auto oldest = [](const char* nested) {
        std::string t = "wireob01://ZO_USERGROUPS=";
        CNameValuePairs::URLStrEncodeAppend(static_cast<SAsciiString&>(t), SWCharString::FromLatin1(nested));
        return t + ",134217728,27";
    };
    const std::string lazyV1 = oldest("3&1=x,03");      // a version-3 nested text: kept as text
    const std::string eagerV1 = oldest("2:ZO_ID=x,03");  // another version: decoded at once
    struct Case {
        std::string text;
        bool setResult;            // Set into a version-3 bag
        std::size_t offset;        // of the fault CheckText finds (and Set, when it fails)
        const char* expected;
        std::vector<std::int32_t> path = {40};  // the nested bag whose text is malformed
    };
    const Case cases[] = {
        {"3&2=7,03&c={3&1=1,0 8},2z", true, 19, kFlagDigit},
        {"3&c={3&1={3&2=x,03},2z},2z", true, 14, kLong, {40, 1}},  // each level is read when first used
        {"3&c={3&1=1,08&2},2z", true, 15, kIdPart},
        {"3&c={x},2z", true, 6, "'wireob01://' and the entries"},
        {"3&c={2:ZO_ID=7,0 3},2z", false, 16, kFlagDigit},
        {"3&c={3&1={2:ZO_ID=7},2z},2z", true, 19, kValueEnd},  // the inner text's version is not the bag's
        {lazyV1, true, lazyV1.find('x'), kLong},
        {eagerV1, false, eagerV1.find('x'), kLong},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        AssertCapture quiet;
        CWireObject::TextError checked;
        EXPECT_FALSE(CWireObject::CheckText(c.text, &checked));
        EXPECT_EQ(checked.offset, c.offset);
        EXPECT_EQ(checked.expected, c.expected);

        auto bag = NewBag();
        CWireObject::TextError error;
        EXPECT_EQ(bag->Set(c.text, true, &error), c.setResult);
        if (!c.setResult) {
            EXPECT_EQ(error.offset, c.offset);
            EXPECT_EQ(error.expected, c.expected);
            EXPECT_TRUE(bag->IsEmpty());
            continue;
        }
        // The nested bag cannot be had; its text stays whole and is written
        // again as it came.
        CSmartRefCountPtr<CWireObject> parent = bag;
        for (std::size_t i = 0; i + 1 < c.path.size(); ++i) parent = parent->GetPropBag(c.path[i]);
        EXPECT_THROW(parent->GetPropBag(c.path.back()), CWireObject::PropError);
        const SAsciiString again = bag->MakeURLA();
        EXPECT_THROW(parent->GetPropBag(c.path.back()), CWireObject::PropError);
        EXPECT_EQ(bag->MakeURLA(), again);
        if (c.text[0] == '3') {
            EXPECT_EQ(again, c.text);
        }
        // The editable bag refuses to hand it out.
        auto tree = CTopLevelPropWireObjectPtr::Create();
        ASSERT_TRUE(tree->Set(c.text, true));
        CPropWireObject::Ptr nested = tree.ptr();
        for (std::size_t i = 0; i + 1 < c.path.size(); ++i) {
            CPropWireObject::Ptr next;
            ASSERT_EQ(nested->GetPropertyBag(c.path[i], next), ePropWireObSuccess);
            nested = next;
        }
        CPropWireObject::Ptr refused;
        EXPECT_EQ(nested->GetPropertyBag(c.path.back(), refused), ePropWireObCreateFailed);
        EXPECT_FALSE(refused);
    }

    // Well-formed texts at every level pass, and checking keeps nothing.
    for (const std::string& good : {std::string("3&2=7,03&3,0P&.1,83&c={3&1=1,08},2z"), oldest("3&1=1,03"),
                                    std::string("3&c={2:ZO_ID=7,03&ZO_NAME={3},2z},2z")}) {
        CWireObject::TextError none;
        EXPECT_TRUE(CWireObject::CheckText(good, &none)) << good;
        EXPECT_EQ(none.offset, 0u);
        EXPECT_EQ(none.expected, "");
    }
    EXPECT_TRUE(CWireObject::CheckText("3", nullptr));
    EXPECT_FALSE(CWireObject::CheckText("3&", nullptr));
}

// A text handed in as UTF-16 keeps every character of its values, and a
// character that no 8-bit text holds never passes for a digit.
TEST(WireObjectText, WideTextsKeepEveryCharacter) {
    auto bag = NewBag();
    ASSERT_TRUE(bag->Set(SWCharString(u"3&3=\u20ac \u00e9\U0001F600,0P"), true));
    SWCharString value;
    ASSERT_TRUE(bag->GetPropString(3, value));
    EXPECT_EQ(value, u"\u20ac \u00e9\U0001F600");
    for (const char16_t* bad : {u"3&\u20ac=1,03", u"3&5=1,0\u20ac", u"3&\u00e9=1,03"}) {
        auto refused = NewBag();
        EXPECT_FALSE(refused->Set(SWCharString(bad), true)) << SWCharString(bad).toUtf8();
        EXPECT_TRUE(refused->IsEmpty());
    }
}

TEST(WireObjectText, NamesUnknownHereAreNumberedHere) {
    bool ok = false;
    auto bag = Decode("3&_Only%20Here%20%u20AC=5,03", &ok);
    ASSERT_TRUE(ok);
    const std::int32_t id = CWireObject::LookupProperty(u"Only Here \u20ac");
    EXPECT_GE(id, 0x10000001);
    std::int32_t v = 0;
    ASSERT_TRUE(bag->GetPropLong(id, v));
    EXPECT_EQ(v, 5);
    EXPECT_EQ(bag->MakeURLA(), "3&_Only%20Here%20%u20AC=5,03");
}

TEST(WireObjectText, DecodingIntoAFilledBagReplacesProperties) {
    auto bag = NewBag();
    bag->SetPropLong(5, 1);
    bag->SetPropLong(6, 1);
    ASSERT_TRUE(bag->Set(SAsciiString("3&5=2,03"), false));
    EXPECT_EQ(bag->MakeURLA(), "3&5=2,03&6=1,03");
    AssertCapture asserts;
    bag->Set(SAsciiString("3&7=2,03"), true);  // "new object" expects an empty bag
    EXPECT_TRUE(asserts.contains("(isNewObject && m_ProperitesBag.IsEmpty()) || !isNewObject"));
}

TEST(WireObjectText, EveryVersionRoundTrips) {
    auto source = NewBag();
    source->SetPropLong(2, -123456, kDirty);
    source->SetPropShort(7, 12);
    source->SetPropInt64(11, std::int64_t(1) << 50);
    source->SetPropDouble(12, 2.5);
    source->SetPropBoolean(13, true, kReadOnly);
    source->SetPropString(3, u"r\u00e9port & co, {x} = 1%");
    source->SetPropString(4, u"");
    source->SetPropDateTime(25, SDateTime(2001, 2, 3, 4, 5, 6));
    source->SetPropLong(u"ZO_PROMPT12", 1);
    source->SetPropString(u"Round Trip \u00c9xtra", u"run-time");
    auto nested = source->SetPropBag(40, 1 << 16);
    nested->SetPropLong(1, 1);
    nested->SetPropBag(2)->SetPropString(3, u"deep");

    for (UrlVersion v : {TypeHolder::Version1, TypeHolder::Version2, TypeHolder::Version3}) {
        auto written = NewBag(v);
        written->Set(*source, ePropAll, false);
        const SAsciiString text = written->MakeURLA();
        SCOPED_TRACE(text);
        EXPECT_EQ(text[0], v == TypeHolder::Version1 ? 'w' : (v == TypeHolder::Version2 ? '2' : '3'));
        auto read = NewBag();
        ASSERT_TRUE(read->Set(text, true));
        ASSERT_EQ(read->GetSize(), source->GetSize());
        for (const auto& [id, h] : source->Properties()) {
            CSmartRefCountPtr<const TypeHolder> back;
            ASSERT_TRUE(read->GetPropWireProp(id, back)) << id;
            EXPECT_EQ(back->getKindFlags(), h->getKindFlags()) << id;  // (bits 8-15 would be lost in versions 2 and 3)
            SWCharString a, b;
            if (h->getFamily() == TypeHolder::Family::Bag) continue;
            source->GetPropString(id, a);
            read->GetPropString(id, b);
            EXPECT_EQ(a, b) << id;
        }
        SWCharString deep;
        ASSERT_TRUE(read->GetPropBag(40)->GetPropBag(2)->GetPropString(3, deep));
        EXPECT_EQ(deep, u"deep");
        // Written again by a bag of the same version, the text is unchanged.
        auto again = NewBag(v);
        again->Set(*read, ePropAll, false);
        EXPECT_EQ(again->MakeURLA(), text);
    }
}

// The reader looks at long texts in blocks: every separator is found, and
// every fault caught, wherever it falls against the block edges.
TEST(WireObjectText, LongTextsWhateverTheBlockEdges) {
    AssertCapture quiet;
    for (std::size_t pad = 0; pad < 140; ++pad) {
        SCOPED_TRACE(pad);
        auto source = NewBag();
        source->SetPropString(1, SWCharString(std::u16string(pad, u'a')));
        source->SetPropLong(2, std::int32_t(pad) - 70);
        source->SetPropString(3, u"x&y=z " + SWCharString(std::u16string(pad % 67, u'\u00e9')));
        auto nested = source->SetPropBag(4);
        nested->SetPropString(1, SWCharString(std::u16string(pad, u'{')));
        nested->SetPropBag(2)->SetPropLong(1, 9);
        source->SetPropBoolean(5, true);
        const SAsciiString text = source->MakeURLA();

        bool ok = false;
        auto read = Decode(text, &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(read->MakeURLA(), text);
        SWCharString value;
        ASSERT_TRUE(read->GetPropBag(4)->GetPropString(1, value));
        EXPECT_EQ(value.size(), pad);

        // A second "=" in an entry, after a value of any length.
        const std::string bad = "3&1=" + std::string(pad, 'v') + "=2,03&2=1,03";
        Decode(bad, &ok);
        EXPECT_FALSE(ok);
        // A closing brace outside a nested bag.
        Decode("3&1=" + std::string(pad, 'v') + "},0P", &ok);
        EXPECT_FALSE(ok);
    }
}

TEST(WireObjectText, FilteredText) {
    auto bag = NewBag();
    bag->SetPropLong(1, 1, kDirty);
    bag->SetPropLong(2, 2, kReadOnly);
    bag->SetPropString(3, u"x", 1 << 8);
    bag->SetPropBag(4, kDirty);
    struct Case {
        EnumPropOptions include;
        EnumPropOptions exclude;
        UrlVersion version;
        std::int32_t count;
        const char* text;
    };
    const Case cases[] = {
        {ePropAll, EnumPropOptions(0), TypeHolder::Version3, 4, "3&1=1,03&2=2,U3&3=x,0001P&4={},2z"},
        {ePropAllDirty, EnumPropOptions(0), TypeHolder::Version3, 2, "3&1=1,03&4={},2z"},
        {ePropFirstFree, EnumPropOptions(0), TypeHolder::Version3, 1, "3&3=x,0001P"},
        {ePropDirty, EnumPropOptions(0), TypeHolder::Version3, 2, "3&1=1,83&4={},?z"},  // the dirty bit stays
        {ePropAll, ePropReadOnly, TypeHolder::Version3, 3, "3&1=1,03&3=x,0001P&4={},2z"},
        {ePropAll, ePropAll, TypeHolder::Version3, 0, ""},
        {ePropIndex, EnumPropOptions(0), TypeHolder::Version3, 0, ""},
        {ePropAllDirty, EnumPropOptions(0), TypeHolder::Version2, 2, "2&ZO_DESCRIPTION=1,03&ZO_TABLE={},2z"},
    };
    for (const auto& c : cases) {
        SAsciiString out = "stale";
        std::uint32_t size = 99;
        EXPECT_EQ(bag->Get(out, size, c.include, c.exclude, c.version), c.count) << c.text;
        EXPECT_EQ(out, c.text);
        if (c.count == 0) {
            EXPECT_EQ(size, 0u);
        } else {
            EXPECT_GT(size, 0u);
        }
    }
    // Writing never changes the bag.
    CSmartRefCountPtr<const TypeHolder> h;
    bag->GetPropWireProp(1, h);
    EXPECT_TRUE(h->isPropBitSet(ePropDirty));
    std::uint32_t size = 0;
    SAsciiString out;
    bag->Get(out, size, ePropAll, EnumPropOptions(0), TypeHolder::Version3);
    std::uint32_t sum = 0;
    for (const auto& e : bag->Properties()) sum += e.second->getSize();
    EXPECT_EQ(size, sum);
}

TEST(WireObjectText, ExclusionsAndTheOldestForm) {
    auto bag = NewBag(TypeHolder::Version1);
    bag->SetPropString(3, u"a b");
    bag->SetPropLong(2, 5, kReadOnly);
    bag->SetPropBag(40)->SetPropDouble(1, 0.5);
    EXPECT_EQ(bag->MakeURLA(),
              "wireob01://ZO_ID=5,-2147483648,3&ZO_NAME=a%20b,0,27&"
              "ZO_USERGROUPS=wireob01%3A%2F%2FZO_DESCRIPTION%3D0.5%2C0%2C7,134217728,27");
    ZOSet<std::int32_t> excluded;
    excluded.Add(3);
    excluded.Add(40);
    EXPECT_EQ(bag->MakeURLA(excluded), "wireob01://ZO_ID=5,-2147483648,3");
    auto v3 = NewBag();
    v3->SetPropLong(1, 1);
    v3->SetPropLong(2, 2);
    ZOSet<std::int32_t> first;
    first.Add(1);
    EXPECT_EQ(v3->MakeURLA(first), "3&2=2,03");
    first.Add(2);
    EXPECT_EQ(v3->MakeURLA(first), "3");
}

TEST(WireObjectText, NestingIsBounded) {
    const auto nestedText = [](int levels, const char* mark) {
        std::string t;
        for (int i = 0; i < levels; ++i) t += std::string(mark) + "&1={";
        t += "3&1=1,03";
        for (int i = 0; i < levels; ++i) t += "},2z";
        return t;
    };
    bool ok = false;
    auto within = Decode(nestedText(kMaxBagNestingDepth, "3"), &ok);
    EXPECT_TRUE(ok);
    std::ostringstream dump;
    within->Dump(dump, 0);  // decodes every level
    EXPECT_EQ(within->MakeURLA(), nestedText(kMaxBagNestingDepth, "3"));

    AssertCapture asserts;
    auto beyond = Decode(nestedText(kMaxBagNestingDepth + 1, "3"), &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(asserts.contains("Error: property bags nested too deeply in URL"));
    EXPECT_TRUE(beyond->IsEmpty());
    CWireObject::TextError error;
    EXPECT_FALSE(NewBag()->Set(nestedText(kMaxBagNestingDepth + 1, "3"), true, &error));
    EXPECT_EQ(error.offset, 4u + 5u * kMaxBagNestingDepth);  // the brace one level too deep
    EXPECT_EQ(error.expected, "at most 100 levels of nested bags");

    // Bags nested inside the oldest form's escaped text are counted as decodes
    // running inside one another.
    const std::string inner = nestedText(kMaxBagNestingDepth, "2");
    std::string v1 = "wireob01://a=";
    CNameValuePairs::URLStrEncodeAppend(static_cast<SAsciiString&>(v1), SWCharString::FromLatin1(inner));
    v1 += ",134217728,27";
    asserts.clear();
    Decode("3&1={" + v1 + "},2z", &ok);
    EXPECT_TRUE(asserts.contains("Error: property bags nested too deeply in URL"));
}
