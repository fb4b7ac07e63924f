/*
 * Builds a TCP tunnel through a chain of SOCKS proxies. SocksConnect opens the connection to the
 * first proxy, then runs a SOCKS 4 or SOCKS 5 negotiation with each proxy in turn, asking it to
 * connect to the next proxy or, for the last, to the target. All negotiation steps share one
 * deadline, which RecvExact waits on through Left; sends have no deadline. Each helper returns a
 * GetIOR status that is zero on success, so any non-zero result passes straight out, and
 * ConnectErrorToStatus maps errors from the first connect onto the same statuses.
 */
#include "socksconnect.h"

#include "socketio.h"
#include "tracef.h"

#include <quixlibhelper/getior.h>

#include <algorithm>
#include <string>

namespace Roradirezozor301::detail {

using namespace TarnLib301;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kModule = "getior";

// A passed deadline gives a zero wait rather than a negative one, so the wait still checks once
// for data already there.
std::chrono::milliseconds Left(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? left : std::chrono::milliseconds(0);
}

/// Sends all of `data`; a GetIOR status.
int SendText(SOCKET s, const std::string& data) {
    // Sends have no deadline: SendAll retries transient errors without waiting, and the status is
    // only OK or FAILED.
    return detail::SendAll(s, data.data(), data.size()) ? GETIOR_OK : GETIOR_FAILED;
}

/// Receives exactly `size` bytes before `deadline`; a GetIOR status.
int RecvExact(SOCKET s, unsigned char* out, std::size_t size, Clock::time_point deadline) {
    std::size_t have = 0;
    while (have < size) {
        // Each pass waits only for what is left of the shared deadline, so a proxy that sends a
        // few bytes at a time must still finish in time.
        int ready = CZOSocket::isReadable(s, Left(deadline));
        if (ready == 0) return GETIOR_TIMED_OUT;
        if (ready < 0) return GETIOR_FAILED;
        int n = CZOSocket::recv(s, out + have, static_cast<int>(size - have));
        if (n > 0) {
            have += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && CZOSocket::isTransientError(CZOSocket::getLastError())) continue;
        return GETIOR_FAILED;  // closed by the proxy, or a socket error
    }
    return GETIOR_OK;
}

// Appends the port in network byte order, high byte first: 1080 (0x0438) gives 0x04, then 0x38.
void AppendPort(std::string& out, std::uint16_t port) {
    out += static_cast<char>(port >> 8);
    out += static_cast<char>(port & 0xFF);
}

/// SOCKS 4: the target must be an IPv4 address, resolved here.
int Socks4(SOCKET s, const SocksServer& proxy, const SAnsiString& host, std::uint16_t port,
           Clock::time_point deadline) {
    std::uint32_t address = 0;
    if (!CZOSocket::gethostbyname(host, address)) {
        STracef(1, kModule, "GetIORViaTCPIP: SOCKS 4 target %s cannot be resolved\n", host.c_str());
        return GETIOR_HOST_NOT_FOUND;
    }
    // Version 4 and command 1 (connect), then the port, the IPv4 address high byte first, and the
    // user ID ending in a NUL.
    std::string request{'\x04', '\x01'};
    AppendPort(request, port);
    for (int shift = 24; shift >= 0; shift -= 8) request += static_cast<char>((address >> shift) & 0xFF);
    request += proxy.user.toUtf8();
    request += '\0';
    // GETIOR_OK is 0, so any non-zero status returns at once.
    if (int st = SendText(s, request)) return st;
    unsigned char reply[8];
    if (int st = RecvExact(s, reply, sizeof reply, deadline)) return st;
    if (reply[0] != 0) return GETIOR_FAILED;
    switch (reply[1]) {
        case 0x5A: return GETIOR_OK;
        case 0x5B: return GETIOR_REFUSED;  // rejected or failed: how proxies report a refused target
        default: return GETIOR_FAILED;     // 0x5C/0x5D: the proxy's identd check failed
    }
}

/// SOCKS 5 (RFC 1928) with no authentication or user name and password (RFC 1929).
int Socks5(SOCKET s, const SocksServer& proxy, const SAnsiString& host, std::uint16_t port,
           Clock::time_point deadline) {
    const bool withPassword = proxy.authenticates;
    const std::string user = proxy.user.toUtf8(), password = proxy.password.toUtf8();
    // RFC 1929 carries each length in one byte, so more than 255 bytes cannot be sent; an empty
    // user name is also refused here.
    if (withPassword && (user.empty() || user.size() > 255 || password.size() > 255)) {
        STracef(1, kModule, "GetIORViaTCPIP: SOCKS 5 user name or password of %s too long or empty\n",
                proxy.host.toUtf8().c_str());
        return GETIOR_FAILED;
    }
    // Version 5, the method count, then the methods: 0x00 (none) and, with a password, 0x02 (user
    // name and password).
    std::string greeting = withPassword ? std::string("\x05\x02\x00\x02", 4) : std::string("\x05\x01\x00", 3);
    if (int st = SendText(s, greeting)) return st;
    unsigned char choice[2];
    if (int st = RecvExact(s, choice, sizeof choice, deadline)) return st;
    if (choice[0] != 5) return GETIOR_FAILED;
    // If the proxy picks 0x02 when no password was offered, the code falls to the next branch and
    // fails. If it picks 0x00, the request goes ahead without a password even when one is
    // configured.
    if (choice[1] == 0x02 && withPassword) {
        // Sub-negotiation version 1, then the user name and the password, each preceded by its
        // length.
        std::string auth{'\x01'};
        auth += static_cast<char>(user.size());
        auth += user;
        auth += static_cast<char>(password.size());
        auth += password;
        if (int st = SendText(s, auth)) return st;
        unsigned char verdict[2];
        if (int st = RecvExact(s, verdict, sizeof verdict, deadline)) return st;
        if (verdict[1] != 0) {
            STracef(1, kModule, "GetIORViaTCPIP: SOCKS 5 proxy %s refused the user name and password\n",
                    proxy.host.toUtf8().c_str());
            return GETIOR_FAILED;
        }
    } else if (choice[1] != 0x00) {
        STracef(1, kModule, "GetIORViaTCPIP: SOCKS 5 proxy %s accepts none of the offered methods\n",
                proxy.host.toUtf8().c_str());
        return GETIOR_FAILED;
    }

    std::string request{'\x05', '\x01', '\x00'};
    std::uint32_t address = 0;
    // A host that does not parse as an IPv4 address goes to the proxy as a name for it to resolve
    // (type 3 with a length byte). An empty name, or one over 255 bytes, returns HOST_NOT_FOUND
    // before anything is sent.
    const bool byName = !CZOSocket::addressFromString(host, address);
    if (byName) {
        if (host.empty() || host.size() > 255) return GETIOR_HOST_NOT_FOUND;
        request += '\x03';
        request += static_cast<char>(host.size());
        request += host;
    } else {
        request += '\x01';
        for (int shift = 24; shift >= 0; shift -= 8) request += static_cast<char>((address >> shift) & 0xFF);
    }
    AppendPort(request, port);
    if (int st = SendText(s, request)) return st;

    unsigned char head[5];  // version, reply, reserved, address type, first address byte
    if (int st = RecvExact(s, head, sizeof head, deadline)) return st;
    if (head[0] != 5) return GETIOR_FAILED;
    if (head[1] != 0) {
        STracef(1, kModule, "GetIORViaTCPIP: SOCKS 5 proxy %s could not connect to %s:%d (reply %d)\n",
                proxy.host.toUtf8().c_str(), host.c_str(), int(port), int(head[1]));
        switch (head[1]) {
            case 4: return byName ? GETIOR_HOST_NOT_FOUND : GETIOR_FAILED;  // host unreachable
            case 5: return GETIOR_REFUSED;
            case 6: return GETIOR_TIMED_OUT;  // TTL expired
            default: return GETIOR_FAILED;
        }
    }
    // The rest of the bound address and the port.
    std::size_t rest = 0;
    // head[4] already holds the first address byte. For IPv4, 3 of its 4 bytes remain; for IPv6,
    // 15 of 16. For a name, head[4] is the name's length. The 2-byte port comes after each, so a
    // 20-byte name leaves 22 bytes to read.
    switch (head[3]) {
        case 1: rest = 3 + 2; break;
        case 3: rest = std::size_t(head[4]) + 2; break;
        case 4: rest = 15 + 2; break;
        default: return GETIOR_FAILED;
    }
    // The longest remainder is a 255-byte name plus the port: 257 bytes.
    unsigned char skip[257];
    return RecvExact(s, skip, rest, deadline);
}

}  // namespace

int ConnectErrorToStatus(int socketError) noexcept {
    switch (socketError) {
        case ZOSocketError::ConnectionRefused: return GETIOR_REFUSED;
        case ZOSocketError::TimedOut: return GETIOR_TIMED_OUT;
        case ZOSocketError::HostNotFound:
        // TryAgain is reported the same way as HostNotFound.
        case ZOSocketError::TryAgain: return GETIOR_HOST_NOT_FOUND;
        default: return GETIOR_FAILED;
    }
}

int SocksConnect(SOCKET s, const std::vector<SocksServer>& proxies, const SAnsiString& host, std::uint16_t port,
                 std::chrono::milliseconds timeout) {
    if (proxies.empty()) return GETIOR_FAILED;
    // One deadline covers the whole chain, counted from before the first connect, so later
    // negotiations get only what remains.
    const auto deadline = Clock::now() + timeout;
    const SocksServer& first = proxies.front();
    if (!CZOSocket::connectEx(s, SAnsiString(first.host.toUtf8()), first.port, timeout)) {
        const int error = CZOSocket::getLastError();
        STracef(1, kModule, "GetIORViaTCPIP: Cannot connect to SOCKS proxy %s:%d: %s\n", first.host.toUtf8().c_str(),
                int(first.port), CZOSocket::getErrorText(error).c_str());
        return ConnectErrorToStatus(error);
    }
    // Proxy i is asked to connect to proxy i+1, and the last proxy to the target. With proxies A
    // and B, A is given B's host and port, and B is given the target's.
    for (std::size_t i = 0; i < proxies.size(); ++i) {
        const bool last = i + 1 == proxies.size();
        const SAnsiString nextHost = last ? host : SAnsiString(proxies[i + 1].host.toUtf8());
        const std::uint16_t nextPort = last ? port : proxies[i + 1].port;
        const SocksServer& proxy = proxies[i];
        // Version 4 selects SOCKS 4; any other version number is negotiated as SOCKS 5.
        const int st = proxy.version == 4 ? Socks4(s, proxy, nextHost, nextPort, deadline)
                                          : Socks5(s, proxy, nextHost, nextPort, deadline);
        if (st != GETIOR_OK) {
            STracef(1, kModule, "GetIORViaTCPIP: SOCKS %d negotiation with %s:%d failed (status %d)\n",
                    int(proxy.version), proxy.host.toUtf8().c_str(), int(proxy.port), st);
            return st;
        }
    }
    return GETIOR_OK;
}

}  // namespace Roradirezozor301::detail
