// CORBA system exceptions into GenericClientException: the status-code
// table, the SOCKS rules, the detail text and the Map... operations.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <quixlibhelper/exceptionmapper.h>
#include <quixlibhelper/messageids.h>
#include <tarnlib/diag.h>
#include <tarnlib/slog.h>
#include <tarnlib/sres.h>

#include "testmessages.h"

using namespace Roradirezozor301;
using namespace exctest;

namespace {

// Builds an E with the given minor code and completion status. It returns it as the base class, so
// rows of different exception types can share one signature.
template <class E>
std::unique_ptr<CORBA::SystemException> Make(CORBA::ULong minor = 0,
                                             CORBA::CompletionStatus status = CORBA::COMPLETED_NO) {
    return std::make_unique<E>(minor, status);
}

// A new exception of type E (minor 0, not completed).
template <class E>
std::unique_ptr<CORBA::SystemException> New() {
    // Has no parameters, so it fits the function pointer type of Row::make.
    return Make<E>();
}

// A system exception of the ORB that the table does not list.
using Unlisted = CORBA::REBIND;

}  // namespace

// Every row of the table, by exact type: the code and one message without
// arguments whose pattern exists. A system exception the table does not
// list is unknown.
TEST(SystemExceptionMapping, EveryRowOfTheTable) {
    struct Row {
        const char* name;
        std::unique_ptr<CORBA::SystemException> (*make)();
        std::uint32_t code;
        std::uint32_t messageId;
    };
    // Types may share a row's result: NO_RESPONSE and TIMEOUT both give 0x80040808 with 42193, and
    // many types share message 42161. Matching goes by the exact type, so each row builds exactly
    // its own class.
    const Row rows[] = {
        {"UNKNOWN", New<CORBA::UNKNOWN>, 0x80040817u, 42154},
        {"BAD_PARAM", New<CORBA::BAD_PARAM>, 0x80070057u, 42155},
        {"NO_MEMORY", New<CORBA::NO_MEMORY>, 0x8007000Eu, 42156},
        {"IMP_LIMIT", New<CORBA::IMP_LIMIT>, 0x80040800u, 42157},
        {"COMM_FAILURE", New<CORBA::COMM_FAILURE>, 0x80040801u, 42158},
        {"INV_OBJREF", New<CORBA::INV_OBJREF>, 0x80004003u, 42159},
        {"NO_PERMISSION", New<CORBA::NO_PERMISSION>, 0x80070005u, 42160},
        {"INTERNAL", New<CORBA::INTERNAL>, 0x80040802u, 42161},
        {"MARSHAL", New<CORBA::MARSHAL>, 0x80040803u, 42161},
        {"INITIALIZE", New<CORBA::INITIALIZE>, 0x80040804u, 42161},
        {"NO_IMPLEMENT", New<CORBA::NO_IMPLEMENT>, 0x80004001u, 42162},
        {"BAD_TYPECODE", New<CORBA::BAD_TYPECODE>, 0x80040805u, 42163},
        {"BAD_OPERATION", New<CORBA::BAD_OPERATION>, 0x80040806u, 42164},
        {"NO_RESOURCES", New<CORBA::NO_RESOURCES>, 0x80040807u, 42165},
        {"NO_RESPONSE", New<CORBA::NO_RESPONSE>, 0x80040808u, 42193},
        // A call that ran out of its time limit: the server did not respond in time.
        {"TIMEOUT", New<CORBA::TIMEOUT>, 0x80040808u, 42193},
        {"PERSIST_STORE", New<CORBA::PERSIST_STORE>, 0x80040809u, 42166},
        {"BAD_INV_ORDER", New<CORBA::BAD_INV_ORDER>, 0x8004080Au, 42161},
        {"TRANSIENT", New<CORBA::TRANSIENT>, 0x8004080Bu, 42161},
        {"FREE_MEM", New<CORBA::FREE_MEM>, 0x8004080Cu, 42167},
        {"INV_IDENT", New<CORBA::INV_IDENT>, 0x8004080Du, 42161},
        {"INV_FLAG", New<CORBA::INV_FLAG>, 0x8004080Eu, 42161},
        {"INTF_REPOS", New<CORBA::INTF_REPOS>, 0x8004080Fu, 42161},
        {"BAD_CONTEXT", New<CORBA::BAD_CONTEXT>, 0x80040810u, 42161},
        {"OBJ_ADAPTER", New<CORBA::OBJ_ADAPTER>, 0x80040811u, 42159},
        {"DATA_CONVERSION", New<CORBA::DATA_CONVERSION>, 0x80040812u, 42161},
        {"OBJECT_NOT_EXIST", New<CORBA::OBJECT_NOT_EXIST>, 0x80040813u, 42159},
        {"INV_POLICY", New<CORBA::INV_POLICY>, 0x80040814u, 42161},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TarnLib301::AssertCapture asserts;
        const auto e = row.make();
        const GenericClientException g(*e);
        EXPECT_EQ(g.get_ErrorCode(), S(row.code));
        EXPECT_EQ(g.get_messages(), MessageList{Id(row.messageId)});
        // The message id must have a non-empty pattern among the loaded strings.
        EXPECT_FALSE(TarnLib301::SResManager::LoadStringW(row.messageId, 0).empty());
        // A listed type raises no assert.
        EXPECT_EQ(asserts.count(), 0u);
    }

    // A type not in the table gets the UNKNOWN row's code and message, and it raises an assert
    // mentioning "Unknown corba exception".
    TarnLib301::AssertCapture asserts;
    const GenericClientException g{Unlisted(0, CORBA::COMPLETED_NO)};
    EXPECT_EQ(g.get_ErrorCode(), S(0x80040817u));
    EXPECT_EQ(g.get_messages(), MessageList{Id(42154)});
    EXPECT_TRUE(asserts.contains("Unknown corba exception"));
}

// SOCKS failures: proxy number from the high 16 bits (+1); for a failed
// negotiation a nested reason message chosen by the low 16 bits.
TEST(SystemExceptionMapping, SocksMinorCodes) {
    struct Case {
        CORBA::ULong minor;
        const char16_t* proxy;
        std::uint32_t reason;
        bool asserts;
    };
    // Worked example: for 0x00020005 the high half is 2, plus 1 gives proxy "3", and the low half
    // 5 picks 47615. For 0xFFFF0004 the proxy number is 65536, so the +1 does not wrap in 16 bits.
    // The low halves 0, 0x11 and 0x65 are not listed: they fall back to 47614 and raise an assert,
    // while 0x0C gives 47614 without one.
    const Case cases[] = {
        {0x00000001, u"1", 47611, false}, {0x00020005, u"3", 47615, false}, {0x0000000B, u"1", 47621, false},
        {0x0000000C, u"1", 47614, false}, {0x0000000D, u"1", 47623, false}, {0x0000000E, u"1", 47624, false},
        {0x0000000F, u"1", 47625, false}, {0x00000010, u"1", 47622, false}, {0x0000005B, u"1", 47626, false},
        {0x0000005C, u"1", 47627, false}, {0x0000005D, u"1", 47628, false}, {0x00000064, u"1", 47629, false},
        {0xFFFF0004, u"65536", 47614, false},
        {0x00000000, u"1", 47614, true}, {0x00000011, u"1", 47614, true}, {0x00010065, u"2", 47614, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minor);
        TarnLib301::AssertCapture asserts;
        // A failed negotiation is message 47630 with two arguments: the proxy number as text, then
        // the nested reason message.
        const GenericClientException g(CORBA_SOCKS_NEGOTIATION(c.minor, CORBA::COMPLETED_NO));
        EXPECT_EQ(g.get_ErrorCode(), S(0x80040815u));
        EXPECT_EQ(g.get_messages(), (MessageList{Id(47630, 2), Tx(c.proxy), Id(c.reason)}));
        EXPECT_EQ(asserts.count() > 0, c.asserts);

        // A refusal by the SOCKS server carries the proxy number only, as the single argument of
        // 47631, under its own code. Asserts are not checked for this one.
        const GenericClientException s(CORBA_SOCKS_SERVER(c.minor, CORBA::COMPLETED_NO));
        EXPECT_EQ(s.get_ErrorCode(), S(0x80040816u));
        EXPECT_EQ(s.get_messages(), (MessageList{Id(47631, 1), Tx(c.proxy)}));
    }
    const GenericClientException g(CORBA_SOCKS_NEGOTIATION(0x00020005, CORBA::COMPLETED_NO));
    // The nested reason is formatted into the outer message's second placeholder, and the reason
    // ends with a line feed.
    EXPECT_EQ(U8(g.get_Reason()), "The negotiation with SOCKS proxy 3 failed: the host refused the proxy's connection.\n");
}

// "Type:<scoped name>", the completion status, " Reason: " and the ORB's
// description of the minor code (or the code in hex).
TEST(SystemExceptionMapping, DetailText) {
    struct Case {
        std::function<std::unique_ptr<CORBA::SystemException>()> make;
        const char* detail;
    };
    // The status part follows the completion status: NO gives "Failed on the client.", YES gives
    // "Failed on the server.", MAYBE gives "not known.". The out-of-range value 3 leaves out the
    // Status part. A minor code the ORB does not describe is printed as eight hex digits. The
    // SOCKS server exception has its own scoped name and its own description.
    const Case cases[] = {
        {[] { return Make<CORBA::TRANSIENT>(omni::TRANSIENT_ConnectFailed, CORBA::COMPLETED_NO); },
         "Type:CORBA::TRANSIENT Status: Failed on the client. Reason: TRANSIENT_ConnectFailed"},
        {[] { return Make<CORBA::BAD_PARAM>(0x12345678, CORBA::COMPLETED_YES); },
         "Type:CORBA::BAD_PARAM Status: Failed on the server. Reason: minor code 0x12345678"},
        {[] { return Make<CORBA::MARSHAL>(0, CORBA::COMPLETED_MAYBE); },
         "Type:CORBA::MARSHAL Status: not known. Reason: minor code 0x00000000"},
        {[] { return Make<CORBA::COMM_FAILURE>(0, static_cast<CORBA::CompletionStatus>(3)); },
         "Type:CORBA::COMM_FAILURE Reason: minor code 0x00000000"},
        {[] { return Make<CORBA_SOCKS_SERVER>(0x10001, CORBA::COMPLETED_NO); },
         "Type:QUIX::SOCKS_SERVER Status: Failed on the client. Reason: SOCKS proxy server refused the request"},
    };
    for (const auto& c : cases) {
        const auto e = c.make();
        EXPECT_EQ(U8(GenericClientException(*e).get_Detail()), c.detail);
    }
}

// The caller's location comes first in the detail; the failure is logged
// and traced.
TEST(SystemExceptionMapping, MapAddsLocationLogAndTrace) {
    TarnLib301::SLogCapture log;
    TarnLib301::ScopedTraceConfig traced("*=0");
    TarnLib301::TraceCapture trace;
    GenericClientException out;
    // The Map operation puts "file(line) " and a line feed in front of the constructor's detail
    // text.
    MapCORBASystemException(CORBA::TRANSIENT(omni::TRANSIENT_ConnectFailed, CORBA::COMPLETED_NO), "a", 7, out);
    EXPECT_EQ(out.get_ErrorCode(), S(0x8004080Bu));
    EXPECT_EQ(out.get_messages(), MessageList{Id(42161)});
    EXPECT_EQ(U8(out.get_Detail()),
              "a(7) \nType:CORBA::TRANSIENT Status: Failed on the client. Reason: TRANSIENT_ConnectFailed");

    // Exactly one log record per mapping: level 2, category 21, message 34700, with the reason as
    // its only argument.
    const auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, 2);
    EXPECT_EQ(records[0].category, 21);
    EXPECT_EQ(records[0].messageId, 34700u);
    ASSERT_EQ(records[0].args.size(), 1u);
    EXPECT_EQ(records[0].args[0], out.get_Reason());
    EXPECT_TRUE(trace.containsFragment("CORBA System exception: a(7) \nType:CORBA::TRANSIENT"));
}

// User exceptions are unknown to the mapping; a system exception passed as
// a plain CORBA::Exception keeps its own code.
TEST(SystemExceptionMapping, UserAndGeneralExceptions) {
    TarnLib301::SLogCapture log;
    TarnLib301::ScopedTraceConfig traced("*=0");
    TarnLib301::TraceCapture trace;
    TarnLib301::AssertCapture asserts;
    GenericClientException out;
    const QUIX_quix_abuse user;
    // A user exception gets the unknown row, 0x80040817 with 42154. Its detail after the location
    // is just "Unknown corba exception", and an assert is raised.
    MapCORBAUserException(user, "u.cpp", 1, out);
    EXPECT_EQ(out.get_ErrorCode(), S(0x80040817u));
    EXPECT_EQ(out.get_messages(), MessageList{Id(42154)});
    EXPECT_EQ(U8(out.get_Detail()), "u.cpp(1) \nUnknown corba exception");
    EXPECT_TRUE(asserts.contains("Unknown corba exception"));
    EXPECT_TRUE(trace.containsFragment("CORBA User exception: u.cpp(1) "));

    asserts.clear();
    // A user exception seen as a general CORBA::Exception is mapped the same way, under the trace
    // prefix "CORBA exception:".
    const CORBA::Exception& general = user;
    MapCORBAException(general, "g.cpp", 2, out);
    EXPECT_EQ(U8(out.get_Detail()), "g.cpp(2) \nUnknown corba exception");
    EXPECT_TRUE(asserts.contains("Unknown corba exception"));
    EXPECT_TRUE(trace.containsFragment("CORBA exception: g.cpp(2) "));

    asserts.clear();
    const CORBA::OBJECT_NOT_EXIST gone(0, CORBA::COMPLETED_NO);
    // A system exception passed as a general exception is mapped by its actual type: the
    // OBJECT_NOT_EXIST code, and no assert.
    MapCORBAException(static_cast<const CORBA::Exception&>(gone), "g.cpp", 3, out);
    EXPECT_EQ(out.get_ErrorCode(), S(0x80040813u));
    EXPECT_EQ(asserts.count(), 0u);

    // Each of the three Map calls logs one record. The first two, both for user exceptions, are at
    // level 0.
    const auto records = log.records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].level, 0);
    EXPECT_EQ(records[1].level, 0);
}

TEST(SystemExceptionMapping, MapThrowThrowsTheMappedException) {
    // Caught by hand so the thrown exception's code and detail can be inspected. The detail starts
    // with the caller's location.
    try {
        MapThrowCORBASystem(CORBA::NO_RESPONSE(0, CORBA::COMPLETED_MAYBE), "t.cpp", 9);
        FAIL() << "nothing thrown";
    } catch (const GenericClientException& e) {
        EXPECT_EQ(e.get_ErrorCode(), S(0x80040808u));
        EXPECT_EQ(U8(e.get_Detail()).substr(0, 8), "t.cpp(9)");
    }
    // The user and general variants also throw the mapped exception instead of filling one.
    EXPECT_THROW(MapThrowCORBAUser(QUIX_quix_abuse(), "t.cpp", 1), GenericClientException);
    EXPECT_THROW(MapThrowCORBAException(CORBA::INTERNAL(), "t.cpp", 1), GenericClientException);
}
