// Connecting a TCP socket to a server through a chain of SOCKS proxies
// (SOCKS 4, SOCKS 5 without authentication or with user name and password).
// Used by the reference-by-port client; CORBA traffic does not go through it.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include <tarnlib/socksregistry.h>
#include <tarnlib/sstring.h>
#include <tarnlib/zosocket.h>

namespace Roradirezozor301::detail {

/// Connects `s` to the first proxy and has each proxy connect to the next
/// one, the last to `host`:`port`, all within `timeout`. Returns a GetIOR
/// status: 0 when the tunnel stands, 3 when a name could not be resolved
/// (locally, or by a SOCKS 5 proxy asked for a name), 6 on a time-out, 7 when
/// the connection was refused (by the first proxy, or reported so by a proxy
/// about the next hop), 2 for anything else (a proxy that refuses the client
/// or speaks the protocol wrongly). Passwords are never traced.
int SocksConnect(TarnLib301::SOCKET s, const std::vector<TarnLib301::SocksServer>& proxies,
                 const TarnLib301::SAnsiString& host, std::uint16_t port, std::chrono::milliseconds timeout);

/// The GetIOR status of a failed connect (the socket error number).
int ConnectErrorToStatus(int socketError) noexcept;

}  // namespace Roradirezozor301::detail
