/*
 * Tests for the COM-style layer. They cover BSTR lengths and null handling, deep copies of
 * SVariant values, SAFEARRAY bounds, element ownership and locking, and the per-thread error info
 * slot.
 */
#include <gtest/gtest.h>

#include <thread>

#include "tarnlib/comerrorinfo.h"
#include "tarnlib/comvariant.h"

using namespace TarnLib301;

TEST(ComBstr, LengthsNullAndEmbeddedZeros) {
    // A null source gives a null BSTR, and a null BSTR reads as length 0 and empty text.
    EXPECT_EQ(SysAllocString(static_cast<const char16_t*>(nullptr)), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(BstrToString(nullptr), u"");

    // An embedded zero is kept: 3 characters make 6 bytes.
    const char16_t text[] = {u'a', 0, u'b'};
    BSTR s = SysAllocStringLen(text, 3);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 3u);
    EXPECT_EQ(SysStringByteLen(s), 6u);
    EXPECT_EQ(s[3], 0);  // always terminated
    EXPECT_EQ(BstrToString(s), SWCharString(text, 3));
    SysFreeString(s);

    // A null source with length 4 yields four zero characters.
    BSTR z = SysAllocStringLen(nullptr, 4);  // zero-filled
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(BstrToString(z), SWCharString(4, u'\0'));
    SysFreeString(z);
    SysFreeString(nullptr);
}

TEST(ComVariant, CopyIsDeepAndClearFrees) {
    SVariant a;
    a.vt = VT_BSTR;
    a.bstrVal = SysAllocString(u"h\u00e9llo");
    // Copying allocates a distinct string buffer.
    SVariant b(a);
    ASSERT_EQ(b.vt, VT_BSTR);
    EXPECT_NE(b.bstrVal, a.bstrVal);
    EXPECT_EQ(BstrToString(b.bstrVal), u"h\u00e9llo");

    SVariant arr;
    arr.vt = VT_ARRAY | VT_BSTR;
    arr.parray = SafeArrayFromStrings({u"x", u"yy"});
    SVariant arr2;
    arr2 = arr;
    ASSERT_NE(arr2.parray, arr.parray);
    std::vector<SWCharString> items;
    ASSERT_TRUE(SafeArrayToStrings(arr2.parray, items));
    EXPECT_EQ(items, (std::vector<SWCharString>{u"x", u"yy"}));

    // A by-reference variant copies the reference, and clearing it frees nothing.
    std::int32_t target = 5;
    VARIANT ref;
    ref.vt = VT_BYREF | VT_I4;
    ref.plVal = &target;
    // The copy keeps the same pointer; clearing resets vt to VT_EMPTY and leaves target untouched.
    SVariant r2(ref);
    EXPECT_EQ(r2.plVal, &target);
    EXPECT_EQ(VariantClear(&r2), S_OK);
    EXPECT_EQ(r2.vt, VT_EMPTY);
}

TEST(ComSafeArray, BoundsElementsAndErrors) {
    // A lower bound of 1 with 3 elements gives indices 1 to 3; the array has one dimension, so
    // dimension 2 is a bad index.
    SAFEARRAY* psa = SafeArrayCreateVector(VT_I4, 1, 3);
    ASSERT_NE(psa, nullptr);
    std::int32_t lb = 0, ub = 0;
    EXPECT_EQ(SafeArrayGetLBound(psa, 1, &lb), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(psa, 1, &ub), S_OK);
    EXPECT_EQ(lb, 1);
    EXPECT_EQ(ub, 3);
    EXPECT_EQ(SafeArrayGetLBound(psa, 2, &lb), DISP_E_BADINDEX);

    struct Case { std::int32_t index; HRESULT expected; };
    // Indices 0 and 4 fall outside 1 to 3. Index 3 stores 30, which the raw data holds at offset 3
    // - 1 = 2.
    for (const Case c : {Case{0, DISP_E_BADINDEX}, Case{1, S_OK}, Case{3, S_OK}, Case{4, DISP_E_BADINDEX}}) {
        std::int32_t v = c.index * 10;
        EXPECT_EQ(SafeArrayPutElement(psa, &c.index, &v), c.expected) << c.index;
        std::int32_t back = -1;
        EXPECT_EQ(SafeArrayGetElement(psa, &c.index, &back), c.expected) << c.index;
        if (c.expected == S_OK) {
            EXPECT_EQ(back, v);
        }
    }
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(psa, &data), S_OK);
    EXPECT_EQ(static_cast<std::int32_t*>(data)[2], 30);
    // An array locked by AccessData cannot be destroyed until it is unaccessed.
    EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnaccessData(psa), S_OK);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);

    // Creation is rejected for a VT_DISPATCH vector and for a two-dimensional array.
    EXPECT_EQ(SafeArrayCreateVector(VT_DISPATCH, 0, 1), nullptr);
    SAFEARRAYBOUND two[2] = {{1, 0}, {1, 0}};
    EXPECT_EQ(SafeArrayCreate(VT_I4, 2, two), nullptr);
}

TEST(ComSafeArray, StringAndVariantElementsAreOwnedCopies) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, 2);
    ASSERT_NE(psa, nullptr);
    BSTR s = SysAllocString(u"one");
    std::int32_t i0 = 0, i1 = 1;
    ASSERT_EQ(SafeArrayPutElement(psa, &i0, s), S_OK);
    // The array keeps its own copy, so the caller still frees s.
    ASSERT_EQ(SafeArrayPutElement(psa, &i0, s), S_OK);  // replacing frees the old copy
    SysFreeString(s);
    BSTR got = nullptr;
    ASSERT_EQ(SafeArrayGetElement(psa, &i0, &got), S_OK);
    EXPECT_EQ(BstrToString(got), u"one");
    SysFreeString(got);
    // An element never set reads as null, and SafeArrayToStrings turns it into empty text.
    ASSERT_EQ(SafeArrayGetElement(psa, &i1, &got), S_OK);  // never set: null
    EXPECT_EQ(got, nullptr);
    std::vector<SWCharString> items;
    ASSERT_TRUE(SafeArrayToStrings(psa, items));
    EXPECT_EQ(items, (std::vector<SWCharString>{u"one", u""}));
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);

    SAFEARRAY* pv = SafeArrayCreateVector(VT_VARIANT, 0, 1);
    SVariant v;
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(u"inner");
    ASSERT_EQ(SafeArrayPutElement(pv, &i0, &v), S_OK);
    SAFEARRAY* copy = nullptr;
    // The copy is deep, so its element stays readable after the source is destroyed.
    ASSERT_EQ(SafeArrayCopy(pv, &copy), S_OK);
    EXPECT_EQ(SafeArrayDestroy(pv), S_OK);
    SVariant back;
    ASSERT_EQ(SafeArrayGetElement(copy, &i0, &back), S_OK);
    EXPECT_EQ(BstrToString(back.bstrVal), u"inner");
    EXPECT_FALSE(SafeArrayToStrings(copy, items));  // not a string array
    EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
}

TEST(ComErrorInfo, SlotIsPerThreadAndTakenOnce) {
    std::shared_ptr<SErrorInfo> info;
    ASSERT_EQ(CreateErrorInfo(info), S_OK);
    info->SetDescription(u"disk on fire");
    info->SetGUID(GUID{1, 2, 3, {4}});
    ASSERT_EQ(SetErrorInfo(0, info), S_OK);
    // The first argument must be 0.
    EXPECT_EQ(SetErrorInfo(1, info), E_INVALIDARG);

    // Another thread has its own slot, which is empty.
    std::thread other([] { EXPECT_EQ(PeekErrorInfo(), nullptr); });
    other.join();

    std::shared_ptr<const SErrorInfo> got;
    ASSERT_EQ(GetErrorInfo(0, got), S_OK);
    EXPECT_EQ(got->GetDescription(), u"disk on fire");
    EXPECT_EQ(got->GetGUID(), (GUID{1, 2, 3, {4}}));
    // The first Get took the info, so a second Get returns S_FALSE and null.
    EXPECT_EQ(GetErrorInfo(0, got), S_FALSE);
    EXPECT_EQ(got, nullptr);
}
