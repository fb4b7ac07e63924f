/*
 * Checks CSyncPropBag, a store of CORBA values keyed by wide-string names. It covers typed setters
 * and getters for strings, longs and shorts, raw CORBA::Any access, the empty result for absent
 * names or mismatched types, sorted case-sensitive name listing through GetNames, and use from two
 * threads at once. The fixture starts the process ORB once before the first test and destroys it
 * after the last, so every test can build and read Any values.
 */
#include <gtest/gtest.h>

#include <quixorb/orb.h>
#include <quixorb/squixstring.h>

#include <memory>
#include <thread>

#include "quixlibhelper/syncpropbag.h"

using namespace Roradirezozor301;
using namespace TarnLib301;

namespace {

// The caller owns the sequence GetNames returns, so it is held in a unique_ptr. A null sequence
// fails the expectation and yields an empty vector, because the loop guard tests names before
// reading its length.
std::vector<SWCharString> NamesOf(const CSyncPropBag& bag) {
    std::unique_ptr<OBWStrSeq> names(bag.GetNames());
    EXPECT_TRUE(names);
    std::vector<SWCharString> out;
    for (CORBA::ULong i = 0; names && i < names->length(); ++i) out.push_back(SQUIXString::ToSWCharString((*names)[i]));
    return out;
}

class SyncPropBag : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CORBA::ORB_var orb = QuixORB::ProcessORB::Init(); }
    static void TearDownTestSuite() { QuixORB::ProcessORB::Destroy(); }
};

}  // namespace

TEST_F(SyncPropBag, TypedReadsAndAbsentNames) {
    CSyncPropBag bag;
    bag.SetStringAt(u"server", u"h\u00f4te");
    bag.SetLongAt(u"port", 6400);
    bag.SetShortAt(u"tries", 3);
    CORBA::Any any;
    any <<= CORBA::Double(2.5);
    bag.SetAt(u"ratio", any);

    EXPECT_EQ(bag.GetStringAt(u"server"), u"h\u00f4te");
    EXPECT_EQ(bag.GetLongAt(u"port"), 6400);
    EXPECT_EQ(bag.GetShortAt(u"tries"), 3);
    CORBA::Double d = 0;
    // ASSERT rather than EXPECT: if the Any holds no double, d would stay 0 and the comparison
    // below would say nothing useful.
    ASSERT_TRUE(bag.GetAt(u"ratio") >>= d);
    EXPECT_EQ(d, 2.5);

    // Another type or an absent name gives the empty value.
    EXPECT_EQ(bag.GetLongAt(u"server"), 0);
    EXPECT_EQ(bag.GetShortAt(u"port"), 0);
    EXPECT_EQ(bag.GetStringAt(u"port"), u"");
    EXPECT_EQ(bag.GetStringAt(u"nothing"), u"");
    EXPECT_EQ(bag.GetLongAt(u"nothing"), 0);
    CORBA::Any absent = bag.GetAt(u"nothing");
    // An absent name does not give an empty Any. Its type code reports an object reference kind,
    // so the kind is checked instead of extracting a value.
    CORBA::TypeCode_var type = absent.type();
    EXPECT_EQ(type->kind(), CORBA::tk_objref) << "a nil object reference (which omniORB will not extract)";

    // A later value replaces the earlier one, whatever its type.
    bag.SetLongAt(u"server", 1);
    EXPECT_EQ(bag.GetLongAt(u"server"), 1);
    // The string getter now gives the empty value because the stored value has become a long.
    EXPECT_EQ(bag.GetStringAt(u"server"), u"");
}

TEST_F(SyncPropBag, NamesAreCaseSensitiveAndListedInOrder) {
    CSyncPropBag bag;
    EXPECT_TRUE(NamesOf(bag).empty()) << "an empty bag gives an empty, new sequence";
    bag.SetLongAt(u"b", 1);
    bag.SetLongAt(u"B", 2);
    bag.SetLongAt(u"a", 3);
    EXPECT_EQ(bag.GetLongAt(u"b"), 1);
    EXPECT_EQ(bag.GetLongAt(u"B"), 2);
    // The expected order B, a, b puts uppercase before lowercase, so names are listed in code-unit
    // order rather than case-insensitively.
    EXPECT_EQ(NamesOf(bag), (std::vector<SWCharString>{u"B", u"a", u"b"}));
}

// Races one writer against one reader. The reader accepts only values the writer could have
// stored, or the empty value (0 or empty text) seen before the first write. It also calls GetNames
// concurrently and only frees the result.
TEST_F(SyncPropBag, SharedBetweenThreads) {
    CSyncPropBag bag;
    constexpr int kRounds = 500;
    std::thread writer([&] {
        for (int i = 0; i < kRounds; ++i) {
            bag.SetLongAt(u"counter", i);
            bag.SetStringAt(u"text", u"some text");
        }
    });
    std::thread reader([&] {
        for (int i = 0; i < kRounds; ++i) {
            std::unique_ptr<OBWStrSeq> names(bag.GetNames());
            const std::int32_t n = bag.GetLongAt(u"counter");
            EXPECT_TRUE(n >= 0 && n < kRounds);
            const SWCharString t = bag.GetStringAt(u"text");
            EXPECT_TRUE(t.empty() || t == u"some text");
        }
    });
    writer.join();
    reader.join();
    // After both joins the last write, kRounds - 1 = 499, must be the stored value.
    EXPECT_EQ(bag.GetLongAt(u"counter"), kRounds - 1);
}
