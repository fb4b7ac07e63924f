/*
 * Finds the calling client's address and port from the current request's peer text. It also
 * decides whether a requested server name matches any member of a group, either by the member's
 * name or by the host in its object reference.
 */
#include <quixlibhelper/getclient.h>
#include <quixlibhelper/parseior.h>

#include <tarnlib/diag.h>
#include <tarnlib/strconv.h>
#include <tarnlib/zosocket.h>

#include <quixorb/requestpeer.h>

#include <string>

#undef QUIX_MODULE
#define QUIX_MODULE "getclient"

namespace Roradirezozor301 {

using namespace TarnLib301;

namespace {

constexpr int kDefaultPort = 6400;

/// Address and port of "giop:tcp:A.B.C.D:PORT" or "giop:ssl:A.B.C.D:PORT".
bool ParsePeer(const std::string& peer, std::uint32_t& address, std::uint16_t& port) {
    std::string_view rest(peer);
    if (rest.substr(0, 9) != "giop:tcp:" && rest.substr(0, 9) != "giop:ssl:") return false;
    rest.remove_prefix(9);
    const auto colon = rest.rfind(':');
    if (colon == std::string_view::npos) return false;
    std::uint16_t p = 0;
    if (!StringConvToInteger(rest.substr(colon + 1), p)) return false;
    std::uint32_t a = 0;
    if (!CZOSocket::addressFromString(SAnsiString(rest.substr(0, colon)), a)) return false;
    address = a;
    port = p;
    return true;
}

}  // namespace

bool GetClientIP(CORBA_ORB*, std::uint32_t& address, std::uint16_t& port) {
    if (ParsePeer(QuixORB::CurrentRequestPeer(), address, port)) return true;
    QUIX_ASSERT_FAIL("unsupported oci transport type");
    return false;
}

bool VerifyAPSConnection(const SWCharStringCI& requested, const SWCharStringCI& connected,
                         const ZOMap<SWCharStringCI, SAnsiString>& members) {
    // A name starting with '@' is only compared with the connected name, and no member is
    // consulted.
    if (!requested.empty() && requested[0] == u'@') return requested == connected;
    SWCharString requestedHost;
    int requestedPort = -1;
    CZOSocket::splitNamePort(requested, requestedHost, requestedPort);
    for (const auto& [name, reference] : members) {
        bool undecided = false;
        if (CZOSocket::matchhosts(requested, name, kDefaultPort, undecided)) return true;
        // When the name comparison cannot decide, the member's reference is read and its host is
        // compared with the requested host part, with 6400 as the default port.
        if (!undecided || reference.empty()) continue;
        SAnsiString host;
        int port = 0;
        try {
            ParseIOR(reference.c_str(), host, port);
        } catch (const CORBA::SystemException&) {
            continue;  // a reference that cannot be read decides nothing
        }
        bool partial = false;
        if (!host.empty() && CZOSocket::matchhosts(requestedHost, host.toWide(), kDefaultPort, partial)) return true;
    }
    return false;
}

}  // namespace Roradirezozor301
