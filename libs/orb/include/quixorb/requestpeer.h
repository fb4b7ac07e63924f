// Which client a servant is serving: a server-side interceptor records the
// peer address of each request's connection for the thread that handles
// it. ProcessORB::Init installs it when it creates the ORB.
#pragma once

#include <string>

namespace QuixORB {

/// The peer address of the request the calling thread is handling, as the
/// ORB writes it ("giop:tcp:127.0.0.1:40112", "giop:ssl:[::1]:40112",
/// "giop:unix:..."); empty outside a request.
std::string CurrentRequestPeer();

/// Registers the interceptor with the ORB just created (again after a new
/// ORB; never twice).
void InstallRequestPeerCapture();

}  // namespace QuixORB
