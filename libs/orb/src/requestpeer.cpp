/*
 * Tracks the peer of the request each server thread is handling: on receipt the peer address is
 * stored in a thread-local string, and both a reply and an exception clear it. CurrentRequestPeer
 * returns a copy of that string.
 */
#include "quixorb/requestpeer.h"

#include <omniORB4/CORBA.h>
#include <omniORB4/omniInterceptors.h>

namespace QuixORB {

namespace {

thread_local std::string t_peer;

CORBA::Boolean OnRequest(omni::omniInterceptors::serverReceiveRequest_T::info_T& info) {
    const char* peer = info.peeraddress();
    // A null address is stored as empty text.
    t_peer = peer ? peer : "";
    return true;
}

CORBA::Boolean OnReply(omni::omniInterceptors::serverSendReply_T::info_T&) {
    t_peer.clear();
    return true;
}

CORBA::Boolean OnException(omni::omniInterceptors::serverSendException_T::info_T&) {
    t_peer.clear();
    return true;
}

}  // namespace

std::string CurrentRequestPeer() { return t_peer; }

void InstallRequestPeerCapture() {
    omni::omniInterceptors* interceptors = omniORB::getInterceptors();
    // Removing first keeps each hook registered once when this runs again for a new ORB.
    interceptors->serverReceiveRequest.remove(OnRequest);
    interceptors->serverSendReply.remove(OnReply);
    interceptors->serverSendException.remove(OnException);
    interceptors->serverReceiveRequest.add(OnRequest);
    interceptors->serverSendReply.add(OnReply);
    interceptors->serverSendException.add(OnException);
}

}  // namespace QuixORB
