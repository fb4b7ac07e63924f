// The server exception: abuse as a server builds it, and MapServerException
// turning what a client receives into a GenericClientException.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include <quixlibhelper/abuse.h>
#include <quixlibhelper/exceptionmapper.h>
#include <quixlibhelper/messageformat.h>
#include <quixorb/squixstring.h>
#include <tarnlib/diag.h>
#include <tarnlib/sres.h>

#include "testmessages.h"

using namespace Roradirezozor301;
using namespace exctest;

namespace {

// The exception's details as SWCharString, so they can be compared with the expected text.
SWCharString Details(const QUIX_quix_abuse& e) { return SQUIXString::ToSWCharString(e.details.in()); }

// Builds a BatchError record from three vectors. With no untried items given, that sequence is
// left empty.
QUIX_QUIXi_InfoStore_BatchError Batch(std::vector<CORBA::Long> failed, std::vector<CORBA::Long> codes,
                                      std::vector<CORBA::Long> untried = {}) {
    QUIX_QUIXi_InfoStore_BatchError b;
    // One generic lambda fills each of the three sequences: it sets the length first, then copies
    // each element.
    auto fill = [](auto& seq, const std::vector<CORBA::Long>& v) {
        seq.length(static_cast<CORBA::ULong>(v.size()));
        for (CORBA::ULong i = 0; i < seq.length(); ++i) seq[i] = v[i];
    };
    fill(b.failedItems, failed);
    fill(b.failureCodes, codes);
    fill(b.untriedItems, untried);
    return b;
}

}  // namespace

// The details name the code, file, message id and arguments; a text follows
// on its own line after a tab and "...".
TEST(Abuse, DetailsAndMessages) {
    struct Case {
        const char* what;
        abuse e;
        const char16_t* details;
        MessageList messages;
        const char16_t* explanation;  // what Explanation reads back from the details
    };
    // The null middle entry shows up as an empty argument: "{a, , é}" in the details and Tx(u"")
    // in the messages.
    const char16_t* args[] = {u"a", nullptr, u"\u00e9"};
    // The message id -1 is printed as "-1" in the details, but in the message list it is the
    // unsigned 0xFFFFFFFF.
    const Case cases[] = {
        {"no arguments, no text", abuse("f.cpp", 3, nullptr, 100), u"QUIX_Abuse exception 3 at f.cpp 100 {}\n",
         {Id(100)}, u""},
        {"an empty text is no text", abuse("f.cpp", 3, u"", 100), u"QUIX_Abuse exception 3 at f.cpp 100 {}\n",
         {Id(100)}, u""},
        {"a text", abuse("f.cpp", -2, u"why", 100), u"QUIX_Abuse exception -2 at f.cpp 100 {}\n\t...why\n",
         {Id(100)}, u"why"},
        {"the non-null ones of p1 to p3", abuse("f.cpp", 1, nullptr, 7, u"x", nullptr, u"z"),
         u"QUIX_Abuse exception 1 at f.cpp 7 {x, z}\n", {Id(7, 2), Tx(u"x"), Tx(u"z")}, u""},
        {"an argument array; a null entry is empty", abuse(u"w\u00e9.cpp", 0, u"t", -1, args, 3),
         u"QUIX_Abuse exception 0 at w\u00e9.cpp -1 {a, , \u00e9}\n\t...t\n",
         {Id(0xFFFFFFFFu, 3), Tx(u"a"), Tx(u""), Tx(u"\u00e9")}, u"t"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(U8(Details(c.e)), U8(c.details));
        // Explanation takes back only the text after the tab and "...", without its line feed. It
        // is empty when the details have no such line.
        EXPECT_EQ(U8(abuse::Explanation(c.details)), U8(c.explanation));
        GenericClientException out;
        MapServerException(c.e, "c.cpp", 1, out);
        EXPECT_EQ(out.get_messages(), c.messages);
        CORBA::TypeCode_var tc = c.e.supplErrInfo.type();
        // An abuse built without supplementary information carries an Any of type tk_null.
        EXPECT_EQ(tc->kind(), CORBA::tk_null);
    }

    // Checks that copy assignment and copy construction keep both the supplementary Any and the
    // details.
    CORBA::Any info;
    info <<= CORBA::Long(5);
    abuse withInfo("f.cpp", 1, nullptr, 2, nullptr, nullptr, nullptr, &info);
    abuse copy;
    copy = withInfo;
    CORBA::Long v = 0;
    EXPECT_TRUE(copy.supplErrInfo >>= v);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(U8(Details(abuse(withInfo))), U8(Details(withInfo)));
}

TEST(MapServerException, CodeIsTheServerCodeWithTheFacility) {
    // A 16-bit server code is widened with its sign. A non-negative code gets 0x8004 in the high
    // half, so 5 becomes 0x80040005. A negative code keeps its sign bits, so -1 becomes 0xFFFFFFFF
    // and -32768 becomes 0xFFFF8000.
    const std::pair<std::int16_t, std::uint32_t> cases[] = {
        {-1, 0xFFFFFFFFu}, {5, 0x80040005u}, {0, 0x80040000u}, {-32768, 0xFFFF8000u}, {32767, 0x80047FFFu}};
    for (const auto& [server, code] : cases) {
        EXPECT_EQ(Map_Server_ErrorCode(server), code);
        GenericClientException out;
        MapServerException(abuse("f.cpp", server, nullptr, 1), "c.cpp", 1, out);
        EXPECT_EQ(out.get_ErrorCode(), S(code));
    }
}

// Detail: the server's details, a line feed, then where the client caught
// it; the messages are the server's; nothing supplementary.
TEST(MapServerException, DetailAndMessages) {
    // Tracing is configured as "*=0" for this scope, so the TraceCapture collects the trace lines
    // checked below.
    TarnLib301::ScopedTraceConfig traced("*=0");
    TarnLib301::TraceCapture trace;
    const abuse e("srv.cpp", 12, u"text", exctest::kTwoArgs, u"p", u"q");
    GenericClientException out;
    MapServerException(e, "client.cpp", 42, out);
    EXPECT_EQ(out.get_ErrorCode(), S(0x8004000Cu));
    // In the details, kTwoArgs shows as its number, 900500. The mapping adds an extra line feed
    // and the catch location, with a trailing blank.
    EXPECT_EQ(U8(out.get_Detail()),
              "QUIX_Abuse exception 12 at srv.cpp 900500 {p, q}\n\t...text\n\nServer exception caught at client.cpp(42) ");
    EXPECT_EQ(U8(out.get_Reason()), "A(p,q)\n");
    // The first message alone, without the line feed that get_Reason puts after each message.
    EXPECT_EQ(U8(getQUIXExceptionMsg(e)), "A(p,q)");
    EXPECT_EQ(out.get_SupplErrInfo().get_Discriminant(), SupplErrorInfo::NotUsed);
    EXPECT_TRUE(trace.containsFragment("Server exception: QUIX_Abuse exception 12"));
    EXPECT_TRUE(trace.containsFragment("client.cpp(42)  A(p,q)"));

    // MapThrowServer maps the same way, then throws the result.
    EXPECT_THROW(MapThrowServer(e, "client.cpp", 1), GenericClientException);
}

// A batch whose only message is 48162 without arguments gets the full batch
// text as its argument and the first failure code as the status; failure
// codes keep their low 16 bits with the facility.
TEST(MapServerException, BatchRule) {
    // Only the id of the first entry in `sent` and the text of an optional second entry go into
    // the abuse. The mapped messages are compared with `sent` itself.
    struct Case {
        const char* what;
        MessageList sent;  // built with abuse from the first entry
        std::vector<CORBA::Long> codes;
        std::int32_t status;
        bool ruleApplies;
    };
    // High bits are dropped: 0x7FFF1E03 keeps 0x1E03 and gains the facility, giving 0x80041E03.
    // When the rule does not apply, the status is the server code 7 with the facility, 0x80040007.
    const Case cases[] = {
        {"48162 alone", {Id(48162)}, {0x1E01, 0x1E02}, S(0x80041E01u), true},
        {"high bits of a code are dropped", {Id(48162)}, {0x7FFF1E03, 0x1E01}, S(0x80041E03u), true},
        {"48162 with an argument", {Id(48162, 1), Tx(u"x")}, {0x1E01, 0x1E02}, S(0x80040007u), false},
        {"another message", {Id(exctest::kNoArgs)}, {0x1E01, 0x1E02}, S(0x80040007u), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CORBA::Any info;
        info <<= Batch({10, 11}, c.codes, {12});
        const auto& first = c.sent[0].msgId();
        // This pointer points into the string of `cases`, which outlives the abuse built from it.
        const char16_t* arg = c.sent.size() > 1 ? c.sent[1].msgString().c_str() : nullptr;
        const abuse e("srv.cpp", 7, nullptr, static_cast<std::int32_t>(first.msgId), arg, nullptr, nullptr, &info);

        GenericClientException out;
        MapServerException(e, "c.cpp", 3, out);
        EXPECT_EQ(out.get_ErrorCode(), c.status);
        ASSERT_EQ(out.get_SupplErrInfo().get_Discriminant(), SupplErrorInfo::BatchError);
        const ErrInfoBatch batch = out.get_SupplErrInfo().get_BatchError();
        EXPECT_EQ(Values(batch.m_failedItems), (std::vector<std::int32_t>{10, 11}));
        EXPECT_EQ(Values(batch.m_untriedItems), (std::vector<std::int32_t>{12}));
        // The facility is in the high half of the first failure code whether or not the rule
        // applies.
        EXPECT_EQ(static_cast<std::uint32_t>(batch.m_failureCodes[0]) & 0xFFFF0000u, 0x80040000u);
        if (c.ruleApplies) {
            const SWCharString full = batch.FullErrorMessage();
            EXPECT_EQ(out.get_messages(), (MessageList{Id(48162, 1), Tx(full.c_str())}));
            EXPECT_EQ(U8(out.get_Reason()), U8(TarnLib301::SResString::Format(Pattern(48162), {full}) + u"\n"));
        } else {
            EXPECT_EQ(out.get_messages(), c.sent);
        }
    }
    // Failure codes 0x1E01 and 0x1E02 give a line feed and a pattern for each code, in code order.
    const SWCharString expected = u"\n" + Pattern(48161) + u"\n" + Pattern(48162);
    CORBA::Any info;
    info <<= Batch({1, 2}, {0x1E01, 0x1E02});
    GenericClientException out;
    MapServerException(abuse("srv.cpp", 7, nullptr, 48162, nullptr, nullptr, nullptr, &info), "c.cpp", 3, out);
    // Entry 1 of the mapped messages is the argument text filled in by the rule.
    EXPECT_EQ(U8(out.get_messages()[1].msgString()), U8(expected));
}

// Anything in supplErrInfo but a BatchError is Undefined, and so is a
// batch without failure codes for the status.
TEST(MapServerException, OtherSupplementaryInformation) {
    struct Case {
        const char* what;
        std::function<void(CORBA::Any&)> fill;
        SupplErrorInfo::Discriminant discriminant;
    };
    // An empty batch is still a BatchError. Any other content of the Any is Undefined.
    const Case cases[] = {
        {"a number", [](CORBA::Any& a) { a <<= CORBA::Long(1); }, SupplErrorInfo::Undefined},
        {"another record", [](CORBA::Any& a) { a <<= QUIX_dateTime(); }, SupplErrorInfo::Undefined},
        {"a real", [](CORBA::Any& a) { a <<= CORBA::Double(0.5); }, SupplErrorInfo::Undefined},
        {"an empty batch", [](CORBA::Any& a) { a <<= Batch({}, {}); }, SupplErrorInfo::BatchError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CORBA::Any info;
        c.fill(info);
        GenericClientException out;
        MapServerException(abuse("s.cpp", 9, nullptr, 48162, nullptr, nullptr, nullptr, &info), "c.cpp", 1, out);
        EXPECT_EQ(out.get_SupplErrInfo().get_Discriminant(), c.discriminant);
        // The status is the server code 9 with the facility in every case. None of these Anys
        // carries a failure code, so the first-failure-code status does not apply even though
        // message 48162 has no arguments.
        EXPECT_EQ(out.get_ErrorCode(), S(0x80040009u));
    }
}
