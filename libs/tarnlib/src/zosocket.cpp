/*
 * Implements the socket layer on POSIX sockets for IPv4 TCP: creating, binding, accepting and
 * closing sockets, timed connects, sending and receiving, waiting for readability, resolving names
 * and service ports, comparing host strings and probing many servers at once. A failing call
 * stores an error number in a per-thread slot, through FailErrno or directly, and getLastError
 * reads it back; errno values go through errnoToSocketError first. IPv4 addresses cross the
 * interface as 32-bit host-order values and are converted only next to system calls. Each time-out
 * becomes a steady-clock deadline, and every poll() waits only what MillisLeft reports as left.
 */
#include <tarnlib/zosocket.h>
#include <tarnlib/strconv.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>

namespace TarnLib301 {

namespace {

using Clock = std::chrono::steady_clock;

// Per thread, so a failure on one thread never overwrites the error another thread is about to
// read.
thread_local int t_lastError = 0;

/// Sets the thread's error from errno and returns `result`.
template <class T>
T FailErrno(T result) {
    // Reads errno at once, so it must be called straight after the failing system call, before
    // anything else can change errno.
    t_lastError = CZOSocket::errnoToSocketError(errno);
    return result;
}

// getaddrinfo codes other than a temporary failure or a system error all count as an unknown host.
int GaiToSocketError(int gai) {
    switch (gai) {
        case EAI_AGAIN: return ZOSocketError::TryAgain;
        case EAI_SYSTEM: return CZOSocket::errnoToSocketError(errno);
        default: return ZOSocketError::HostNotFound;
    }
}

/// Milliseconds left until `deadline` (0 when it has passed), for poll().
int MillisLeft(Clock::time_point deadline) {
    // Example: a deadline 1500.7 ms away gives 1500; a past deadline gives 0, so poll() returns at
    // once and the caller treats it as a time-out.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    // Clamped to the largest int because poll() takes an int, which keeps very long time-outs from
    // wrapping negative (poll() would read a negative value as wait forever).
    return left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left);
}

// Takes port and address in host byte order and converts both to network order for the system
// calls.
sockaddr_in MakeAddress(std::uint32_t address, std::uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(address);
    return sa;
}

// Reads the flags first and changes only O_NONBLOCK, so the descriptor's other status flags stay
// as they were.
bool SetNonBlocking(int fd, bool on) {
    int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0) return false;
    flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return ::fcntl(fd, F_SETFL, flags) == 0;
}

/// Resolves a host to IPv4 addresses; sets the thread's error on failure.
bool Resolve(const std::string& host, std::vector<std::uint32_t>& out) {
    out.clear();
    in_addr a{};
    // A dotted IPv4 literal is used as it is, with no lookup, and yields exactly one address.
    if (::inet_pton(AF_INET, host.c_str(), &a) == 1) {
        out.push_back(ntohl(a.s_addr));
        return true;
    }
    // An empty name is refused before getaddrinfo, which would otherwise resolve it to a local
    // address.
    if (host.empty()) {
        t_lastError = ZOSocketError::HostNotFound;
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    // The AF_INET hint limits results to IPv4, and SOCK_STREAM keeps one entry per address instead
    // of one per socket type.
    int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &res);
    if (rc != 0) {
        t_lastError = GaiToSocketError(rc);
        return false;
    }
    for (addrinfo* p = res; p; p = p->ai_next)
        out.push_back(ntohl(reinterpret_cast<sockaddr_in*>(p->ai_addr)->sin_addr.s_addr));
    ::freeaddrinfo(res);
    // Addresses keep the resolver's order in host byte order; an answer with no entries counts as
    // an unknown host.
    if (out.empty()) t_lastError = ZOSocketError::HostNotFound;
    return !out.empty();
}

/// A numeric IPv4 or IPv6 address in binary form (family, 16 bytes).
struct NumericAddress {
    int family = 0;
    unsigned char bytes[16] = {};
    // memcmp covers all 16 bytes, so an IPv4 value compares equal only because every
    // NumericAddress starts zero-filled past its first four bytes.
    bool operator==(const NumericAddress& o) const {
        return family == o.family && std::memcmp(bytes, o.bytes, 16) == 0;
    }
};

bool ParseNumeric(const std::string& text, NumericAddress& out) {
    // Resetting first leaves out zeroed with family 0 whenever the text is neither IPv4 nor IPv6.
    out = NumericAddress();
    if (::inet_pton(AF_INET, text.c_str(), out.bytes) == 1) {
        out.family = AF_INET;
        return true;
    }
    if (::inet_pton(AF_INET6, text.c_str(), out.bytes) == 1) {
        out.family = AF_INET6;
        return true;
    }
    return false;
}

/// True when a host name resolves (any family) to `address`.
bool ResolvesTo(const std::string& name, const NumericAddress& address) {
    addrinfo hints{};
    // The hint asks only for addresses of the same family as address, so an IPv4 literal never
    // matches a name's IPv6 results.
    hints.ai_family = address.family;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &res) != 0) return false;
    bool found = false;
    // Stops at the first match; results of any other family keep zeroed bytes with their own
    // family and cannot compare equal.
    for (addrinfo* p = res; p && !found; p = p->ai_next) {
        NumericAddress a;
        a.family = p->ai_family;
        if (p->ai_family == AF_INET)
            std::memcpy(a.bytes, &reinterpret_cast<sockaddr_in*>(p->ai_addr)->sin_addr, 4);
        else if (p->ai_family == AF_INET6)
            std::memcpy(a.bytes, &reinterpret_cast<sockaddr_in6*>(p->ai_addr)->sin6_addr, 16);
        found = a == address;
    }
    ::freeaddrinfo(res);
    return found;
}

/// A host name without a final dot, upper-cased for comparison.
SWCharString HostKey(const SWCharString& host) {
    SWCharString h = host;
    // Example: "host.example." and "Host.Example" both give "HOST.EXAMPLE", so one trailing dot
    // and letter case do not matter.
    if (!h.empty() && h.back() == u'.') h.pop_back();
    h.MakeUpperCase();
    return h;
}

/// True when `shorter` is `longer`'s leading labels ("a" of "a.b.c", "a.b" of "a.b.c").
bool IsLabelPrefix(const SWCharString& shorter, const SWCharString& longer) {
    // Example: "WEB" against "WEB.EXAMPLE" has size 3, longer[3] is '.', and the first three code
    // units agree, so true; "WE" fails because longer[2] is 'B', and equal strings fail the size
    // test.
    return !shorter.empty() && shorter.size() < longer.size() && longer[shorter.size()] == u'.' &&
           std::u16string_view(longer).substr(0, shorter.size()) == std::u16string_view(shorter);
}

}  // namespace

// ---- errors --------------------------------------------------------------------

int CZOSocket::getLastError() { return t_lastError; }
// Lets callers set the same per-thread error that failing calls here set.
void CZOSocket::setLastError(int error) { t_lastError = error; }

// Listed errno values map to the ZOSocketError constants or to fixed numbers from 10013 upward;
// EPIPE and ESHUTDOWN both become Shutdown, and any unlisted errno comes back unchanged.
int CZOSocket::errnoToSocketError(int e) {
    switch (e) {
        case EINTR: return ZOSocketError::Interrupted;
        case EBADF: return ZOSocketError::BadHandle;
        case EACCES: return 10013;
        case EFAULT: return 10014;
        case EINVAL: return ZOSocketError::InvalidArgument;
        case EMFILE: return 10024;
        case EAGAIN: return ZOSocketError::WouldBlock;
        case EINPROGRESS: return ZOSocketError::InProgress;
        case EALREADY: return 10037;
        case ENOTSOCK: return 10038;
        case EDESTADDRREQ: return 10039;
        case EMSGSIZE: return 10040;
        case EPROTOTYPE: return 10041;
        case ENOPROTOOPT: return 10042;
        case EPROTONOSUPPORT: return 10043;
        case EOPNOTSUPP: return 10045;
        case EAFNOSUPPORT: return 10047;
        case EADDRINUSE: return ZOSocketError::AddressInUse;
        case EADDRNOTAVAIL: return ZOSocketError::AddressNotAvailable;
        case ENETDOWN: return 10050;
        case ENETUNREACH: return ZOSocketError::NetworkUnreachable;
        case ENETRESET: return 10052;
        case ECONNABORTED: return 10053;
        case ECONNRESET: return ZOSocketError::ConnectionReset;
        case ENOBUFS: return 10055;
        case EISCONN: return 10056;
        case ENOTCONN: return ZOSocketError::NotConnected;
        case EPIPE:
        case ESHUTDOWN: return ZOSocketError::Shutdown;
        case ETIMEDOUT: return ZOSocketError::TimedOut;
        case ECONNREFUSED: return ZOSocketError::ConnectionRefused;
        case EHOSTDOWN: return 10064;
        case EHOSTUNREACH: return ZOSocketError::HostUnreachable;
        default: return e;
    }
}

// These four errors mean the operation may succeed on retry or is still in progress, not that the
// socket has failed.
bool CZOSocket::isTransientError(int error) {
    return error == ZOSocketError::Interrupted || error == ZOSocketError::WouldBlock ||
           error == ZOSocketError::InProgress || error == ZOSocketError::RawEAgain;
}

// Four errors get fixed text. For the rest, the loop tries errno values 1 to 199 and takes the
// system text of the first whose mapping gives error; a result of 10000 or more may come from any
// errno, but a smaller one only from the errno equal to it.
SAnsiString CZOSocket::getErrorText(int error) {
    switch (error) {
        case ZOSocketError::HostNotFound: return "host not found";
        case ZOSocketError::TryAgain: return "host name lookup failed temporarily";
        case ZOSocketError::TimedOut: return "connection timed out";
        case ZOSocketError::ConnectionRefused: return "connection refused";
        default: break;
    }
    // Map back to the errno that gives this number, for the system's text.
    for (int e = 1; e < 200; ++e)
        if (errnoToSocketError(e) == error && (error >= 10000 || e == error)) return std::strerror(e);
    // Example: with no errno giving 12345, the text is "socket error 12345".
    SAnsiString s = "socket error ";
    s << static_cast<std::int32_t>(error);
    return s;
}

// ---- basic operations ------------------------------------------------------------

bool CZOSocket::initialize() { return true; }
void CZOSocket::uninitialize() {}

SOCKET CZOSocket::socket() {
    // SOCK_CLOEXEC keeps the descriptor from staying open in programs started through exec.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return fd < 0 ? FailErrno(INVALID_SOCKET) : fd;
}

bool CZOSocket::bind(SOCKET s, std::uint32_t address, std::uint16_t port) {
    // SO_REUSEADDR lets the port be bound again while old connections on it linger; a failure to
    // set it is not checked and the bind goes ahead.
    int one = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa = MakeAddress(address, port);
    // address and port are in host byte order; address 0 binds to every local interface.
    if (::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return FailErrno(false);
    return true;
}

bool CZOSocket::listen(SOCKET s, int backlog) {
    if (::listen(s, backlog) != 0) return FailErrno(false);
    return true;
}

SOCKET CZOSocket::accept(SOCKET s, std::uint32_t* address, std::uint16_t* port) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    // accept4 sets close-on-exec in the same call as the accept; the peer's address and port are
    // written only where the caller passed pointers, in host byte order.
    int fd = ::accept4(s, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC);
    if (fd < 0) return FailErrno(INVALID_SOCKET);
    if (address) *address = ntohl(sa.sin_addr.s_addr);
    if (port) *port = ntohs(sa.sin_port);
    return fd;
}

bool CZOSocket::connectEx(SOCKET s, std::uint32_t address, std::uint16_t port, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // Non-blocking mode is needed so connect returns at once with EINPROGRESS and the wait can be
    // bounded by poll().
    if (!SetNonBlocking(s, true)) return FailErrno(false);
    sockaddr_in sa = MakeAddress(address, port);
    int rc = ::connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    // An immediate connect (rc 0) leaves err at 0; any failure other than EINPROGRESS keeps its
    // errno and skips the wait.
    int err = rc == 0 ? 0 : errno;
    if (rc != 0 && err == EINPROGRESS) {
        pollfd p{s, POLLOUT, 0};
        for (;;) {
            // POLLOUT fires when the attempt finishes either way, so the outcome has to be read
            // from SO_ERROR.
            int n = ::poll(&p, 1, MillisLeft(deadline));
            if (n > 0) {
                socklen_t len = sizeof err;
                // SO_ERROR holds 0 on success or the connect's errno, e.g. ECONNREFUSED, which
                // becomes ConnectionRefused.
                if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
                break;
            }
            if (n == 0) {
                err = ETIMEDOUT;
                break;
            }
            // An interrupted poll() retries with the time still left before the same deadline.
            if (errno != EINTR) {
                err = errno;
                break;
            }
        }
    }
    // Blocking mode comes back on every path, success or failure, before the result is reported.
    SetNonBlocking(s, false);
    if (err != 0) {
        t_lastError = errnoToSocketError(err);
        return false;
    }
    return true;
}

bool CZOSocket::connectEx(SOCKET s, const SAnsiString& host, std::uint16_t port, std::chrono::milliseconds timeout) {
    // The deadline starts before the lookup, so name resolution uses up part of timeout, and what
    // remains is clamped to zero.
    const auto deadline = Clock::now() + timeout;
    std::vector<std::uint32_t> addresses;
    if (!Resolve(host, addresses)) return false;
    // A socket cannot connect again after a failed attempt, so only the first
    // address is tried.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return connectEx(s, addresses.front(), port, left.count() > 0 ? left : std::chrono::milliseconds(0));
}

int CZOSocket::send(SOCKET s, const void* data, int length) {
    // A negative length is refused before the cast, which would otherwise turn it into a huge
    // size_t.
    if (length < 0) {
        t_lastError = ZOSocketError::InvalidArgument;
        return SOCKET_ERROR;
    }
    // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE, reported as Shutdown, instead
    // of raising SIGPIPE.
    ssize_t n = ::send(s, data, static_cast<std::size_t>(length), MSG_NOSIGNAL);
    return n < 0 ? FailErrno(SOCKET_ERROR) : static_cast<int>(n);
}

int CZOSocket::recv(SOCKET s, void* buffer, int length) {
    if (length < 0) {
        t_lastError = ZOSocketError::InvalidArgument;
        return SOCKET_ERROR;
    }
    ssize_t n = ::recv(s, buffer, static_cast<std::size_t>(length), 0);
    // 0 means the peer closed its side in order; SOCKET_ERROR means failure, with the reason in
    // getLastError.
    return n < 0 ? FailErrno(SOCKET_ERROR) : static_cast<int>(n);
}

// Returns 1 when data or an end of stream can be read, 0 when timeout passes, and -1 on error with
// getLastError set.
int CZOSocket::isReadable(SOCKET s, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    pollfd p{s, POLLIN, 0};
    for (;;) {
        int n = ::poll(&p, 1, MillisLeft(deadline));
        if (n > 0) {
            // POLLNVAL means s is not an open descriptor.
            if (p.revents & POLLNVAL) {
                t_lastError = ZOSocketError::BadHandle;
                return -1;
            }
            // An error with nothing left to read reports the socket's pending error, or EIO when
            // SO_ERROR holds none; with POLLIN also set, the read itself will surface the error.
            if ((p.revents & POLLERR) && !(p.revents & POLLIN)) {
                int err = 0;
                socklen_t len = sizeof err;
                ::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len);
                t_lastError = errnoToSocketError(err ? err : EIO);
                return -1;
            }
            // A hang-up without POLLERR also lands here, and the next recv then returns 0.
            return 1;
        }
        if (n == 0) return 0;
        // EINTR loops again toward the same deadline; other poll() failures set the error and
        // return -1.
        if (errno != EINTR) return FailErrno(-1);
    }
}

// Ends both directions but leaves the descriptor open; close must still be called.
bool CZOSocket::shutdown(SOCKET s) {
    if (::shutdown(s, SHUT_RDWR) != 0) return FailErrno(false);
    return true;
}

bool CZOSocket::close(SOCKET s) {
    if (s == INVALID_SOCKET) return true;
    // An invalid handle counts as already closed, and EINTR counts as success, since the
    // descriptor is not to be closed twice.
    if (::close(s) != 0 && errno != EINTR) return FailErrno(false);
    return true;
}

// Gives true on success; on failure FailErrno records errno and the || yields false.
bool CZOSocket::setNonBlocking(SOCKET s, bool on) { return SetNonBlocking(s, on) || FailErrno(false); }

// ---- names and ports ---------------------------------------------------------------

bool CZOSocket::gethostbyname(const SAnsiString& host, std::uint32_t& address) {
    std::vector<std::uint32_t> all;
    if (!Resolve(host, all)) return false;
    // Only the first resolved address is handed back.
    address = all.front();
    return true;
}

SAnsiString CZOSocket::addressToString(std::uint32_t address) {
    in_addr a{htonl(address)};
    char buf[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

// Only the strict dotted IPv4 form is accepted; the value comes back in host byte order.
bool CZOSocket::addressFromString(const SAnsiString& text, std::uint32_t& address) {
    in_addr a{};
    if (::inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
    address = ntohl(a.s_addr);
    return true;
}

// Accepts an IPv4 or IPv6 literal; names are not looked up.
bool CZOSocket::isValidIPAddrString(const SWCharString& text) {
    NumericAddress a;
    return ParseNumeric(text.toUtf8(), a);
}

// Examples: "[::1]:80" gives host "::1" and port 80; "::1" has two colons and is taken whole with
// no port; "host:" gives "host" with no port; "host:+5" and "[::1]x" return false. port stays -1
// when none is given.
bool CZOSocket::splitNamePort(const SWCharString& text, SWCharString& host, int& port) {
    port = -1;
    SWCharString rest;
    if (!text.empty() && text[0] == u'[') {
        // A '[' without ']' is not treated as bracketed; the whole text is taken as the host.
        int close = text.find(u']');
        if (close < 0) {
            host = text;
            return true;
        }
        // Example: close 4 in "[::1]:80" gives mid(1, 3) = "::1" and rest ":80".
        host = text.mid(1, static_cast<std::size_t>(close) - 1);
        rest = text.mid(static_cast<std::size_t>(close) + 1);
        if (rest.empty()) return true;
        if (rest[0] != u':') {
            host = text;
            return false;
        }
        rest = rest.mid(1);
    } else {
        int colon = text.find(u':');
        // More than one colon outside brackets means a bare IPv6 address, so there is no port to
        // split off.
        if (colon < 0 || text.find(u':', static_cast<std::size_t>(colon) + 1) >= 0) {
            host = text;
            return true;
        }
        host = text.left(static_cast<std::size_t>(colon));
        rest = text.mid(static_cast<std::size_t>(colon) + 1);
    }
    if (rest.empty()) return true;
    std::int64_t value = -1;
    // A leading plus sign is refused, as is any text StringConvToInteger rejects with bounds 0 and
    // 65535.
    if (rest[0] == u'+' || !StringConvToInteger(rest, value, 0, 65535)) return false;
    port = static_cast<int>(value);
    return true;
}

// Returns true only for the same port, with defaultPort standing in for a missing one, and the
// same host: equal keys, equal numeric addresses, or a name that resolves to the other side's
// literal. partial is set only when two names differ yet one is the other's leading labels, e.g.
// "web" and "web.example", and the result is then false.
bool CZOSocket::matchhosts(const SWCharString& a, const SWCharString& b, int defaultPort, bool& partial) {
    partial = false;
    SWCharString ha, hb;
    int pa = -1, pb = -1;
    if (!splitNamePort(a, ha, pa) || !splitNamePort(b, hb, pb)) return false;
    if (pa < 0) pa = defaultPort;
    if (pb < 0) pb = defaultPort;
    // Differing ports settle the answer before any lookup is made.
    if (pa != pb) return false;
    const SWCharString ka = HostKey(ha), kb = HostKey(hb);
    if (ka == kb) return true;
    if (ka.empty() || kb.empty()) return false;
    NumericAddress na, nb;
    const bool numA = ParseNumeric(ha.toUtf8(), na), numB = ParseNumeric(hb.toUtf8(), nb);
    // Two literals compare in binary form, so "::1" and "0:0:0:0:0:0:0:1" match while an IPv4 and
    // an IPv6 literal never do.
    if (numA && numB) return na == nb;
    // With exactly one literal, the other side is looked up by name, which can block on the
    // resolver.
    if (numA) return ResolvesTo(hb.toUtf8(), na);
    if (numB) return ResolvesTo(ha.toUtf8(), nb);
    partial = IsLabelPrefix(ka, kb) || IsLabelPrefix(kb, ka);
    return false;
}

bool CZOSocket::is_port_in_use(std::uint16_t port) {
    CZOSocketGuard s(CZOSocket::socket());
    if (!s) return false;
    // A bind to any address that succeeds means the port is free; only AddressInUse counts as
    // taken, so other failures, including a socket that cannot be made, report false.
    if (CZOSocket::bind(s.get(), 0, port)) return false;
    return t_lastError == ZOSocketError::AddressInUse;
}

std::uint16_t CZOSocket::getportbyname(const SWCharString& name, std::uint16_t defaultPort) {
    std::string text = name.toUtf8();
    if (text.empty()) return defaultPort;
    std::uint32_t value = 0;
    // Digits not led by '+' are taken as a number; a value above 65535 falls back to defaultPort
    // and is not looked up as a service name.
    if (text[0] != '+' && StringConvToInteger(text, value))
        return value <= 65535 ? static_cast<std::uint16_t>(value) : defaultPort;
    servent se{};
    servent* found = nullptr;
    char buf[4096];
    // The TCP service entry holds its port in network byte order; an unknown service name gives
    // defaultPort.
    if (::getservbyname_r(text.c_str(), "tcp", &se, buf, sizeof buf, &found) == 0 && found)
        return ntohs(static_cast<std::uint16_t>(found->s_port));
    return defaultPort;
}

// ---- ping ------------------------------------------------------------------------------

int CZOSocket::ping(std::span<ServerToPing> targets, std::chrono::milliseconds timeout) {
    // One deadline covers resolving, connecting and waiting for all targets.
    const auto deadline = Clock::now() + timeout;
    for (auto& t : targets) t.answered = false;

    // Resolve each distinct host once.
    std::map<std::string, std::uint32_t> resolved;
    std::vector<int> addressOf(targets.size(), -1);
    std::vector<std::uint32_t> addresses;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        // Port 0 marks a target that is not probed; it stays unanswered.
        if (targets[i].port == 0) continue;
        std::string host = targets[i].host.toUtf8();
        auto it = resolved.find(host);
        if (it == resolved.end()) {
            std::vector<std::uint32_t> all;
            it = resolved.emplace(host, Resolve(host, all) ? all.front() : 0u).first;
        }
        if (it->second != 0) {
            addressOf[i] = static_cast<int>(addresses.size());
            addresses.push_back(it->second);
        }
    }

    std::vector<pollfd> fds;
    std::vector<std::size_t> owner;  // target index of each pollfd
    int answered = 0;

    // Closes the slot's socket and removes it by moving the last entry into its place, keeping fds
    // and owner aligned.
    auto finish = [&](std::size_t slot, bool ok) {
        ::close(fds[slot].fd);
        if (ok) {
            targets[owner[slot]].answered = true;
            ++answered;
        }
        fds[slot] = fds.back();
        owner[slot] = owner.back();
        fds.pop_back();
        owner.pop_back();
    };
    // Waits for in-flight connections until `until`; false when nothing is in flight.
    auto wait = [&](Clock::time_point until) {
        // An empty set returns false, which ends the wait for free descriptors in the socket loop.
        if (fds.empty()) return false;
        int n = ::poll(fds.data(), fds.size(), MillisLeft(until));
        // A time-out or interruption returns true so callers go on checking the deadline; any
        // other poll() failure returns false.
        if (n <= 0) return n == 0 || errno == EINTR;
        // Walks backward because finish moves the last entry into slot, and that entry has already
        // been checked.
        for (std::size_t slot = fds.size(); slot-- > 0;) {
            if (!fds[slot].revents) continue;
            int err = 0;
            socklen_t len = sizeof err;
            if (::getsockopt(fds[slot].fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
            // A target counts as answered only when SO_ERROR is 0 and POLLOUT is set; POLLERR or
            // POLLHUP alone closes it as unanswered.
            finish(slot, err == 0 && (fds[slot].revents & POLLOUT));
        }
        return true;
    };

    for (std::size_t i = 0; i < targets.size(); ++i) {
        // Targets with no resolved address are skipped.
        if (addressOf[i] < 0) continue;
        int fd;
        // Out of descriptors: let some connections finish first.
        while ((fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) < 0 &&
               (errno == EMFILE || errno == ENFILE) && Clock::now() < deadline && wait(deadline)) {
        }
        // A target that still has no socket, once descriptors run out and the deadline passes, is
        // skipped and counted as unanswered.
        if (fd < 0) continue;
        sockaddr_in sa = MakeAddress(addresses[static_cast<std::size_t>(addressOf[i])], targets[i].port);
        int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        // The connect can finish at once, for example to a local address, and counts without any
        // wait.
        if (rc == 0) {
            ::close(fd);
            targets[i].answered = true;
            ++answered;
        } else if (errno == EINPROGRESS) {
            fds.push_back(pollfd{fd, POLLOUT, 0});
            owner.push_back(i);
        } else {
            ::close(fd);
        }
    }
    while (!fds.empty() && Clock::now() < deadline) wait(deadline);
    // Connections still in flight at the deadline are closed and stay unanswered.
    for (const auto& p : fds) ::close(p.fd);
    return answered;
}

}  // namespace TarnLib301
