/*
 * Fetches an object reference, and optionally a name, from a server over TCP, either directly or
 * through SOCKS proxies. Exchange starts the socket layer, checks the arguments and fills in
 * defaults, then connects, sends the kind text and feeds the answer to a GetIORReplyParser. A
 * CallState carries the one deadline that the connect and every read share, and records the reason
 * behind each GETIOR_FAILED return. GetIOR uses fixed call and reply timeouts, while GetIOREx lets
 * the caller set a single limit for both.
 */
#include <quixlibhelper/getior.h>
#include <quixlibhelper/getiorreply.h>

#include "socketio.h"
#include "socksconnect.h"
#include "tracef.h"

#include <tarnlib/sockshelpers.h>
#include <tarnlib/zosocket.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace Roradirezozor301 {

using namespace TarnLib301;
using detail::STracef;

namespace {

constexpr const char* kModule = "getior";

using Clock = std::chrono::steady_clock;

/// One call: its deadline, the longest silence it allows, and what went wrong.
struct CallState {
    // Absolute end of the call, fixed once in Exchange; the connect timeout and every read wait
    // are cut down to it.
    Clock::time_point deadline;
    // Longest single wait for readable data in ReadReply; GetIOREx sets it equal to the whole
    // deadline.
    std::chrono::milliseconds silence;
    // Stays None unless Failed is called; Exchange passes it out only when the status is
    // GETIOR_FAILED.
    GetIORFailure failure = GetIORFailure::None;

    /// Time left before the deadline (0 once it has passed).
    std::chrono::milliseconds Left() const {
        // Rounds up so that 0.3 ms left counts as 1 ms rather than 0, and a wait is not skipped
        // while time remains.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        return std::max(left, std::chrono::milliseconds(0));
    }
    /// GETIOR_FAILED, remembering why.
    int Failed(GetIORFailure why) {
        failure = why;
        return GETIOR_FAILED;
    }
};

/// Keeps the socket layer initialised for a scope.
class SocketLayer {
public:
    // m_ok records whether initialize succeeded, so the destructor calls uninitialize only to pair
    // a successful initialize.
    SocketLayer() : m_ok(CZOSocket::initialize()) {}
    ~SocketLayer() {
        if (m_ok) CZOSocket::uninitialize();
    }
    bool ok() const { return m_ok; }

private:
    bool m_ok;
};

/// Connects `s` to the target named by `hostText` (plain, or a SOCKS
/// address); a GetIOR status.
int Connect(SOCKET s, const char* hostText, std::uint16_t port, CallState& call) {
    // Takes the smaller of the fixed connect limit and the time left; with 500 ms left and a
    // larger limit, the connect gets 500 ms.
    const auto timeout = std::min(GetIORConnectTimeout, call.Left());
    SWCharString socks, address;
    const SWCharString uri = SWCharString::FromUtf8(hostText);
    // A true result means the host text carries a proxy list as well as the final target address.
    if (SocksHelpers::SplitURI(uri, socks, address)) {
        std::vector<SocksServer> proxies;
        // Rejects a list that does not parse, a list with no proxies, or a missing target address.
        if (!SocksHelpers::ParseSocksList(socks, proxies) || proxies.empty() || address.empty()) {
            // The text may hold a password: it is not traced.
            STracef(1, kModule, "GetIORViaTCPIP: malformed SOCKS address\n");
            return call.Failed(GetIORFailure::ProxyFailed);
        }
        const int status = detail::SocksConnect(s, proxies, SAnsiString(address.toUtf8()), port, timeout);
        // Only the generic failure gets a reason; the more specific statuses from SocksConnect
        // pass through unchanged.
        return status == GETIOR_FAILED ? call.Failed(GetIORFailure::ProxyFailed) : status;
    }
    if (!CZOSocket::connectEx(s, SAnsiString(hostText), port, timeout)) {
        const int error = CZOSocket::getLastError();
        STracef(1, kModule, "GetIORViaTCPIP: Cannot connect to %s:%d: %s\n", hostText, int(port),
                CZOSocket::getErrorText(error).c_str());
        // The socket error is mapped to a specific status where one exists, and only the generic
        // failure is tagged SocketError.
        const int status = detail::ConnectErrorToStatus(error);
        return status == GETIOR_FAILED ? call.Failed(GetIORFailure::SocketError) : status;
    }
    return GETIOR_OK;
}

int SendRequest(SOCKET s, const char* kind, CallState& call) {
    // Sends the kind without its terminating zero; the lambda traces each resend that SendAll
    // makes.
    if (detail::SendAll(s, kind, std::strlen(kind), [] { STracef(2, kModule, "GetIORViaTCPIP: Resend request to server.\n"); }))
        return GETIOR_OK;
    STracef(1, kModule, "GetIORViaTCPIP: Error in sending request to server: %s\n",
            CZOSocket::getErrorText(CZOSocket::getLastError()).c_str());
    return call.Failed(GetIORFailure::SocketError);
}

/// The trace texts of the part of the answer the parser waits for.
struct PhaseTexts {
    const char* reread;
    const char* error;
};

// Picks trace texts by what the parser is waiting for when a read starts; the default branch
// covers the name and every later state.
PhaseTexts TextsFor(GetIORReplyParser::State state) {
    switch (state) {
        case GetIORReplyParser::State::ReferenceLength:
            return {"GetIORViaTCPIP: Reread length of IOR string from server\n",
                    "GetIORViaTCPIP: Error in reading length of IOR: %s\n"};
        case GetIORReplyParser::State::Reference:
            return {"GetIORViaTCPIP: Reread IOR string from server\n", "GetIORViaTCPIP: Error in reading IOR: %s\n"};
        case GetIORReplyParser::State::NameLength:
            return {"GetIORViaTCPIP: Reread length of name from server\n",
                    "GetIORViaTCPIP: Error in reading length of name: %s\n"};
        default:
            return {"GetIORViaTCPIP: Reread name from server\n", "GetIORViaTCPIP: Error in reading name: %s\n"};
    }
}

/// Reads the answer into the parser; a GetIOR status (0 once it is whole).
int ReadReply(SOCKET s, GetIORReplyParser& parser, CallState& call) {
    unsigned char buffer[4096];
    // Bytes received over all reads; it tells a close before any byte apart from an answer that
    // was cut short.
    std::size_t received = 0;
    while (!parser.IsDone()) {
        const PhaseTexts texts = TextsFor(parser.GetState());
        // Every wait is bounded by the silence allowed and by the call's
        // deadline, so a server that stalls or trickles cannot hold the
        // caller for ever.
        const auto left = call.Left();
        // With no time left, ready is 0 and no wait happens; a negative ready is handled as a
        // socket error.
        const int ready = left.count() > 0 ? CZOSocket::isReadable(s, std::min(call.silence, left)) : 0;
        if (ready == 0) {
            // Tells expiry of the silence limit apart from the end of the call's deadline in the
            // trace.
            if (call.Left().count() > 0)
                STracef(1, kModule,
                        "GetIORViaTCPIP: Timeout reading for IOR.  Server does not respond in time or is dead\n");
            else
                STracef(1, kModule, "GetIORViaTCPIP: No complete answer before the deadline of the call\n");
            return call.Failed(GetIORFailure::TimedOut);
        }
        // A failed readiness check becomes SOCKET_ERROR, so it follows the same error path as a
        // failed recv.
        const int n = ready < 0 ? SOCKET_ERROR : CZOSocket::recv(s, buffer, sizeof buffer);
        if (n > 0) {
            received += static_cast<std::size_t>(n);
            parser.Feed(buffer, static_cast<std::size_t>(n));
            // The parser fails only when an announced length passes its bound; GetFailedBound
            // gives that bound for the trace.
            if (parser.IsFailed()) {
                STracef(1, kModule, texts.error,
                        ("announced length exceeds the limit of " + std::to_string(parser.GetFailedBound()) + " bytes")
                            .c_str());
                return call.Failed(GetIORFailure::BadAnswer);
            }
            continue;
        }
        const int error = n == 0 ? 0 : CZOSocket::getLastError();
        // A transient error goes back to waiting for data, still bounded by the silence and the
        // deadline.
        if (n < 0 && CZOSocket::isTransientError(error)) {
            STracef(2, kModule, "%s", texts.reread);
            continue;
        }
        STracef(1, kModule, texts.error,
                n == 0 ? "connection closed by the server" : CZOSocket::getErrorText(error).c_str());
        // Closed (or reset, as it closes with the request unread) before a
        // single byte: the listener's way of saying it serves another kind.
        if (received == 0 && (n == 0 || error == ZOSocketError::ConnectionReset))
            return call.Failed(GetIORFailure::WrongKind);
        // A close after some bytes means the answer was cut short; any other error is a socket
        // error.
        return call.Failed(n == 0 ? GetIORFailure::BadAnswer : GetIORFailure::SocketError);
    }
    // The parser can finish with a zero reference length, and that result is refused.
    if (parser.GetReferenceLength() == 0) {
        STracef(1, kModule, "GetIORViaTCPIP: The server answered with an empty reference\n");
        return call.Failed(GetIORFailure::EmptyReference);
    }
    return GETIOR_OK;
}

}  // namespace

const char* GetIORStatusText(int status) noexcept {
    switch (status) {
        case GETIOR_OK: return "success";
        case GETIOR_BUFFER_TOO_SMALL: return "buffer too small";
        case GETIOR_FAILED: return "failed (socket error, time-out or bad answer)";
        case GETIOR_HOST_NOT_FOUND: return "host name not resolved";
        case GETIOR_TIMED_OUT: return "connection timed out";
        case GETIOR_REFUSED: return "connection refused";
        default: return "unknown status";
    }
}

// The return after the switch covers values outside the listed enumerators.
const char* GetIORFailureText(GetIORFailure failure) noexcept {
    switch (failure) {
        case GetIORFailure::None: return "no failure";
        case GetIORFailure::BadArguments: return "invalid arguments";
        case GetIORFailure::SocketError: return "socket error";
        case GetIORFailure::ProxyFailed: return "the SOCKS address or a proxy failed";
        case GetIORFailure::TimedOut: return "no complete answer in time";
        case GetIORFailure::WrongKind: return "the server closed without answering: it serves another kind";
        case GetIORFailure::BadAnswer: return "malformed answer (cut short, or a length beyond its bound)";
        case GetIORFailure::EmptyReference: return "the server answered with an empty reference";
    }
    return "unknown failure";
}

namespace {

/// The exchange, ending by `deadline` from now, the server silent for at
/// most `silence` at a time.
int Exchange(const char* host, unsigned short port, const char* kind, char* reference, std::uint32_t* referenceLength,
             char* name, std::uint32_t* nameLength, std::chrono::milliseconds deadline,
             std::chrono::milliseconds silence, GetIORFailure* failure) {
    // A deadline of zero or less is raised to 1 ms, so the call still gets a real end time; for
    // example, 0 becomes now plus 1 ms.
    CallState call{Clock::now() + std::max(deadline, std::chrono::milliseconds(1)), silence};
    // The lambda funnels every return to the failure report below; s is declared after layer, so
    // the socket closes before the layer uninitializes.
    const int status = [&] {
        SocketLayer layer;
        if (!layer.ok()) {
            STracef(1, kModule, "GetIORViaTCPIP: Cannot initialize CZOSocket\n");
            return call.Failed(GetIORFailure::SocketError);
        }
        // The reference buffer and its length are required, while the name is optional but needs
        // its length whenever it is given.
        if (!reference || !referenceLength || (name && !nameLength)) return call.Failed(GetIORFailure::BadArguments);
        if (!host) host = GetIORDefaultHost;
        if (port == 0) port = GetIORDefaultPort;
        if (!kind) kind = GetIORDefaultKind;
        // The server would wait for a request that never comes.
        if (*kind == '\0') return call.Failed(GetIORFailure::BadArguments);

        // The guard closes the socket on every return path.
        CZOSocketGuard s(CZOSocket::socket());
        if (!s) {
            STracef(1, kModule, "GetIORViaTCPIP: Cannot create socket: %s\n",
                    CZOSocket::getErrorText(CZOSocket::getLastError()).c_str());
            return call.Failed(GetIORFailure::SocketError);
        }
        // Empties the caller's buffers first, when they have room, so an early failure leaves
        // empty strings.
        if (*referenceLength) reference[0] = '\0';
        if (name && *nameLength) name[0] = '\0';

        int result = Connect(s.get(), host, port, call);
        if (result != GETIOR_OK) return result;
        result = SendRequest(s.get(), kind, call);
        if (result != GETIOR_OK) return result;

        // The parser gets the caller's buffer sizes, and a missing name buffer gets size 0.
        GetIORReplyParser parser(reference, *referenceLength, name, name ? *nameLength : 0);
        result = ReadReply(s.get(), parser, call);
        CZOSocket::shutdown(s.get());
        if (result != GETIOR_OK) {
            // Clears any partial text the parser wrote before the failure.
            if (*referenceLength) reference[0] = '\0';
            if (name && *nameLength) name[0] = '\0';
            return result;
        }

        // Lengths are bounded below 2^32 - 1, so adding the terminator cannot wrap.
        *referenceLength = parser.GetReferenceLength() + 1;
        // The length is set to the size needed, terminator included, even when the text is too
        // small to fit; a 1500-character reference in a 1024-byte buffer gives 1501 and
        // GETIOR_BUFFER_TOO_SMALL, so the caller can retry with that size.
        if (!parser.ReferenceFits()) result = GETIOR_BUFFER_TOO_SMALL;
        if (name) {
            *nameLength = parser.GetNameLength() + 1;
            // Same rule for the name: its needed size is reported even when the name does not fit.
            if (!parser.NameFits()) result = GETIOR_BUFFER_TOO_SMALL;
        }
        return result;
    }();
    // A reason is reported only with GETIOR_FAILED; every other status, including the specific
    // connect ones, gives None.
    if (failure) *failure = status == GETIOR_FAILED ? call.failure : GetIORFailure::None;
    return status;
}

}  // namespace

int GetIOREx(const char* host, unsigned short port, const char* kind, char* reference, std::uint32_t* referenceLength,
             char* name, std::uint32_t* nameLength, std::chrono::milliseconds deadline, GetIORFailure* failure) {
    // The caller chose how long to wait: a silence is bounded by that alone.
    return Exchange(host, port, kind, reference, referenceLength, name, nameLength, deadline, deadline, failure);
}

// C entry point with the fixed call and reply timeouts, which reports no failure reason.
extern "C" int GetIOR(const char* host, unsigned short port, const char* kind, char* reference,
                      std::uint32_t* referenceLength, char* name, std::uint32_t* nameLength) {
    return Exchange(host, port, kind, reference, referenceLength, name, nameLength, GetIORCallTimeout,
                    GetIORReplyTimeout, nullptr);
}

}  // namespace Roradirezozor301
