// What a server knows about its connections: GetClientIP tells a servant,
// while it handles a request, the address and port of the calling client;
// VerifyAPSConnection decides whether the management server a client asked
// for (host and port, or cluster name) is the one it is connected to.
#pragma once

#include <cstdint>

#include <tarnlib/containers.h>
#include <tarnlib/sstring.h>

#include <quixorb/corba.h>

namespace Roradirezozor301 {

/// The caller's IPv4 address (most significant byte = first octet) and port
/// for the request the calling thread handles, over plain IIOP or SSL.
/// False, with the assertion "unsupported oci transport type", outside a
/// request or for another transport (IPv6, local sockets).
bool GetClientIP(CORBA_ORB* orb, std::uint32_t& address, std::uint16_t& port);

/// True when `requested` names the server the client is connected to: a
/// cluster name ("@...") must equal `connected` (letter case aside); a
/// host[:port] must match the name of one of `members` (CZOSocket::matchhosts,
/// port 6400 by default), or, where the names alone cannot decide, the host
/// of that member's stringified reference (the map's value).
bool VerifyAPSConnection(const TarnLib301::SWCharStringCI& requested, const TarnLib301::SWCharStringCI& connected,
                         const TarnLib301::ZOMap<TarnLib301::SWCharStringCI, TarnLib301::SAnsiString>& members);

}  // namespace Roradirezozor301
