// Reference by port: GetIOR asks a server's port listener (VESKPortListener)
// for the stringified object reference of the server's factory and for the
// server's name, over one short TCP exchange, directly or through SOCKS 4/5
// proxies named in the host text.
//
// The exchange: the client sends the kind of server it wants (the bytes of
// the text, no terminator); the server answers with the reference length
// (4 bytes, big-endian), the reference text, the name length and the name,
// or closes without a word when its kind differs (letter case aside).
#pragma once

#include <chrono>
#include <cstdint>

namespace Roradirezozor301 {

/// Results of GetIOR.
enum GetIORStatus : int {
    GETIOR_OK = 0,               ///< reference (and name, if asked for) delivered
    GETIOR_BUFFER_TOO_SMALL = 1, ///< a buffer was too small; its length argument holds the size needed
    GETIOR_FAILED = 2,           ///< any other failure (socket, send, receive, time-out, bad answer)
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
/// Longest silence of the server while the answer is awaited.
inline constexpr std::chrono::milliseconds GetIORReplyTimeout{10000};

/// A short English text for a GetIOR status ("connection refused", ...).
const char* GetIORStatusText(int status) noexcept;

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
/// gives GETIOR_FAILED. On any other failure the length arguments are left
/// alone and the buffers hold an empty text.
///
/// Every length the server announces is bounded (by the larger of 1 MiB and
/// the caller's buffer): a larger one fails with GETIOR_FAILED before any
/// byte of it is read. Exported under the plain name "GetIOR".
int GetIOR(const char* host, unsigned short port, const char* kind, char* reference,
           std::uint32_t* referenceLength, char* name, std::uint32_t* nameLength);

}  // extern "C"

}  // namespace Roradirezozor301
