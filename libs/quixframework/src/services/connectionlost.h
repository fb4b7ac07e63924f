// Which failures of a remote call mean that the server itself is gone.
#pragma once

#include <quixorb/corba.h>

namespace Roradirezozor301 {

/// The connection to the server was refused or broke: the server is down
/// (not merely one of its objects).
inline bool ConnectionLost(const CORBA::SystemException& e) {
    return dynamic_cast<const CORBA::TRANSIENT*>(&e) || dynamic_cast<const CORBA::COMM_FAILURE*>(&e);
}

/// A server's factory call failed so that the server is taken as gone: its
/// connection was lost, its factory object is no more (a restarted server
/// has a new one), or it did not answer in time.
inline bool FactoryUnreachable(const CORBA::SystemException& e) {
    return ConnectionLost(e) || dynamic_cast<const CORBA::OBJECT_NOT_EXIST*>(&e) ||
           dynamic_cast<const CORBA::TIMEOUT*>(&e);
}

}  // namespace Roradirezozor301
