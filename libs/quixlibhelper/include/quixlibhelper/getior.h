// Reference by port: GetIOR asks a server's port listener (VESKPortListener)
// for the stringified object reference of the server's factory and for the
// server's name, over one short TCP exchange, directly or through SOCKS 4/5
// proxies named in the host text.
//
// The exchange: the client sends the kind of server it wants (the bytes of
// the text, no terminator); the server answers with the reference length
// (4 bytes, big-endian), the reference text, the name length and the name,
// or closes without a word when its kind differs (letter case aside).
//
// Every call ends within its deadline (GetIORCallTimeout unless GetIOREx is
// given another), whatever the server does: a server that trickles its
// answer a byte at a time cannot hold the caller longer.
#pragma once

#include <chrono>
#include <cstdint>

namespace Roradirezozor301 {

/// Results of GetIOR.
enum GetIORStatus : int {
    GETIOR_OK = 0,               ///< reference (and name, if asked for) delivered
    GETIOR_BUFFER_TOO_SMALL = 1, ///< a buffer was too small; its length argument holds the size needed
    GETIOR_FAILED = 2,           ///< any other failure; GetIOREx tells which (GetIORFailure)
    GETIOR_HOST_NOT_FOUND = 3,   ///< the host name could not be resolved
    GETIOR_TIMED_OUT = 6,        ///< the connection attempt timed out
    GETIOR_REFUSED = 7,          ///< the connection was refused
};

/// Defaults for null or zero arguments of GetIOR.
inline constexpr const char* GetIORDefaultHost = "127.0.0.1";
inline constexpr std::uint16_t GetIORDefaultPort = 13000;
inline constexpr const char* GetIORDefaultKind = "APSClassFactory";

/// Time allowed to connect to the server (directly) or to connect and
/// negotiate through the SOCKS proxies.
inline constexpr std::chrono::milliseconds GetIORConnectTimeout{5000};
/// Longest silence of the server while GetIOR awaits the answer.
inline constexpr std::chrono::milliseconds GetIORReplyTimeout{10000};
/// Longest time one call takes, from connecting to the end of the answer.
inline constexpr std::chrono::milliseconds GetIORCallTimeout{15000};

/// What went wrong when a call returns GETIOR_FAILED (GetIOREx).
enum class GetIORFailure : int {
    None = 0,           ///< the status is not GETIOR_FAILED
    BadArguments,       ///< a null reference buffer or length, a name buffer without length, an empty kind
    SocketError,        ///< the socket layer or socket failed, or sending or receiving failed
    ProxyFailed,        ///< a malformed SOCKS address, or a proxy refused or garbled the tunnel
    TimedOut,           ///< the answer was not whole by the deadline (or the server fell silent)
    WrongKind,          ///< the server closed without a word: it serves another kind
    BadAnswer,          ///< the answer was cut short or announced a length beyond its bound
    EmptyReference,     ///< the server answered with an empty reference
};

/// A short English text for a GetIOR status ("connection refused", ...).
const char* GetIORStatusText(int status) noexcept;
/// A short English text for a failure ("no complete answer in time", ...).
const char* GetIORFailureText(GetIORFailure failure) noexcept;

/// GetIOR (below) with the call's deadline of the caller's choosing (at
/// least 1 millisecond), telling in `failure` (when not null) what went
/// wrong when it returns GETIOR_FAILED (GetIORFailure::None for every other
/// status). The connection attempt stays within GetIORConnectTimeout (or the
/// deadline when it is shorter); the answer may take the rest of the
/// deadline, silences included (GetIOR's own limit of GetIORReplyTimeout
/// per silence does not apply: a caller who allows 30 seconds gets them), so
/// GetIORFailure::TimedOut always means the deadline ran out.
int GetIOREx(const char* host, unsigned short port, const char* kind, char* reference, std::uint32_t* referenceLength,
             char* name, std::uint32_t* nameLength, std::chrono::milliseconds deadline, GetIORFailure* failure);

extern "C" {

/// Connects to `host` and `port`, asks for the factory of `kind` and copies
/// the answer into the caller's buffers.
///
/// `host` is a host name or numeric IPv4 address, or a SOCKS address
/// "socks://PROXIES/HOST" (see <tarnlib/sockshelpers.h>): the connection to
/// HOST is then negotiated through the proxies in order (each one asked to
/// connect to the next, the last to HOST), SOCKS 5 with or without user
/// name and password, or SOCKS 4. A null host means "127.0.0.1", port 0
/// means 13000, a null kind "APSClassFactory". The kind is sent as it stands.
///
/// On entry *referenceLength (and *nameLength) hold the buffer sizes. On
/// success each receives the number of bytes written, terminating zero
/// included. When a text does not fit with its terminator, nothing of it is
/// kept, the status is GETIOR_BUFFER_TOO_SMALL and the length argument
/// receives the size needed (terminator included); the other text is still
/// delivered when it fits. `name` and `nameLength` may both be null (the
/// name is then read and dropped). A null `reference` or `referenceLength`
/// gives GETIOR_FAILED, as does an answer with an empty reference. On any
/// other failure the length arguments are left alone and the buffers hold an
/// empty text. The whole call ends within GetIORCallTimeout.
///
/// Every length the server announces is bounded (by the larger of 1 MiB and
/// the caller's buffer): a larger one fails with GETIOR_FAILED before any
/// byte of it is read. Exported under the plain name "GetIOR".
int GetIOR(const char* host, unsigned short port, const char* kind, char* reference,
           std::uint32_t* referenceLength, char* name, std::uint32_t* nameLength);

}  // extern "C"

}  // namespace Roradirezozor301
