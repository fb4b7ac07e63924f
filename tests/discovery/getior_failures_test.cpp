// What GetIOREx tells about a failed call, and the deadline of a call, with
// scripted peers over real loopback sockets.
#include <quixlibhelper/getior.h>
#include <quixlibhelper/veskportlistener.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "peers.h"
#include "quixtest/freeport.h"

using namespace Roradirezozor301;
using namespace discoverytest;
using namespace std::chrono_literals;

namespace {

// A fixed reference that the scripted peers and the other listener answer with; only the
// whole-answer case expects it back unchanged.
const std::string kReference = "IOR:010000002600000049444c3a76656c6d6f72";
const std::string kName = "report-server-1";

// Starts at status -1 and failure None, so a field that `Ask` never reaches stays distinguishable
// from any real result.
struct Outcome {
    int status = -1;
    GetIORFailure failure = GetIORFailure::None;
    std::string reference;
};

// Both buffers start as "x" rather than empty, so the empty reference expected after a failed call
// shows that GetIOREx cleared the buffer and did not just leave it untouched.
Outcome Ask(std::uint16_t port, std::chrono::milliseconds deadline = GetIORCallTimeout) {
    Outcome o;
    char reference[256] = "x", name[256] = "x";
    // Lengths go in as the full 256-byte capacity of each buffer.
    std::uint32_t referenceLength = sizeof reference, nameLength = sizeof name;
    // Because BadArguments is preset, a None seen after success or refusal can only have come from
    // GetIOREx itself.
    o.failure = GetIORFailure::BadArguments;  // overwritten on every return
    o.status = GetIOREx("127.0.0.1", port, "ReportServer", reference, &referenceLength, name, &nameLength, deadline,
                        &o.failure);
    o.reference = reference;
    return o;
}

}  // namespace

TEST(GetIOREx, TellsWhyACallFailed) {
    // Each case is a peer script run on the accepted socket, plus the status and failure reason
    // the call must report.
    struct Case {
        const char* what;
        std::function<void(int)> serve;
        int status;
        GetIORFailure failure;
    } cases[] = {
        {"a whole answer", [](int fd) { RecvSome(fd, 2000), SendAll(fd, Answer(kReference, kName)); }, GETIOR_OK,
         GetIORFailure::None},
        {"closed without a word", [](int fd) { RecvSome(fd, 2000); }, GETIOR_FAILED, GetIORFailure::WrongKind},
        {"cut short", [](int fd) { RecvSome(fd, 2000), SendAll(fd, Answer(kReference, kName).substr(0, 9)); },
         GETIOR_FAILED, GetIORFailure::BadAnswer},
        {"a length beyond the bound",
         [](int fd) { RecvSome(fd, 2000), SendAll(fd, BigEndian32(0xFFFFFFFFu)); }, GETIOR_FAILED,
         GetIORFailure::BadAnswer},
        {"an empty reference", [](int fd) { RecvSome(fd, 2000), SendAll(fd, Answer("", kName)); }, GETIOR_FAILED,
         GetIORFailure::EmptyReference},
        {"silent until the deadline", [](int fd) { RecvSome(fd, 2000), RecvSome(fd, 3000); }, GETIOR_FAILED,
         GetIORFailure::TimedOut},
    };
    // Each case gets a fresh scripted peer and a 1 s deadline, so the silent peer, which waits up
    // to 3000 ms for more bytes, is outlasted by the deadline.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer peer(c.serve);
        const Outcome o = Ask(peer.port(), 1s);
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.failure, c.failure) << GetIORFailureText(o.failure);
        // The caller's reference buffer holds kReference only on GETIOR_OK and must be empty for
        // every failure.
        EXPECT_EQ(o.reference, c.status == GETIOR_OK ? kReference : "");
    }

    // A real listener of another kind, and nobody listening at all.
    VESKPortListener other(u"events-1", u"EventServer", kReference, u"127.0.0.1", quixtest::FreeLoopbackPort());
    // This listener answers for EventServer while `Ask` asks for ReportServer, so a live peer of
    // another kind reports WrongKind.
    ASSERT_TRUE(other.createSocket() && other.start());
    const Outcome wrongKind = Ask(other.getPort());
    EXPECT_EQ(wrongKind.status, GETIOR_FAILED);
    EXPECT_EQ(wrongKind.failure, GetIORFailure::WrongKind);
    other.stopAndJoin();
    // After stopAndJoin nothing listens on the port, so the connect is refused; refusal has its
    // own status and leaves the reason at None.
    const Outcome refused = Ask(other.getPort());
    EXPECT_EQ(refused.status, GETIOR_REFUSED);
    EXPECT_EQ(refused.failure, GetIORFailure::None);
}

// A server that sends a byte now and then, never falling silent for long,
// is cut off at the call's deadline instead of holding the caller.
TEST(GetIOREx, ATricklingServerEndsAtTheDeadline) {
    // A 600-byte reference plus the name, sent one byte per 100 ms, needs over 60 s, so only the
    // 1500 ms deadline can end the call.
    ScriptedServer peer([](int fd) {
        RecvSome(fd, 2000);
        std::string answer = Answer(std::string(600, 'R'), kName);
        for (char c : answer) {
            // Stops trickling as soon as a send fails, which happens once the caller has given up
            // and closed.
            if (!SendAll(fd, std::string(1, c))) return;
            std::this_thread::sleep_for(100ms);
        }
    });
    const auto start = std::chrono::steady_clock::now();
    const Outcome o = Ask(peer.port(), 1500ms);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(o.status, GETIOR_FAILED);
    EXPECT_EQ(o.failure, GetIORFailure::TimedOut);
    // The whole answer would take a minute; the deadline ends the call.
    EXPECT_LT(took, 10s);
}

// Port 1 is never reached, because each call is rejected before any connection: an empty kind or a
// null reference buffer gives BadArguments, and a malformed proxy address gives ProxyFailed.
TEST(GetIOREx, BadArgumentsAreNamed) {
    char buffer[8];
    std::uint32_t size = sizeof buffer;
    GetIORFailure failure = GetIORFailure::None;
    EXPECT_EQ(GetIOREx("127.0.0.1", 1, "", buffer, &size, nullptr, nullptr, 1s, &failure), GETIOR_FAILED);
    EXPECT_EQ(failure, GetIORFailure::BadArguments);
    EXPECT_EQ(GetIOREx("127.0.0.1", 1, "k", nullptr, &size, nullptr, nullptr, 1s, &failure), GETIOR_FAILED);
    EXPECT_EQ(failure, GetIORFailure::BadArguments);
    EXPECT_EQ(GetIOREx("socks://9;nonsense/127.0.0.1", 1, "k", buffer, &size, nullptr, nullptr, 1s, &failure),
              GETIOR_FAILED);
    EXPECT_EQ(failure, GetIORFailure::ProxyFailed);
}
