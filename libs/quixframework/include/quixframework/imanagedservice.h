// IManagedService: a service of a platform server held for a user session,
// re-bound by the library when its server fails. Its stub (the remote
// object) is made by a per-interface stub helper (IStubHelper) that a
// caller's IHelperFactory provides, so the service layer needs no remote
// interface of its own. ManagedService implements it.
#pragma once

#include <quixorb/corba.h>
#include <tarnlib/refcount.h>
#include <tarnlib/sstring.h>

#include "quixframework/serverspec.h"

namespace Roradirezozor301 {

class IManagedService : public TarnLib301::CRefCount {
public:
    /// The service ids with a meaning of their own: a plain service
    /// instance, and one whose server is chosen again (load balancing) each
    /// time it is asked for. Any other id names a caller's own instance.
    static constexpr const char16_t* NO_ID = u"NO_ID";
    static constexpr const char16_t* LB_ID = u"LB_ID";

    /// Turns a service object into the typed stub of one remote interface,
    /// and tells how failures of that interface are handled.
    class IStubHelper : public TarnLib301::CRefCount {
    public:
        ~IStubHelper() override = default;
        /// The typed stub for `object` (a new reference), or nil when the
        /// object is not of the helper's interface.
        virtual CORBA::Object_ptr narrowService(CORBA::Object_ptr object) = 0;
        /// Lets go of what the helper holds for `stub` (the caller then
        /// releases the reference itself).
        virtual void disposeService(CORBA::Object_ptr& stub) = 0;
        /// A new reference to the service `svc` of the server `spec`
        /// resolves to, for the session `uri` (logon `token`); nil when
        /// the server does not offer it.
        virtual CORBA::Object_ptr getService(const SWCharString& svc, const CSmartRefCountPtr<ServerSpec>& spec,
                                             const SWCharString& uri, const SWCharString& token) = 0;
        /// True when a call that failed with `e` may be recovered by binding again.
        virtual bool isRecoverable(const CORBA::SystemException& e) = 0;
        /// True when the service keeps state on its server, so that it can
        /// never be moved to another server.
        virtual bool isStateful() = 0;
    };

    /// Makes the helper of a new managed service.
    class IHelperFactory {
    public:
        virtual ~IHelperFactory() = default;
        /// A new helper (null when none can be made).
        virtual CSmartRefCountPtr<IStubHelper> makeHelper() = 0;
    };

    ~IManagedService() override = default;

    /// The service name.
    virtual SWCharString getSvc() const = 0;
    /// The server the service is bound to.
    virtual CSmartRefCountPtr<ServerSpec> getSvr() const = 0;
    /// The management server (CMS) of its server.
    virtual SWCharString getCMS() const = 0;
    /// The session's user URI.
    virtual SWCharString getURI() const = 0;
    /// The service id (NO_ID, LB_ID or the caller's).
    virtual SWCharString getID() const = 0;
    virtual CSmartRefCountPtr<IStubHelper> getHelper() const = 0;
    /// The session's logon token.
    virtual SWCharString getToken() const = 0;
};

}  // namespace Roradirezozor301
