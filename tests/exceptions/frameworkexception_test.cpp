// QUIXFrameworkException: its parameters from the three constructors and
// its text.
#include <gtest/gtest.h>

#include <quixidl/flat.h>
#include <quixlibhelper/messageids.h>
#include <quixlibhelper/quixframeworkexception.h>
#include <tarnlib/diag.h>

#include "testmessages.h"

using namespace Roradirezozor301;
using namespace exctest;

namespace {

// Converts each substitution parameter to UTF-8 so the results compare with std::string literals.
std::vector<std::string> Params(const QUIXFrameworkException& e) {
    std::vector<std::string> out;
    for (const auto& p : e.getSubstParam()) out.push_back(U8(p));
    return out;
}

}  // namespace

// Only the leading non-null parameters count.
TEST(QUIXFrameworkException, LeadingNonNullParameters) {
    using P = std::vector<std::string>;
    // `gap` stops at its null second argument, so "p3" is dropped. `nullFirst` starts with a null,
    // so it keeps nothing. `all` keeps all eight texts.
    const QUIXFrameworkException none(QUIXFrameworkException::SessionExpired, u"Session has expired", 61300);
    const QUIXFrameworkException gap(QUIXFrameworkException::ServerFailure, u"", 61301, u"p1", nullptr, u"p3");
    const QUIXFrameworkException all(QUIXFrameworkException::GeneralFailure, nullptr, 61304, u"1", u"2", u"3", u"4",
                                     u"5", u"6", u"7", u"8");
    const QUIXFrameworkException nullFirst(QUIXFrameworkException::NarrowFailed, u"x", 61302, nullptr, u"p2");
    EXPECT_EQ(Params(none), P{});
    EXPECT_EQ(Params(gap), P{"p1"});
    EXPECT_EQ(Params(all), (P{"1", "2", "3", "4", "5", "6", "7", "8"}));
    EXPECT_EQ(Params(nullFirst), P{});
    // A null text argument leaves details() empty.
    EXPECT_TRUE(all.details().empty());
}

// Caught as a std::exception, the exception tells toString() in UTF-8.
TEST(QUIXFrameworkException, IsAStdExceptionWithItsTextInUtf8) {
    try {
        throw QUIXFrameworkException(QUIXFrameworkException::ServerNotFound, u"server not found", 61303,
                                     u"caf\u00e9-\u6771\u4eac-\U0001F600");
    } catch (const std::exception& e) {
        // what() is toString() in UTF-8: é takes two bytes, each of the two CJK characters three,
        // and the emoji, a surrogate pair in UTF-16, four.
        EXPECT_STREQ(e.what(), "The server caf\xC3\xA9-\xE6\x9D\xB1\xE4\xBA\xAC-\xF0\x9F\x98\x80 was not found.");
        // Compares the pointers: repeated calls return the same buffer.
        EXPECT_EQ(e.what(), e.what());
        // The same text as toString(), through the class's own interface too.
        const auto& own = dynamic_cast<const QUIXFrameworkException&>(e);
        EXPECT_EQ(own.toString().toUtf8(), e.what());
        EXPECT_EQ(own.errCode(), QUIXFrameworkException::ServerNotFound);
    }
}

TEST(QUIXFrameworkException, TextFillsTheMessage) {
    // The text argument becomes details(); the id's pattern, filled with the two array items,
    // becomes toString().
    const QUIXFrameworkException e(QUIXFrameworkException::NarrowFailed, u"The returned service object is null",
                                   MessageIds::NarrowFailed, ZOArray<SWCharString>{u"InfoStore", u"cms-1"});
    EXPECT_EQ(e.errCode(), QUIXFrameworkException::NarrowFailed);
    EXPECT_EQ(e.getResId(), 61302u);
    EXPECT_EQ(U8(e.details()), "The returned service object is null");
    EXPECT_EQ(U8(e.toString()), "The service InfoStore from server cms-1 cannot be used.");

    // Assigning another exception to the copy leaves e and its two parameters untouched.
    QUIXFrameworkException copy = e;
    copy = QUIXFrameworkException(QUIXFrameworkException::OutOfMemory, u"Out of memory", MessageIds::OutOfMemory);
    EXPECT_EQ(U8(copy.toString()), "Out of memory.");
    EXPECT_EQ(e.getSubstParam().size(), 2u);
}

// A CORBA cause gives its reason text as the first parameter, mapped by its
// dynamic type even when passed as a plain CORBA::Exception.
TEST(QUIXFrameworkException, CauseReasonIsTheFirstParameter) {
    // Passed as a plain CORBA::Exception. The parameters become TRANSIENT's reason text followed
    // by the explicit texts up to the first null, so "ignored" after the null is dropped.
    const CORBA::TRANSIENT transient(0, CORBA::COMPLETED_NO);
    const CORBA::Exception& asBase = transient;
    const QUIXFrameworkException e(QUIXFrameworkException::ServerFailure, u"", MessageIds::ServerFailure, asBase,
                                   u"cms-1", nullptr, u"ignored");
    ASSERT_EQ(e.getSubstParam().size(), 2u);
    // The reason text ends with a line feed.
    EXPECT_EQ(U8(e.getSubstParam()[0]), "An error occurred in the communication with a server.\n");
    EXPECT_EQ(U8(e.getSubstParam()[1]), "cms-1");

    // Collects the assertion texts raised while it lives.
    TarnLib301::AssertCapture asserts;
    const QUIX_quix_abuse user;
    // A user exception has no reason of its own: it gets the generic unknown-error text and raises
    // the "Unknown corba exception" assertion.
    const QUIXFrameworkException u(QUIXFrameworkException::GeneralFailure, u"", MessageIds::GeneralFailure, user);
    EXPECT_EQ(U8(u.getSubstParam()[0]), "An unknown error occurred in the communication with a server.\n");
    EXPECT_TRUE(asserts.contains("Unknown corba exception"));
}
