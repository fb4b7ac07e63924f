// IServiceRouter: the service manager as the session table, the managed
// services and the stub helpers see it. These are the operations they call
// to route a request: whether a server is usable, which server serves a
// spec, that a server was found dead, the periodic cache work, and a plain
// service object from a server's factory. The service manager implements
// it; a process publishes its manager with SetProcessServiceRouter so that
// stub helpers (AbstractStubHelper) reach it.
#pragma once

#include <cstdint>

#include <quixorb/corba.h>
#include <tarnlib/refcount.h>
#include <tarnlib/sstring.h>

#include "quixframework/serverspec.h"

namespace Roradirezozor301 {

class IServiceRouter : public TarnLib301::CRefCount {
public:
    ~IServiceRouter() override = default;

    /// True when the handler of the spec's kind offers the spec's server
    /// now: a cached entry that is alive, enabled, fresh and not found dead.
    virtual bool isServerValid(const CSmartRefCountPtr<ServerSpec>& spec) = 0;
    /// Completes `spec`: its management server (CMS) and cluster, and the
    /// name of a server chosen among those that may serve it (refreshing
    /// the caches when needed); writes them into `spec`. `uri` is the
    /// caller's user URI. Throws QUIXFrameworkException (AllServersDown,
    /// ClusterNotFound, ...) when no server can be found.
    virtual void resolveServer(const CSmartRefCountPtr<ServerSpec>& spec, const SWCharString& uri) = 0;
    /// Chooses a server for a new session or for a service whose server was
    /// lost, and returns its name; `spec` is not changed. Throws
    /// QUIXFrameworkException when no server can serve the spec.
    virtual SWCharString chooseServer(const CSmartRefCountPtr<ServerSpec>& spec, const SWCharString& uri) = 0;
    /// Marks every cached entry of the spec's server dead: it is offered
    /// again once its object answers a probe.
    virtual void invalidateServer(const CSmartRefCountPtr<ServerSpec>& spec) = 0;
    /// A call through `reference` (a stringified reference of the spec's
    /// server) failed so that the server looks gone: marks it dead like
    /// invalidateServer, unless the reference belongs to an earlier
    /// instance of the server (another process at another address) that
    /// the cache no longer holds; false then (nothing was marked). By
    /// default: invalidateServer, and true.
    virtual bool invalidateServerAt(const CSmartRefCountPtr<ServerSpec>& spec, const SWCharString& /*reference*/) {
        invalidateServer(spec);
        return true;
    }
    /// Whether the spec's server is marked dead (false by default).
    virtual bool isServerDead(const CSmartRefCountPtr<ServerSpec>& /*spec*/) { return false; }
    /// Counts the servers marked dead so far (0 by default: a router that
    /// does not count). A holder of a bound service that sees the count
    /// change asks isServerDead before its next call.
    virtual std::uint64_t invalidations() const { return 0; }
    /// The periodic work (ageing the handlers' caches). The session table
    /// calls it at most once a minute.
    virtual void pulse() = 0;
    /// A new reference to the service `svc` of the server `spec` resolves
    /// to, obtained for the session `uri` (logon `token`) from the server's
    /// factory; nil when the server does not offer it. Throws
    /// QUIXFrameworkException when no server can be found, and the ORB's
    /// system exceptions of the factory call.
    virtual CORBA::Object_ptr getUnmanagedService(const SWCharString& svc, const CSmartRefCountPtr<ServerSpec>& spec,
                                                  const SWCharString& uri, const SWCharString& token) = 0;
};

/// The manager the process published (null before, or after it was
/// withdrawn). Thread-safe.
CSmartRefCountPtr<IServiceRouter> GetProcessServiceRouter();
/// Publishes `mgr` as the process's manager (null withdraws it).
void SetProcessServiceRouter(const CSmartRefCountPtr<IServiceRouter>& mgr);

}  // namespace Roradirezozor301
