// ServiceMgr: the process's service manager (made by ServiceMgrFactory). It
// owns the ORB settings of service calls, the session table and the server
// controller, finds the server of a spec through the management server,
// binds services through the server's factory, and reports its routing
// decisions on its event sink. See docs/service-manager.md.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <map>
#include <unordered_map>
#include <set>

#include <quixidl/flat.h>
#include <tarnlib/containers.h>
#include <tarnlib/paramlineargs.h>
#include <tarnlib/registry.h>

#include "quixframework/iservicemgr.h"
#include "quixframework/managedsessions.h"
#include "quixframework/mrwlock.h"
#include "quixframework/servercontroller.h"

namespace Roradirezozor301 {

class ServiceMgr : public IServiceMgr {
public:
    /// Registry values the ORB set-up reads besides the bootstrap's.
    static constexpr const char16_t* ThreadPoolSizeValue = u"ThreadPoolSize";

    ServiceMgr();
    ServiceMgr(const ServiceMgr&) = delete;
    ServiceMgr& operator=(const ServiceMgr&) = delete;

    /// The ORB set-up of a new manager (see docs/service-manager.md): the
    /// settings from `registry` and `args`, then the ORB. When the process's
    /// ORB exists already the manager uses it as it is. False (traced) when
    /// the ORB could not be brought up.
    bool initORB(const TarnLib301::CParamLineArgs& args, const TarnLib301::Registry& registry);

    // ---- IServiceRouter ------------------------------------------------------------
    bool isServerValid(const CSmartRefCountPtr<ServerSpec>& spec) override;
    bool isServerDead(const CSmartRefCountPtr<ServerSpec>& spec) override;
    std::uint64_t invalidations() const override;
    void resolveServer(const CSmartRefCountPtr<ServerSpec>& spec, const SWCharString& uri) override;
    SWCharString chooseServer(const CSmartRefCountPtr<ServerSpec>& spec, const SWCharString& uri) override;
    /// Marks the spec's server dead (the session table, which calls it,
    /// reports the ServerInvalidated event).
    void invalidateServer(const CSmartRefCountPtr<ServerSpec>& spec) override;
    bool invalidateServerAt(const CSmartRefCountPtr<ServerSpec>& spec, const SWCharString& reference) override;
    /// A call on an object that `spec`'s server gave (its factory, or an
    /// information store of a management server) failed with `e`. When `e`
    /// says the server cannot be reached (no connection, a time-out, the
    /// object gone), its entries are invalidated until it answers again and
    /// true is returned; other failures change nothing.
    bool serverUnreachable(const CSmartRefCountPtr<ServerSpec>& spec, const CORBA::SystemException& e);
    void pulse() override;
    /// The factory's newService(svc, session) of a server `spec` resolves
    /// to; the session text is `uri` for a management server and empty for
    /// the others. Nil when the server does not list the service. A server
    /// whose factory cannot be reached is marked dead at once; when the
    /// spec names no server the next usable one is tried. Throws
    /// QUIXFrameworkException when no server is found, and the ORB's
    /// system exceptions of the factory call.
    CORBA::Object_ptr getUnmanagedService(const SWCharString& svc, const CSmartRefCountPtr<ServerSpec>& spec,
                                          const SWCharString& uri, const SWCharString& token) override;

    // ---- IServiceMgr ---------------------------------------------------------------
    CORBA::Object_ptr getFactory(const CSmartRefCountPtr<ServerSpec>& spec, const SWCharString& uri) override;
    SWCharString getVESKFactoryIOR(const CSmartRefCountPtr<ServerSpec>& spec, const SWCharString& uri) override;
    QUIX::QUIXa::QUIXAdministrator_ptr getAdminService(const CSmartRefCountPtr<ServerSpec>& spec,
                                                       const SWCharString& uri) override;
    CSmartRefCountPtr<IManagedService> getService(const SWCharString& id, const SWCharString& svc,
                                                  const CSmartRefCountPtr<ServerSpec>& spec, const SWCharString& uri,
                                                  const SWCharString& token,
                                                  IManagedService::IHelperFactory& helperFactory) override;
    void removeService(const SWCharString& id, const SWCharString& svc, const CSmartRefCountPtr<ServerSpec>& spec,
                       const SWCharString& uri) override;
    void expireSession(const SWCharString& uri, const CSmartRefCountPtr<ServerSpec>& spec) override;
    void clearServer(const CSmartRefCountPtr<ServerSpec>& spec) override;
    void setBootstrapDirectory(const CSmartRefCountPtr<IDirectory>& directory) override;
    void setDirectory(const CSmartRefCountPtr<IDirectory>& directory) override;
    void registerHandler(const SWCharString& kind, const CSmartRefCountPtr<IServerHandler>& handler) override;
    CORBA::ORB_ptr getORB() override;
    CSmartRefCountPtr<RoutingEventSink> getEventSink() override { return m_sink; }
    void setCallTimeout(std::chrono::milliseconds timeout) override;
    std::chrono::milliseconds getCallTimeout() const override { return m_callTimeout; }
    void setProbeInterval(std::chrono::milliseconds interval) override;
    std::chrono::milliseconds getProbeInterval() const override;
    /// The limit of the manager's own remote calls now.
    std::chrono::milliseconds ownCallLimit() const;

protected:
    /// Closes the session table first (re-validations in flight finish),
    /// then stops the background prober, then the rest goes.
    ~ServiceMgr() override;

private:
    friend struct ServiceMgrInternals;  // the service layer's tests (not installed)

    using Names = std::set<TarnLib301::SWCharStringCI>;
    /// What a factory is asked for once its server is chosen: the object to
    /// hand out (nil for none).
    using FactoryUse = std::function<CORBA::Object_ptr(ImplServ_VESKFactory_ptr factory, const SWCharString& server,
                                                        const SWCharString& session)>;
    /// Finds the server of `spec` and runs `use` on its factory; a server
    /// whose factory cannot be reached is marked dead and, when the spec
    /// names no server, the next one is tried. `what` and `svc` name the
    /// request and the service in traces.
    CORBA::Object_ptr throughFactory(const SWCharString& what, const SWCharString& svc,
                                     const CSmartRefCountPtr<ServerSpec>& spec, const SWCharString& uri,
                                     const FactoryUse& use);
    /// The services the server's factory lists (asked once per server and
    /// kept, and asked again when the kept list does not satisfy
    /// `enough`); nothing when the factory does not list its services.
    std::optional<Names> listedServices(const SWCharString& server, CORBA::Object_ptr factory,
                                        const std::function<bool(const Names&)>& enough);
    void forgetServices(const SWCharString& server);
    CORBA::Object_ptr narrowFactory(const SWCharString& ior);

    CORBA::ORB_var m_orb;
    /// Per server name: the services its factory lists, and the servers
    /// whose factory does not list them.
    TarnLib301::ZOMap<TarnLib301::SWCharStringCI, Names> m_services;
    Names m_unlisted;
    CSmartRefCountPtr<RoutingEventSink> m_sink;
    CSmartRefCountPtr<ManagedSessions> m_sessions;
    MRWLock m_lock;  // guards the two service maps
    /// Factory references by their text (narrowFactory), at most
    /// kMaxKeptFactories of them.
    static constexpr std::size_t kMaxKeptFactories = 1024;
    std::mutex m_factoriesLock;
    std::unordered_map<std::u16string, CORBA::Object_var, TarnLib301::ExactTextHash, TarnLib301::ExactTextEqual>
        m_factories;
    /// The directories given to the controller: their waits follow the
    /// call time-out (never beyond their own defaults).
    CSmartRefCountPtr<IDirectory> m_bootstrapDirectory, m_directory;
    std::mutex m_directoriesLock;
    std::unique_ptr<ServerController> m_controller;
    std::atomic<std::chrono::milliseconds> m_callTimeout{std::chrono::milliseconds(0)};
};

}  // namespace Roradirezozor301
