#include <quixlibhelper/getior.h>
#include <quixlibhelper/getiorreply.h>

#include "socketio.h"
#include "socksconnect.h"
#include "tracef.h"

#include <tarnlib/sockshelpers.h>
#include <tarnlib/zosocket.h>

#include <cstring>
#include <vector>

namespace Roradirezozor301 {

using namespace TarnLib301;
using detail::STracef;

namespace {

constexpr const char* kModule = "getior";

/// Keeps the socket layer initialised for a scope.
class SocketLayer {
public:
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
int Connect(SOCKET s, const char* hostText, std::uint16_t port) {
    SWCharString socks, address;
    const SWCharString uri = SWCharString::FromUtf8(hostText);
    if (SocksHelpers::SplitURI(uri, socks, address)) {
        std::vector<SocksServer> proxies;
        if (!SocksHelpers::ParseSocksList(socks, proxies) || proxies.empty() || address.empty()) {
            // The text may hold a password: it is not traced.
            STracef(1, kModule, "GetIORViaTCPIP: malformed SOCKS address\n");
            return GETIOR_FAILED;
        }
        return detail::SocksConnect(s, proxies, SAnsiString(address.toUtf8()), port, GetIORConnectTimeout);
    }
    if (!CZOSocket::connectEx(s, SAnsiString(hostText), port, GetIORConnectTimeout)) {
        const int error = CZOSocket::getLastError();
        STracef(1, kModule, "GetIORViaTCPIP: Cannot connect to %s:%d: %s\n", hostText, int(port),
                CZOSocket::getErrorText(error).c_str());
        return detail::ConnectErrorToStatus(error);
    }
    return GETIOR_OK;
}

int SendRequest(SOCKET s, const char* kind) {
    if (detail::SendAll(s, kind, std::strlen(kind), [] { STracef(2, kModule, "GetIORViaTCPIP: Resend request to server.\n"); }))
        return GETIOR_OK;
    STracef(1, kModule, "GetIORViaTCPIP: Error in sending request to server: %s\n",
            CZOSocket::getErrorText(CZOSocket::getLastError()).c_str());
    return GETIOR_FAILED;
}

/// The trace texts of the part of the answer the parser waits for.
struct PhaseTexts {
    const char* reread;
    const char* error;
};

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
int ReadReply(SOCKET s, GetIORReplyParser& parser) {
    unsigned char buffer[4096];
    while (!parser.IsDone()) {
        const PhaseTexts texts = TextsFor(parser.GetState());
        // Every wait is bounded, so a server that stalls in the middle of
        // its answer cannot hold the caller for ever.
        const int ready = CZOSocket::isReadable(s, GetIORReplyTimeout);
        if (ready == 0) {
            STracef(1, kModule,
                    "GetIORViaTCPIP: Timeout reading for IOR.  Server does not respond in time or is dead\n");
            return GETIOR_FAILED;
        }
        const int n = ready < 0 ? SOCKET_ERROR : CZOSocket::recv(s, buffer, sizeof buffer);
        if (n > 0) {
            parser.Feed(buffer, static_cast<std::size_t>(n));
            if (parser.IsFailed()) {
                STracef(1, kModule, texts.error,
                        ("announced length exceeds the limit of " + std::to_string(parser.GetFailedBound()) + " bytes")
                            .c_str());
                return GETIOR_FAILED;
            }
            continue;
        }
        if (n == 0) {
            STracef(1, kModule, texts.error, "connection closed by the server");
            return GETIOR_FAILED;
        }
        const int error = CZOSocket::getLastError();
        if (CZOSocket::isTransientError(error)) {
            STracef(2, kModule, "%s", texts.reread);
            continue;
        }
        STracef(1, kModule, texts.error, CZOSocket::getErrorText(error).c_str());
        return GETIOR_FAILED;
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

extern "C" int GetIOR(const char* host, unsigned short port, const char* kind, char* reference,
                      std::uint32_t* referenceLength, char* name, std::uint32_t* nameLength) {
    SocketLayer layer;
    if (!layer.ok()) {
        STracef(1, kModule, "GetIORViaTCPIP: Cannot initialize CZOSocket\n");
        return GETIOR_FAILED;
    }
    if (!reference || !referenceLength || (name && !nameLength)) return GETIOR_FAILED;
    if (!host) host = GetIORDefaultHost;
    if (port == 0) port = GetIORDefaultPort;
    if (!kind) kind = GetIORDefaultKind;
    if (*kind == '\0') return GETIOR_FAILED;  // the server would wait for a request that never comes

    CZOSocketGuard s(CZOSocket::socket());
    if (!s) {
        STracef(1, kModule, "GetIORViaTCPIP: Cannot create socket: %s\n",
                CZOSocket::getErrorText(CZOSocket::getLastError()).c_str());
        return GETIOR_FAILED;
    }
    if (*referenceLength) reference[0] = '\0';
    if (name && *nameLength) name[0] = '\0';

    int status = Connect(s.get(), host, port);
    if (status != GETIOR_OK) return status;
    status = SendRequest(s.get(), kind);
    if (status != GETIOR_OK) return status;

    GetIORReplyParser parser(reference, *referenceLength, name, name ? *nameLength : 0);
    status = ReadReply(s.get(), parser);
    CZOSocket::shutdown(s.get());
    if (status != GETIOR_OK) {
        if (*referenceLength) reference[0] = '\0';
        if (name && *nameLength) name[0] = '\0';
        return status;
    }

    // Lengths are bounded below 2^32 - 1, so adding the terminator cannot wrap.
    *referenceLength = parser.GetReferenceLength() + 1;
    if (!parser.ReferenceFits()) status = GETIOR_BUFFER_TOO_SMALL;
    if (name) {
        *nameLength = parser.GetNameLength() + 1;
        if (!parser.NameFits()) status = GETIOR_BUFFER_TOO_SMALL;
    }
    return status;
}

}  // namespace Roradirezozor301
