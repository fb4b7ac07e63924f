// TCP sockets over IPv4: creation, connecting with a time-out, reading and
// writing, host names and ports, comparing server addresses, and a parallel
// TCP "ping" of many host and port pairs.
//
// Errors are reported in the platform's socket error numbering (the Winsock
// numbers): a failing call returns false, INVALID_SOCKET or SOCKET_ERROR and
// leaves the number in getLastError() (per thread). The numbers come from
// errno: ECONNREFUSED 10061, ETIMEDOUT (and a connect time-out) 10060, EINTR
// 10004, EAGAIN/EWOULDBLOCK 10035, EINPROGRESS 10036, the other BSD socket
// errors 10000 + their Winsock offset (EADDRINUSE 10048, ECONNRESET 10054,
// ...); a host name that does not resolve 11001, a temporary resolver failure
// 11002. An errno without a socket number is returned as it is.
// isTransientError() is true for 10004, 10035, 10036 and the raw EAGAIN (11).
//
// IPv4 addresses travel as 32-bit numbers in host order whose most
// significant byte is the first octet (127.0.0.1 is 0x7F000001).
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include <tarnlib/sstring.h>

namespace TarnLib301 {

using SOCKET = int;
inline constexpr SOCKET INVALID_SOCKET = -1;
inline constexpr int SOCKET_ERROR = -1;

/// Socket error numbers used by the library.
namespace ZOSocketError {
inline constexpr int Interrupted = 10004;
inline constexpr int BadHandle = 10009;
inline constexpr int TooManyOpenFiles = 10024;
inline constexpr int InvalidArgument = 10022;
inline constexpr int WouldBlock = 10035;
inline constexpr int InProgress = 10036;
inline constexpr int AddressInUse = 10048;
inline constexpr int AddressNotAvailable = 10049;
inline constexpr int NetworkUnreachable = 10051;
inline constexpr int ConnectionAborted = 10053;
inline constexpr int ConnectionReset = 10054;
inline constexpr int NoBufferSpace = 10055;
inline constexpr int NotConnected = 10057;
inline constexpr int Shutdown = 10058;
inline constexpr int TimedOut = 10060;
inline constexpr int ConnectionRefused = 10061;
inline constexpr int HostUnreachable = 10065;
inline constexpr int HostNotFound = 11001;
inline constexpr int TryAgain = 11002;
inline constexpr int RawEAgain = 11;
}  // namespace ZOSocketError

class CZOSocket {
public:
    /// One target of ping(): host (name or numeric address) and port; the
    /// answered flag is set by ping(); the key is the caller's (for example
    /// the server's stringified object reference) and is not read.
    struct ServerToPing {
        SWCharString host;
        std::uint16_t port = 0;
        bool answered = false;
        SAnsiString key;
    };

    /// Prepares the socket layer (nothing to do here; always true). Every
    /// send uses MSG_NOSIGNAL, so a closed peer never raises SIGPIPE.
    static bool initialize();
    static void uninitialize();

    /// A new TCP socket (close-on-exec), or INVALID_SOCKET.
    static SOCKET socket();
    /// Binds to an address (0 for any) and port (SO_REUSEADDR is set, so a
    /// port whose old connections linger can be bound again).
    static bool bind(SOCKET s, std::uint32_t address, std::uint16_t port);
    static bool listen(SOCKET s, int backlog);
    /// The next connection; the peer's address and port when asked for.
    static SOCKET accept(SOCKET s, std::uint32_t* address = nullptr, std::uint16_t* port = nullptr);
    /// Connects within `timeout` (the socket is blocking again afterwards).
    /// A host name is resolved first. Errors: 10060 on time-out, 10061
    /// refused, 11001/11002 unresolved, others as above.
    static bool connectEx(SOCKET s, const SAnsiString& host, std::uint16_t port, std::chrono::milliseconds timeout);
    static bool connectEx(SOCKET s, std::uint32_t address, std::uint16_t port, std::chrono::milliseconds timeout);
    /// Sends once; the number of bytes sent or SOCKET_ERROR.
    static int send(SOCKET s, const void* data, int length);
    /// Receives once; the number of bytes, 0 when the peer closed, or SOCKET_ERROR.
    static int recv(SOCKET s, void* buffer, int length);
    /// 1 when data (or the peer's close) can be read, 0 after `timeout`
    /// without it, -1 on an error of the socket.
    static int isReadable(SOCKET s, std::chrono::milliseconds timeout);
    /// Shuts both directions down.
    static bool shutdown(SOCKET s);
    static bool close(SOCKET s);
    /// Makes the socket's calls return at once (10035 instead of waiting)
    /// or wait again.
    static bool setNonBlocking(SOCKET s, bool on);

    /// The IPv4 address of a host name or numeric address.
    static bool gethostbyname(const SAnsiString& host, std::uint32_t& address);
    /// Splits "host:port", "[v6 address]:port", "host" or "[v6 address]" into
    /// host and port; port is -1 when none is given (also for "host:").
    /// False (host = the part before ":", port -1) when the port is not a
    /// decimal number from 0 to 65535. A text with several ":" outside
    /// brackets is an IPv6 address without port.
    static bool splitNamePort(const SWCharString& text, SWCharString& host, int& port);
    /// Compares two server addresses ("host" or "host:port"; a side without
    /// port has `defaultPort`). True for an exact match: equal ports and
    /// hosts equal ignoring case, or the same numeric address, or a host name
    /// that resolves to the other side's numeric address. `partial` is set
    /// (and the result is false) when the ports are equal and one host name is
    /// the other's leading labels ("srv" and "srv.example.com",
    /// "srv.example" and "srv.example.com"): probably the same machine, but
    /// the texts cannot decide it. `partial` is false otherwise.
    static bool matchhosts(const SWCharString& a, const SWCharString& b, int defaultPort, bool& partial);
    /// True when some socket holds the TCP port on this machine.
    static bool is_port_in_use(std::uint16_t port);
    /// True for a numeric IPv4 ("10.1.2.3") or IPv6 ("::1") address.
    static bool isValidIPAddrString(const SWCharString& text);
    /// The port of a decimal text (0 to 65535) or of a TCP service name
    /// ("http"); `defaultPort` otherwise.
    static std::uint16_t getportbyname(const SWCharString& name, std::uint16_t defaultPort);

    /// Checks that each target accepts TCP connections: all connections are
    /// started at once (non-blocking) and awaited together for at most
    /// `timeout` in all, so the round takes about one time-out however many
    /// targets there are. Sets every entry's answered flag (false for targets
    /// that refuse, do not resolve or do not complete in time) and returns the
    /// number answered. Host names are resolved once per round, before the
    /// connections start. Connections are closed at once; nothing is sent.
    static int ping(std::span<ServerToPing> targets, std::chrono::milliseconds timeout);

    /// The last socket error of this thread (numbering above).
    static int getLastError();
    static void setLastError(int error);
    /// The socket number of an errno value.
    static int errnoToSocketError(int errnoValue);
    static bool isTransientError(int error);
    /// A readable text for a socket error number.
    static SAnsiString getErrorText(int error);

    /// "a.b.c.d" for an address, and back (false for anything else).
    static SAnsiString addressToString(std::uint32_t address);
    static bool addressFromString(const SAnsiString& text, std::uint32_t& address);
};

/// Closes a socket when it goes out of scope.
class CZOSocketGuard {
public:
    explicit CZOSocketGuard(SOCKET s = INVALID_SOCKET) : m_s(s) {}
    ~CZOSocketGuard() { reset(); }
    CZOSocketGuard(const CZOSocketGuard&) = delete;
    CZOSocketGuard& operator=(const CZOSocketGuard&) = delete;
    CZOSocketGuard(CZOSocketGuard&& o) noexcept : m_s(o.release()) {}
    CZOSocketGuard& operator=(CZOSocketGuard&& o) noexcept {
        if (this != &o) reset(o.release());
        return *this;
    }

    SOCKET get() const { return m_s; }
    explicit operator bool() const { return m_s != INVALID_SOCKET; }
    SOCKET release() {
        SOCKET s = m_s;
        m_s = INVALID_SOCKET;
        return s;
    }
    void reset(SOCKET s = INVALID_SOCKET) {
        if (m_s != INVALID_SOCKET) CZOSocket::close(m_s);
        m_s = s;
    }

private:
    SOCKET m_s;
};

}  // namespace TarnLib301
