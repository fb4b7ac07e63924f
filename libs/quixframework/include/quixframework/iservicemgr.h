// IServiceMgr: the one entry through which a client obtains remote services.
// Given a server description (ServerSpec) it finds the server through the management
// server, binds the service through the server's factory, and keeps it per
// user session (a managed service) or hands out a plain reference. A process
// has one, made by ServiceMgrFactory (<quixframework/servicemgrfactory.h>).
#pragma once

#include <chrono>

#include <quixidl/quixa.hh>
#include <quixorb/corba.h>
#include <tarnlib/refcount.h>
#include <tarnlib/sstring.h>

#include "quixframework/idirectory.h"
#include "quixframework/imanagedservice.h"
#include "quixframework/iserverhandler.h"
#include "quixframework/iservicerouter.h"
#include "quixframework/routingevent.h"
#include "quixframework/serverspec.h"

namespace Roradirezozor301 {

/// The longest any remote call of the manager's own may take.
inline constexpr std::chrono::milliseconds ManagerCallLimit{30000};

class IServiceMgr : public IServiceRouter {
public:
    ~IServiceMgr() override = default;

    /// The factory of the server `spec` resolves to (getVESKFactoryIOR),
    /// narrowed to the platform's server-factory interface: a new
    /// reference, nil when the reference is not a factory. Throws
    /// QUIXFrameworkException when no server is found.
    virtual CORBA::Object_ptr getFactory(const CSmartRefCountPtr<ServerSpec>& spec, const SWCharString& uri) = 0;
    /// The factory reference text ("IOR:...") of a server that serves
    /// `spec`, chosen among the usable ones (round robin). Throws
    /// QUIXFrameworkException: ServerNotFound (61303), ClusterNotFound
    /// (61306), AllServersDown "All CMS are down" (61307), NoServerMatchesCriteria
    /// (61307).
    virtual SWCharString getVESKFactoryIOR(const CSmartRefCountPtr<ServerSpec>& spec, const SWCharString& uri) = 0;
    /// The administration service of the server `spec` resolves to: among
    /// the services its factory lists, the first by name (letter case
    /// aside) whose name ends in ".aps", obtained with the factory's
    /// newService (the session text is `uri` for a management server, empty
    /// for other servers, as for getUnmanagedService) and narrowed to
    /// QUIX::QUIXa::QUIXAdministrator: a new reference. Nil, after the
    /// assertion that says why, when the server lists no such service
    /// ("Server should have at least one admin service"; also a factory
    /// that does not list its services), its factory hands out nil ("admin
    /// service object is null") or an object that is no administrator
    /// ("failed to narrow admin object"). The server is found, and a
    /// server whose factory cannot be reached passed over, as by
    /// getUnmanagedService; its failures are thrown the same way.
    virtual QUIX::QUIXa::QUIXAdministrator_ptr getAdminService(const CSmartRefCountPtr<ServerSpec>& spec,
                                                               const SWCharString& uri) = 0;
    /// The managed service `svc` (id IManagedService::NO_ID, LB_ID or the
    /// caller's) for the session of (spec's management server, `uri`),
    /// created on first request; its stub is made by a helper of
    /// `helperFactory`. Throws QUIXFrameworkException.
    virtual CSmartRefCountPtr<IManagedService> getService(const SWCharString& id, const SWCharString& svc,
                                                          const CSmartRefCountPtr<ServerSpec>& spec,
                                                          const SWCharString& uri, const SWCharString& token,
                                                          IManagedService::IHelperFactory& helperFactory) = 0;
    /// Takes the service out of its session (the caller's references stay
    /// usable until released).
    virtual void removeService(const SWCharString& id, const SWCharString& svc,
                               const CSmartRefCountPtr<ServerSpec>& spec, const SWCharString& uri) = 0;
    /// Ends the session of (spec's management server, `uri`): its services
    /// raise "Session has expired" from then on.
    virtual void expireSession(const SWCharString& uri, const CSmartRefCountPtr<ServerSpec>& spec) = 0;
    /// Forgets the cached entries of the servers `spec` describes: none is
    /// offered until a refresh fetches it anew (a server found dead stays
    /// out until a probe finds it answering).
    virtual void clearServer(const CSmartRefCountPtr<ServerSpec>& spec) = 0;
    /// The directory the management servers' handler bootstraps through.
    virtual void setBootstrapDirectory(const CSmartRefCountPtr<IDirectory>& directory) = 0;
    /// The directory servers are looked up in.
    virtual void setDirectory(const CSmartRefCountPtr<IDirectory>& directory) = 0;
    /// Files `handler` for servers of `kind` (letter case ignored),
    /// replacing an earlier one.
    virtual void registerHandler(const SWCharString& kind, const CSmartRefCountPtr<IServerHandler>& handler) = 0;
    /// A new reference to the manager's ORB.
    virtual CORBA::ORB_ptr getORB() = 0;
    /// The call time-out (0: none), set from "ConnectionTimeout" when the
    /// manager is made. The manager's own remote calls (a server's factory,
    /// the management server's directory, existence probes) always have a
    /// limit: this time-out, but never more than ManagerCallLimit (30 s),
    /// also when it is 0. One refresh of a cache (the directory's answer
    /// and the probes together) ends within that limit too; existence
    /// probes within 5 s at most.
    virtual void setCallTimeout(std::chrono::milliseconds timeout) = 0;
    virtual std::chrono::milliseconds getCallTimeout() const = 0;
    /// How often a server found dead is probed in the background (10 s
    /// unless set; each time within 80-120 % of it, to spread the probes):
    /// it is offered again as soon as its object answers.
    virtual void setProbeInterval(std::chrono::milliseconds interval) = 0;
    virtual std::chrono::milliseconds getProbeInterval() const = 0;

    /// Where the manager reports its routing decisions (servers chosen,
    /// invalidated, restored, services re-bound or killed, sessions
    /// expired): install a callback on it to observe them.
    virtual CSmartRefCountPtr<RoutingEventSink> getEventSink() = 0;
};

}  // namespace Roradirezozor301
