// IServerSession: who a server is when it calls another server on its own
// behalf, not for a logged-on user: the user URI and logon token it gives
// the service manager, so that all such calls of a process share one
// session per management server. SessionManager hands one out.
#pragma once

#include <tarnlib/refcount.h>
#include <tarnlib/sstring.h>

namespace Roradirezozor301 {

class IServerSession : public TarnLib301::CRefCount {
public:
    /// The server-to-server discovery locator.
    static constexpr const char16_t* ServerURI = u"vesk:iiop://;S2SDSCVRY=true";

    IServerSession() = default;
    ~IServerSession() override = default;

    /// Always ServerURI.
    virtual TarnLib301::SWCharString getUserURI() const { return ServerURI; }
    /// Always empty.
    virtual TarnLib301::SWCharString getLogonToken() const { return {}; }
};

class SessionManager {
public:
    /// A new server session each call; null when it cannot be allocated.
    static TarnLib301::CSmartRefCountPtr<IServerSession> getServerSession();
};

}  // namespace Roradirezozor301
