/*
 * Tests the two conversions between CORBA Any and VARIANT, sicCORBA_AnyToVARIANT and
 * sicVARIANTToCORBA_Any, mostly through tables of cases. In each case a lambda fills the input,
 * the conversion runs, and a second lambda checks the output. Types that are refused must make the
 * call return false, raise a captured assertion with a known message, and leave the destination as
 * it was. A fixture starts the process ORB before the suite's first test and destroys it after the
 * last one. Helpers build BSTR safe arrays with a chosen lower bound and read wide string
 * sequences back out of an Any.
 */
#include <gtest/gtest.h>

#include <quixidl/flat.h>
#include <quixorb/orb.h>
#include <quixorb/squixstring.h>

#include <functional>

#include "quixlibhelper/sic_corba_any_variant.h"
#include "tarnlib/diag.h"

using namespace Roradirezozor301;
using namespace TarnLib301;

namespace {

// The refusal tests look for these exact texts among the captured assertions, so they have to
// match the messages the conversions report.
constexpr char kUnsupportedAny[] = "sicCORBA_AnyToVARIANT: Unsupported type in conversion";
constexpr char kUnsupportedVariant[] = "sicVARIANTToCORBA_Any: Unsupported conversion types";
constexpr char kNoByRefs[] = "no byrefs or arrays are supported";

// A VARIANT holding a BSTR, to show that a refused conversion leaves it be.
SVariant Untouched() {
    // The output starts out holding a live BSTR. A refused conversion can then be seen to keep it,
    // and a successful one has to release it before overwriting it.
    SVariant v;
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(u"before");
    return v;
}

// Builds a one-dimensional BSTR array whose first index is lbound. For example, lbound 1 with
// three items fills indexes 1, 2 and 3. Each string is freed right after it is put, because
// SafeArrayPutElement stores its own copy of a BSTR. The caller owns the returned array.
SAFEARRAY* Strings(std::int32_t lbound, const std::vector<SWCharString>& items) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, lbound, std::uint32_t(items.size()));
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::int32_t index = lbound + std::int32_t(i);
        BSTR s = SysAllocString(items[i]);
        SafeArrayPutElement(psa, &index, s);
        SysFreeString(s);
    }
    return psa;
}

// A failed extraction is recorded as a test failure, but the function still returns an empty
// vector so the caller's comparison can run. The sequence pointer stays owned by the Any, so the
// strings are copied out before it goes.
std::vector<SWCharString> WideStrings(const CORBA::Any& a) {
    const OBWStrSeq* seq = nullptr;
    EXPECT_TRUE(a >>= seq);
    std::vector<SWCharString> out;
    if (seq)
        for (CORBA::ULong i = 0; i < seq->length(); ++i) out.push_back(SQUIXString::ToSWCharString((*seq)[i]));
    return out;
}

class AnyVariant : public ::testing::Test {
protected:
    // Init runs before the suite's first test and Destroy after its last, so every Any and
    // conversion in these tests happens while the process ORB exists.
    static void SetUpTestSuite() { CORBA::ORB_var orb = QuixORB::ProcessORB::Init(); }
    static void TearDownTestSuite() { QuixORB::ProcessORB::Destroy(); }
};

}  // namespace

// Null and void both become VT_EMPTY. Booleans become VARIANT_BOOL -1 or 0, an octet becomes
// VT_UI1, and a wide string keeps characters outside the basic plane. A typedef of
// sequence<wstring> is resolved to a BSTR array.
TEST_F(AnyVariant, AnyToVariantTypeTable) {
    struct Case {
        const char* what;
        std::function<void(CORBA::Any&)> fill;
        std::function<void(const VARIANT&)> check;
    };
    const std::vector<Case> cases = {
        {"null", [](CORBA::Any& a) { a.replace(CORBA::_tc_null, nullptr); },
         [](const VARIANT& v) { EXPECT_EQ(v.vt, VT_EMPTY); }},
        {"void", [](CORBA::Any& a) { a.replace(CORBA::_tc_void, nullptr); },
         [](const VARIANT& v) { EXPECT_EQ(v.vt, VT_EMPTY); }},
        {"short", [](CORBA::Any& a) { a <<= CORBA::Short(-3); },
         [](const VARIANT& v) { EXPECT_EQ(v.vt, VT_I2); EXPECT_EQ(v.iVal, -3); }},
        {"long", [](CORBA::Any& a) { a <<= CORBA::Long(-70000); },
         [](const VARIANT& v) { EXPECT_EQ(v.vt, VT_I4); EXPECT_EQ(v.lVal, -70000); }},
        {"float", [](CORBA::Any& a) { a <<= CORBA::Float(0.5f); },
         [](const VARIANT& v) { EXPECT_EQ(v.vt, VT_R4); EXPECT_EQ(v.fltVal, 0.5f); }},
        {"double", [](CORBA::Any& a) { a <<= CORBA::Double(0.1); },
         [](const VARIANT& v) { EXPECT_EQ(v.vt, VT_R8); EXPECT_EQ(v.dblVal, 0.1); }},
        {"true", [](CORBA::Any& a) { a <<= CORBA::Any::from_boolean(true); },
         [](const VARIANT& v) { EXPECT_EQ(v.vt, VT_BOOL); EXPECT_EQ(v.boolVal, -1); }},
        {"false", [](CORBA::Any& a) { a <<= CORBA::Any::from_boolean(false); },
         [](const VARIANT& v) { EXPECT_EQ(v.vt, VT_BOOL); EXPECT_EQ(v.boolVal, 0); }},
        {"octet", [](CORBA::Any& a) { a <<= CORBA::Any::from_octet(200); },
         [](const VARIANT& v) { EXPECT_EQ(v.vt, VT_UI1); EXPECT_EQ(v.bVal, 200); }},
        {"wstring", [](CORBA::Any& a) { a <<= SQUIXString(u"w\u00e9de \U0001F600").c_str(); },
         [](const VARIANT& v) {
             EXPECT_EQ(v.vt, VT_BSTR);
             EXPECT_EQ(BstrToString(v.bstrVal), u"w\u00e9de \U0001F600");
         }},
        {"names (an IDL typedef of sequence<wstring>)",
         [](CORBA::Any& a) {
             QUIX_SeqNames names;
             names.length(2);
             names[0] = SQUIXString::ToCORBA(u"a");
             names[1] = SQUIXString::ToCORBA(u"b");
             a <<= names;
         },
         [](const VARIANT& v) {
             // An ASSERT inside a check lambda only returns from the lambda. A wrong vt therefore
             // skips the reading of parray, while the loop goes on to the next case.
             ASSERT_EQ(v.vt, VT_ARRAY | VT_BSTR);
             std::vector<SWCharString> items;
             ASSERT_TRUE(SafeArrayToStrings(v.parray, items));
             EXPECT_EQ(items, (std::vector<SWCharString>{u"a", u"b"}));
         }},
    };
    for (const auto& c : cases) {
        // Adds the case name to every failure reported inside this iteration.
        SCOPED_TRACE(c.what);
        CORBA::Any a;
        c.fill(a);
        SVariant v = Untouched();  // freed when overwritten (the sanitizer run shows leaks)
        ASSERT_TRUE(sicCORBA_AnyToVARIANT(a, v));
        c.check(v);
    }
}

// Unsigned, 64-bit, char, narrow string, struct, enum, object, nested Any, non-wide sequence and
// type code values have no mapping. For each one, the call must fail before it touches the output,
// so the variant still holds "before".
TEST_F(AnyVariant, AnyTypesOutsideTheTableAreRefused) {
    const std::vector<std::pair<const char*, std::function<void(CORBA::Any&)>>> cases = {
        {"unsigned long", [](CORBA::Any& a) { a <<= CORBA::ULong(1); }},
        {"unsigned short", [](CORBA::Any& a) { a <<= CORBA::UShort(1); }},
        {"64-bit", [](CORBA::Any& a) { a <<= CORBA::LongLong(1); }},
        {"unsigned 64-bit", [](CORBA::Any& a) { a <<= CORBA::ULongLong(1); }},
        {"char", [](CORBA::Any& a) { a <<= CORBA::Any::from_char('x'); }},
        {"wchar", [](CORBA::Any& a) { a <<= CORBA::Any::from_wchar(L'x'); }},
        {"narrow string", [](CORBA::Any& a) { a <<= "narrow"; }},
        {"struct", [](CORBA::Any& a) { a <<= QUIX_dateTime(); }},
        {"enum", [](CORBA::Any& a) { a <<= QUIX_sev_error; }},
        {"object reference", [](CORBA::Any& a) { a <<= CORBA::Object::_nil(); }},
        {"any", [](CORBA::Any& a) {
             CORBA::Any inner;
             inner <<= CORBA::Long(1);
             a <<= inner;
         }},
        {"sequence<long>", [](CORBA::Any& a) {
             CORBA::LongSeq seq;
             seq.length(1);
             a <<= seq;
         }},
        {"type code", [](CORBA::Any& a) { a <<= CORBA::_tc_long; }},
    };
    for (const auto& [what, fill] : cases) {
        SCOPED_TRACE(what);
        CORBA::Any a;
        fill(a);
        SVariant v = Untouched();
        AssertCapture asserts;
        EXPECT_FALSE(sicCORBA_AnyToVARIANT(a, v));
        EXPECT_TRUE(asserts.contains(kUnsupportedAny));
        ASSERT_EQ(v.vt, VT_BSTR);
        EXPECT_EQ(BstrToString(v.bstrVal), u"before");
    }
}

TEST_F(AnyVariant, VariantToAnyTypeTable) {
    // These values outlive every case because the by-reference cases point at them. They are
    // released by hand after the loop.
    std::int32_t longValue = 42;
    VARIANT_BOOL boolValue = VARIANT_TRUE;
    BSTR text = SysAllocString(u"by ref");
    SAFEARRAY* shared = Strings(0, {u"x"});
    struct Case {
        const char* what;
        std::function<void(VARIANT&)> fill;
        std::function<void(const CORBA::Any&)> check;
    };
    // VT_BOOL 1 and VT_BOOL -1 both convert to true. A null BSTR becomes an empty wide string
    // rather than a failure. By-reference I4, BOOL and BSTR are followed to their targets, and
    // BSTR arrays become wide string sequences whatever their lower bound, including when empty.
    const std::vector<Case> cases = {
        {"VT_I2", [](VARIANT& v) { v.vt = VT_I2; v.iVal = -2; },
         [](const CORBA::Any& a) { CORBA::Short x = 0; ASSERT_TRUE(a >>= x); EXPECT_EQ(x, -2); }},
        {"VT_I4", [](VARIANT& v) { v.vt = VT_I4; v.lVal = 1 << 20; },
         [](const CORBA::Any& a) { CORBA::Long x = 0; ASSERT_TRUE(a >>= x); EXPECT_EQ(x, 1 << 20); }},
        {"VT_R4", [](VARIANT& v) { v.vt = VT_R4; v.fltVal = 1.5f; },
         [](const CORBA::Any& a) { CORBA::Float x = 0; ASSERT_TRUE(a >>= x); EXPECT_EQ(x, 1.5f); }},
        {"VT_R8", [](VARIANT& v) { v.vt = VT_R8; v.dblVal = -0.25; },
         [](const CORBA::Any& a) { CORBA::Double x = 0; ASSERT_TRUE(a >>= x); EXPECT_EQ(x, -0.25); }},
        {"VT_BOOL -1", [](VARIANT& v) { v.vt = VT_BOOL; v.boolVal = -1; },
         [](const CORBA::Any& a) { CORBA::Boolean x = false; ASSERT_TRUE(a >>= CORBA::Any::to_boolean(x)); EXPECT_TRUE(x); }},
        {"VT_BOOL 0", [](VARIANT& v) { v.vt = VT_BOOL; v.boolVal = 0; },
         [](const CORBA::Any& a) { CORBA::Boolean x = true; ASSERT_TRUE(a >>= CORBA::Any::to_boolean(x)); EXPECT_FALSE(x); }},
        {"VT_BOOL 1", [](VARIANT& v) { v.vt = VT_BOOL; v.boolVal = 1; },
         [](const CORBA::Any& a) { CORBA::Boolean x = false; ASSERT_TRUE(a >>= CORBA::Any::to_boolean(x)); EXPECT_TRUE(x); }},
        {"VT_UI1", [](VARIANT& v) { v.vt = VT_UI1; v.bVal = 255; },
         [](const CORBA::Any& a) { CORBA::Octet x = 0; ASSERT_TRUE(a >>= CORBA::Any::to_octet(x)); EXPECT_EQ(x, 255); }},
        {"VT_BSTR", [](VARIANT& v) { v.vt = VT_BSTR; v.bstrVal = SysAllocString(u"t\u00eaxt"); },
         [](const CORBA::Any& a) {
             const CORBA::WChar* x = nullptr;
             ASSERT_TRUE(a >>= x);
             EXPECT_EQ(SQUIXString::ToSWCharString(x), u"t\u00eaxt");
         }},
        {"null VT_BSTR", [](VARIANT& v) { v.vt = VT_BSTR; v.bstrVal = nullptr; },
         [](const CORBA::Any& a) {
             const CORBA::WChar* x = nullptr;
             ASSERT_TRUE(a >>= x);
             EXPECT_EQ(SQUIXString::ToSWCharString(x), u"");
         }},
        {"VT_I4 by reference", [&](VARIANT& v) { v.vt = VT_I4 | VT_BYREF; v.plVal = &longValue; },
         [](const CORBA::Any& a) { CORBA::Long x = 0; ASSERT_TRUE(a >>= x); EXPECT_EQ(x, 42); }},
        {"VT_BOOL by reference", [&](VARIANT& v) { v.vt = VT_BOOL | VT_BYREF; v.pboolVal = &boolValue; },
         [](const CORBA::Any& a) { CORBA::Boolean x = false; ASSERT_TRUE(a >>= CORBA::Any::to_boolean(x)); EXPECT_TRUE(x); }},
        {"VT_BSTR by reference", [&](VARIANT& v) { v.vt = VT_BSTR | VT_BYREF; v.pbstrVal = &text; },
         [](const CORBA::Any& a) {
             const CORBA::WChar* x = nullptr;
             ASSERT_TRUE(a >>= x);
             EXPECT_EQ(SQUIXString::ToSWCharString(x), u"by ref");
         }},
        {"string array from 1", [](VARIANT& v) { v.vt = VT_ARRAY | VT_BSTR; v.parray = Strings(1, {u"a", u"", u"c"}); },
         [](const CORBA::Any& a) { EXPECT_EQ(WideStrings(a), (std::vector<SWCharString>{u"a", u"", u"c"})); }},
        {"empty string array", [](VARIANT& v) { v.vt = VT_ARRAY | VT_BSTR; v.parray = Strings(0, {}); },
         [](const CORBA::Any& a) { EXPECT_TRUE(WideStrings(a).empty()); }},
        {"string array by reference", [&](VARIANT& v) { v.vt = VT_ARRAY | VT_BSTR | VT_BYREF; v.pparray = &shared; },
         [](const CORBA::Any& a) { EXPECT_EQ(WideStrings(a), std::vector<SWCharString>{u"x"}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SVariant v;
        c.fill(v);
        CORBA::Any a;
        ASSERT_TRUE(sicVARIANTToCORBA_Any(v, a));
        c.check(a);
        if (v.vt & VT_BYREF) v.vt = VT_EMPTY;  // by-reference values are not the variant's to free
    }
    // The variants only referred to these, and their vt was cleared, so this test still owns them
    // and frees them here.
    SysFreeString(text);
    SafeArrayDestroy(shared);
}

// By-value types outside the table report kUnsupportedVariant. Any other by-reference value,
// including a null reference, and any array that is not of BSTR reports kNoByRefs instead. Every
// case also has to leave the pre-filled Any holding Long 7.
TEST_F(AnyVariant, VariantTypesOutsideTheTableAreRefused) {
    double date = 45000.5;
    std::int32_t number = 1;
    struct Case {
        const char* what;
        VARTYPE vt;
        void* ref;
        const char* assertion;
    };
    const std::vector<Case> cases = {
        {"VT_DATE", VT_DATE, nullptr, kUnsupportedVariant},
        {"VT_DATE by reference", VT_DATE | VT_BYREF, &date, kNoByRefs},
        {"VT_EMPTY", VT_EMPTY, nullptr, kUnsupportedVariant},
        {"VT_UI4", VT_UI4, nullptr, kUnsupportedVariant},
        {"VT_I8", VT_I8, nullptr, kUnsupportedVariant},
        {"VT_UI4 by reference", VT_UI4 | VT_BYREF, &number, kNoByRefs},
        {"VT_I4 by null reference", VT_I4 | VT_BYREF, nullptr, kNoByRefs},
        {"array of VT_I4", VT_ARRAY | VT_I4, nullptr, kNoByRefs},
        {"VT_VARIANT by reference", VT_VARIANT | VT_BYREF, &number, kNoByRefs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A plain VARIANT is used because none of these cases gives it anything to free.
        VARIANT v;
        v.vt = c.vt;
        // A pointer is put in byref only for the cases that have a target. The null-reference case
        // keeps the by-reference flag with no pointer assigned.
        if (c.ref) v.byref = c.ref;
        CORBA::Any a;
        // A known value is stored first so the check below can show that a refused call keeps the
        // Any's previous contents.
        a <<= CORBA::Long(7);
        AssertCapture asserts;
        EXPECT_FALSE(sicVARIANTToCORBA_Any(v, a));
        EXPECT_TRUE(asserts.contains(c.assertion));
        CORBA::Long kept = 0;
        EXPECT_TRUE(a >>= kept);
        EXPECT_EQ(kept, 7) << "the Any stays as it was";
    }
}

// Round trip. A three-element BSTR array becomes a three-element wide string sequence, and
// converting it back gives the same strings in the same order in an array starting at index 0.
TEST_F(AnyVariant, StringArraysBothWays) {
    SVariant v;
    v.vt = VT_ARRAY | VT_BSTR;
    v.parray = Strings(0, {u"one", u"t\u00e9o", u"three"});
    CORBA::Any a;
    ASSERT_TRUE(sicVARIANTToCORBA_Any(v, a));
    const OBWStrSeq* seq = nullptr;
    ASSERT_TRUE(a >>= seq);
    EXPECT_EQ(seq->length(), 3u);

    SVariant back;
    ASSERT_TRUE(sicCORBA_AnyToVARIANT(a, back));
    ASSERT_EQ(back.vt, VT_ARRAY | VT_BSTR);
    std::vector<SWCharString> items;
    ASSERT_TRUE(SafeArrayToStrings(back.parray, items));
    EXPECT_EQ(items, (std::vector<SWCharString>{u"one", u"t\u00e9o", u"three"}));
    // The value starts at -1 so that a call which wrote nothing cannot pass the check for 0.
    std::int32_t lbound = -1;
    ASSERT_EQ(SafeArrayGetLBound(back.parray, 1, &lbound), S_OK);
    EXPECT_EQ(lbound, 0);
}
