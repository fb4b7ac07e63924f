// How a management-server directory obtains the information store of a
// management server (CMS): one small interface, IInfoStoreProvider, with a
// process-wide default. The default until a host installs another (the
// service manager installs itself) is SocketInfoStoreProvider, which asks
// the CMS's port listener for its factory (RawSocketDirectory) and the
// factory for its "InfoStore" service.
#pragma once

#include <chrono>

#include <quixorb/corba.h>
#include <tarnlib/refcount.h>
#include <tarnlib/sstring.h>

#include "quixframework/directorycalltimeout.h"
#include "quixframework/serverspec.h"

namespace Roradirezozor301 {

/// The time limit of each remote call a directory or provider makes.
inline constexpr std::chrono::milliseconds DirectoryCallTimeout{30000};

class IInfoStoreProvider : public TarnLib301::CRefCount {
public:
    ~IInfoStoreProvider() override = default;
    /// The information store of the management server `cms` describes (its
    /// name and cms the CMS text, kind "aps", the cluster), obtained for the
    /// user `uri`: a new reference, or nil when the server hands out none.
    /// Throws QUIXFrameworkException for what went wrong on the way.
    virtual CORBA::Object_ptr getInfoStore(const CSmartRefCountPtr<ServerSpec>& cms, const SWCharString& uri) = 0;
    /// A call on `store` (given by getInfoStore for `cms` and `uri`) failed
    /// with the system exception `e`: a provider that keeps stores forgets
    /// it, and may take the management server for gone when `e` says so.
    /// Nothing by default.
    virtual void storeFailed(const CSmartRefCountPtr<ServerSpec>& /*cms*/, const SWCharString& /*uri*/,
                             CORBA::Object_ptr /*store*/, const CORBA::SystemException& /*e*/) {}
};

/// Reaches the CMS through its port listener: RawSocketDirectory gives the
/// factory's reference, and the factory's newService("InfoStore", uri) the
/// store. Uses the process's ORB (created when missing). The exchange with
/// the port listener and each remote call end within the call time-out.
/// Failures, each with the CMS text as the parameter and, as its cause, what
/// went wrong in one line: those of RawSocketDirectory (ServerNotFound
/// "Failed to get IOR", InvalidPortNumber), also for a listener whose answer
/// is not an object reference; a CORBA system exception as ServerFailure
/// (61301, the exception's reason as details, its type and minor code as
/// cause); the factory's refusal as GeneralFailure (61304).
class SocketInfoStoreProvider : public IInfoStoreProvider {
public:
    explicit SocketInfoStoreProvider(std::chrono::milliseconds callTimeout = DirectoryCallTimeout) {
        setCallTimeout(callTimeout);
    }
    CORBA::Object_ptr getInfoStore(const CSmartRefCountPtr<ServerSpec>& cms, const SWCharString& uri) override;

    /// The limit of the port-listener exchange and of each remote call
    /// (default DirectoryCallTimeout; 0 or less restores it).
    void setCallTimeout(std::chrono::milliseconds timeout) noexcept { m_callTimeout.set(timeout); }
    std::chrono::milliseconds getCallTimeout() const noexcept { return m_callTimeout.get(); }

private:
    DirectoryCallLimit m_callTimeout{DirectoryCallTimeout};
};

/// The provider of directories not given one of their own.
CSmartRefCountPtr<IInfoStoreProvider> GetDefaultInfoStoreProvider();
/// Replaces the default provider; null restores a SocketInfoStoreProvider.
void SetDefaultInfoStoreProvider(const CSmartRefCountPtr<IInfoStoreProvider>& provider);

}  // namespace Roradirezozor301
