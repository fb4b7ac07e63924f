// Stringified references built byte by byte: both byte orders, IIOP 1.0 to
// 1.2, the SSL component, other profiles, and malformed input of every kind.
#include <quixlibhelper/parseior.h>

#include <tarnlib/diag.h>

#include <quixorb/corba.h>

#include <gtest/gtest.h>

#include "iorbuilder.h"

#include <random>
#include <string>
#include <vector>

using namespace Roradirezozor301;

using namespace iortest;

// Each case builds a whole stringified reference from tagged profiles and checks the host and port
// that ParseIOR leaves behind. The twoHosts flag marks the one case that is expected to raise the
// "!gotHost" assertion, and every other case must raise none.
TEST(ParseIOR, ProfilesItReads) {
    struct Case {
        const char* what;
        std::string reference;
        std::string host;
        int port;
        bool twoHosts = false;
    } cases[] = {
        {"IIOP 1.0, big-endian", Reference({{0, IiopBody(0, "cms1.example.com", 6400)}}), "cms1.example.com", 6400},
        {"IIOP 1.1, little-endian", Reference({{0, IiopBody(1, "10.0.0.7", 2809, {}, true)}}, true), "10.0.0.7",
         2809},
        {"mixed byte orders: little reference, big profile", Reference({{0, IiopBody(2, "h", 1)}}, true), "h", 1},
        {"IIOP 1.2 with the SSL component: the SSL port",
         Reference({{0, IiopBody(2, "secure", 0, {{3, "ignored"}, {IOP_TAG_SSL_SEC_TRANS, SslComponent(4433, true)}})}}),
         "secure", 4433},
        {"other profiles are skipped",
         Reference({{1, "\x00\x00\x00\x00"}, {0, IiopBody(2, "x", 7)}, {0x4F425400, "whatever"}}), "x", 7},
        {"no IIOP profile: empty", Reference({{1, std::string(8, '\0')}}), "", 0},
        {"no profile at all", Reference({}), "", 0},
        {"an IIOP version this reader does not know is skipped", Reference({{0, Cdr().octet(2).octet(0).bytes()}}),
         "", 0},
        {"two IIOP profiles: the last wins", Reference({{0, IiopBody(2, "first", 1)}, {0, IiopBody(2, "second", 2)}}),
         "second", 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The capture is made anew for each case, so an assertion raised by one reference cannot
        // be counted against the next.
        TarnLib301::AssertCapture asserts;
        // The host and port start from values ParseIOR would never produce. The cases that expect
        // "" and 0 therefore prove that both outputs are overwritten even when no IIOP profile is
        // read.
        TarnLib301::SAnsiString host = "stale";
        int port = -1;
        ParseIOR(c.reference.c_str(), host, port);
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(asserts.contains("!gotHost"), c.twoHosts);
    }
    // A null reference is not an error: it resets the outputs to "" and 0 instead of throwing,
    // which the non-zero start values make visible.
    TarnLib301::SAnsiString host = "stale";
    int port = 9;
    ParseIOR(nullptr, host, port);
    EXPECT_EQ(host, "");
    EXPECT_EQ(port, 0);
}

// Faults in the text itself (wrong prefix case, odd length, non-hex digits) are expected as
// CORBA_INV_OBJREF. Faults found in the decoded bytes, such as bad lengths, counts, byte order or
// truncation, are expected as CORBA_MARSHAL.
TEST(ParseIOR, MalformedInputRaisesASystemException) {
    // The first four characters of this reference are its prefix; the textual cases replace or
    // damage the rest.
    const std::string good = Reference({{0, IiopBody(2, "h", 1)}});
    enum Kind { InvObjRef, Marshal };
    struct Case {
        const char* what;
        std::string text;
        Kind kind;
    } cases[] = {
        {"prefix in other case", "ior:" + good.substr(4), InvObjRef},
        {"no prefix", "corbaloc::h:1/x", InvObjRef},
        {"odd length", good + "0", InvObjRef},
        {"not hexadecimal", good.substr(0, good.size() - 2) + "zz", InvObjRef},
        {"nothing after the prefix", "IOR:", Marshal},
        {"byte order other than 0 or 1", Hex(std::string("\x02") + Cdr().bytes().substr(1)), Marshal},
        {"type id longer than the data", Hex(Cdr().ulong(1000).raw("IDL").bytes()), Marshal},
        {"type id of length 0", Hex(Cdr().ulong(0).ulong(0).bytes()), Marshal},
        {"type id without terminator", Hex(Cdr().ulong(3).raw("abc").ulong(0).bytes()), Marshal},
        {"absurd profile count", Hex(Cdr().string("t").ulong(0x7FFFFFFF).bytes()), Marshal},
        {"profile longer than the data", Hex(Cdr().string("t").ulong(1).ulong(0).ulong(64).raw("short").bytes()),
         Marshal},
        {"profile count with no profiles", Hex(Cdr().string("t").ulong(1).bytes()), Marshal},
        {"IIOP body cut in the host", Reference({{0, IiopBody(2, "hostname", 1).substr(0, 10)}}), Marshal},
        {"IIOP body without its key", Reference({{0, Cdr().octet(1).octet(0).string("h").ushort(1).bytes()}}),
         Marshal},
        {"absurd component count",
         Reference({{0, Cdr().octet(1).octet(2).string("h").ushort(1).octets("k").ulong(0xFFFFFFFF).bytes()}}),
         Marshal},
        {"SSL component cut short", Reference({{0, IiopBody(2, "h", 1, {{IOP_TAG_SSL_SEC_TRANS, Cdr().ushort(1).bytes()}})}}),
         Marshal},
        {"host with a zero inside", Reference({{0, Cdr().octet(1).octet(0).ulong(4).raw(std::string("a\0b\0", 4)).ushort(1).octets("k").bytes()}}),
         Marshal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TarnLib301::SAnsiString host;
        int port = 0;
        if (c.kind == InvObjRef)
            EXPECT_THROW(ParseIOR(c.text.c_str(), host, port), CORBA_INV_OBJREF);
        else
            EXPECT_THROW(ParseIOR(c.text.c_str(), host, port), CORBA_MARSHAL);
    }
}

// Every prefix of a valid reference, and 2000 randomly damaged copies of it, must end either
// normally or with a CORBA system exception.
TEST(ParseIOR, SurvivesEveryTruncationAndRandomDamage) {
    const std::string good = Reference(
        {{0, IiopBody(2, "cms.example.com", 6400, {{IOP_TAG_SSL_SEC_TRANS, SslComponent(4433)}, {3, "alt"}}, true)},
         {1, "components"}},
        true);
    // Only CORBA::SystemException is swallowed here, so any other exception escapes the lambda and
    // fails the test.
    auto attempt = [](const std::string& text) {
        TarnLib301::SAnsiString host;
        int port = 0;
        try {
            ParseIOR(text.c_str(), host, port);
        } catch (const CORBA::SystemException&) {
        }
    };
    // The lengths run from 0 to the full size, so the empty string, a partial prefix, the bare
    // prefix and a half byte at the end are all tried.
    for (std::size_t n = 0; n <= good.size(); ++n) attempt(good.substr(0, n));
    // The fixed seed makes the 2000 damaged inputs the same on every run, so a failure can be
    // reproduced.
    std::mt19937 random(7);
    for (int i = 0; i < 2000; ++i) {
        std::string damaged = good;
        for (int k = 0; k < 3; ++k) {
            // The offset starts at 4 so the prefix survives and the damage reaches the hex body.
            // For a 300-character reference the offset lies between 4 and 299.
            const std::size_t at = 4 + random() % (damaged.size() - 4);
            // Every replacement is a valid lowercase hex digit, so each damaged copy passes the
            // text checks and reaches the byte decoder. With 'f' listed three times, it is drawn
            // with probability 3/18 rather than 1/18.
            damaged[at] = "0123456789abcdefff"[random() % 18];
        }
        attempt(damaged);
    }
    SUCCEED() << "no crash and no read past the input (checked under the sanitizers)";
}
