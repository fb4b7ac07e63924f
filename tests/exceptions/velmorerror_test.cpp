// Publishing failures to COM-style callers through the thread's error
// information.
#include <gtest/gtest.h>

#include <thread>

#include <quixlibhelper/velmorerror.h>
#include <tarnlib/comerrorinfo.h>
#include <tarnlib/diag.h>

#include "testmessages.h"

using namespace Roradirezozor301;
using namespace exctest;

namespace {

const GUID kClass{0x1234, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}};
// Differs from kClass only in its last byte, so no ProgID is ever registered for it.
const GUID kOtherClass{0x1234, 1, 2, {1, 2, 3, 4, 5, 6, 7, 9}};
const GUID kIface{0xABCD, 3, 4, {8, 7, 6, 5, 4, 3, 2, 1}};

// Takes the thread's published error information (null when none).
std::shared_ptr<const TarnLib301::SErrorInfo> Take() {
    std::shared_ptr<const TarnLib301::SErrorInfo> info;
    TarnLib301::GetErrorInfo(0, info);
    return info;
}

}  // namespace

TEST(VelmorErrorParams, ValidOnlyWithVersionAndSignature) {
    const MessageList list{Id(1)};
    struct Case {
        std::uint16_t version;
        std::uint32_t signature;
        bool ok;
    };
    // Only version 2 with signature 0xAF0EC58C passes; a change of one step in either field, or
    // zeroing both, makes IsOK false.
    const Case cases[] = {{2, 0xAF0EC58Cu, true}, {1, 0xAF0EC58Cu, false}, {2, 0xAF0EC58Du, false}, {0, 0, false}};
    for (const auto& c : cases) {
        VelmorErrorParams p(list);
        EXPECT_TRUE(p.IsOK());
        p.m_version = c.version;
        p.m_signature = c.signature;
        EXPECT_EQ(p.IsOK(), c.ok) << c.version << " " << std::hex << c.signature;
        // Equal addresses show that the params refer to the caller's list rather than holding a
        // copy of it.
        EXPECT_EQ(&p.m_messages, &list);
    }
}

TEST(ReportVelmorError, PublishesTheMessageText) {
    RegisterProgID(kClass, u"Quix.Test.1");
    // Empties this thread's slot so that the next Take sees only what the following report
    // publishes.
    Take();
    // A non-zero status comes back unchanged, and the description is the pattern of kTwoArgs with
    // a and b put in for %1 and %2.
    EXPECT_EQ(ReportVelmorError(kClass, kIface, exctest::kTwoArgs, {u"a", u"b"}, -7), -7);
    auto info = Take();
    ASSERT_TRUE(info);
    EXPECT_EQ(U8(info->GetDescription()), "A(a,b)");
    EXPECT_EQ(U8(info->GetSource()), "Quix.Test.1");
    EXPECT_EQ(info->GetGUID(), kIface);

    // A status of 0 reports DISP_E_EXCEPTION; an unknown class has no source.
    EXPECT_EQ(ReportVelmorError(kOtherClass, kIface, exctest::kNoArgs, {}, 0), S(0x80020009u));
    info = Take();
    ASSERT_TRUE(info);
    EXPECT_EQ(U8(info->GetDescription()), "C");
    EXPECT_TRUE(info->GetSource().empty());

    // The slot is per thread.
    ReportVelmorError(kClass, kIface, exctest::kNoArgs, {}, 1);
    // A new thread finds its own slot empty, while the reporting thread's information is still
    // there after the join.
    std::thread([] { EXPECT_FALSE(Take()); }).join();
    EXPECT_TRUE(Take());

    // With an empty ProgID registered, ProgIDFromCLSID fails and leaves its out-parameter as it
    // was.
    RegisterProgID(kClass, u"");
    SWCharString progId = u"unchanged";
    EXPECT_EQ(ProgIDFromCLSID(kClass, progId), S(0x80040154u));
    EXPECT_EQ(U8(progId), "unchanged");
}

// The first message of an exception, nested messages formatted and argument
// entries of an unknown type skipped; the code is the exception's.
TEST(ReportVelmorError, FromAnException) {
    Take();
    const message_union unset;
    // The 3 after kTwoArgs counts its argument entries: the unset entry is skipped, kOneArg takes
    // n as its one argument giving B(n), and x fills %2; the final id is a second message and is
    // not published.
    const GenericClientException e(-3, MessageList{Id(exctest::kTwoArgs, 3), unset, Id(exctest::kOneArg, 1),
                                                   Tx(u"n"), Tx(u"x"), Id(exctest::kNoArgs)},
                                   nullptr);
    TarnLib301::AssertCapture asserts;
    EXPECT_EQ(ReportVelmorError(kClass, kIface, e), -3);
    // Skipping the unset entry raises exactly one diagnostic assertion, which AssertCapture
    // counts.
    EXPECT_EQ(asserts.count(), 1u);
    auto info = Take();
    ASSERT_TRUE(info);
    EXPECT_EQ(U8(info->GetDescription()), "A(B(n),x)");

    // An exception with no messages, or one whose first entry is a text rather than an id, yields
    // this status and publishes nothing; the two calls together add two assertions.
    EXPECT_EQ(ReportVelmorError(kClass, kIface, GenericClientException(0, MessageList{}, nullptr)),
              S(0x80070057u));
    EXPECT_EQ(ReportVelmorError(kClass, kIface, GenericClientException(0, MessageList{Tx(u"t")}, nullptr)),
              S(0x80070057u));
    EXPECT_FALSE(Take());
    EXPECT_EQ(asserts.count(), 3u);

    // A code of 0 reports DISP_E_EXCEPTION.
    EXPECT_EQ(ReportVelmorError(kClass, kIface, GenericClientException()), S(0x80020009u));
    EXPECT_TRUE(Take());
}
