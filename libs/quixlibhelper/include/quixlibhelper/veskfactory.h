// VESKSimpleFactory: the base servant of a server process's factory
// (ImplServ::VESKFactory). It makes the server findable: it registers the
// factory in the naming service (context / name / kind) and runs a port
// listener that hands the factory's reference to clients that know the
// server's port. It answers the simple queries of the interface (start time,
// version, readiness) and stops its helper threads when the server is
// killed. A concrete server derives from it and implements the service
// operations (newService, newBrowser, getServices, ...), which the base
// refuses with connection_failure (errNum 1024, sev_error, reason = the
// operation's name, CWC_VESKSF_*).
//
// Life:
//   auto* f = new MyFactory(orb, name, kind, nsURI, context, "host:port", {}, {}, true);
//   PortableServer::Servant_var<MyFactory> hold(f);   // the creator's reference
//   f->startServer();          // activates, registers, starts the listener
//   f->disableServer(false);   // accepts work
//   ...
//   f->killServer(0);          // threads joined, entry removed, object deactivated
//
// Ownership: the servant is reference counted (omniORB's ServantBase). It is
// created with a count of 1, held by its creator (a Servant_var, or an
// explicit _remove_ref). activate() (also done by startServer) activates it
// on the process's root POA (QuixORB::ProcessORB::BOA()), which holds a
// reference of its own until the object is deactivated by killServer and
// the requests running in it have ended. The servant is deleted when the
// last reference goes; never delete it directly while it is active. The
// process's POA manager must be active (ProcessORB::BOA().activate()) for
// requests to reach the factory.
//
// Threads: the port listener and, when the naming service did not answer
// at start, the registration retry thread (every RetryInterval
// milliseconds). Both are joined by killServer and by the destructor. When
// the retry thread finds the name taken by a live server, or invalid, it
// ends its attempts and asks the process to shut down through
// TarnLib301::ZOServerController::shutdown(ShutdownCode)
// (<tarnlib/zoservercontroller.h>; SIGTERM unless the host installed its
// own handler).
//
// Events: SetEventCallback receives every registration decision (see
// VESKFactoryEvent), on the thread that decided, with no lock of the
// factory held. The callback must not call killServer or destroy the
// factory; a derived class whose callback uses its own members calls
// killServer before it goes.
//
// Traces go to the module "veskfactory". The naming-service address may
// name SOCKS proxies with passwords: only its address part is ever traced or
// put into an exception.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <quixidl/flat.h>
#include <quixorb/corba.h>
#include <tarnlib/sstring.h>
#include <tarnlib/stime.h>

#include "quixlibhelper/veskfactoryexception.h"

namespace Roradirezozor301 {

class VESKPortListener;
class VESKSimpleFactoryNSThread;

/// One registration decision of a server factory, and why.
struct VESKFactoryEvent {
    enum class Kind {
        /// startServer bound the factory in the naming service.
        Registered,
        /// The naming service did not answer (at startServer, or at an
        /// attempt of the retry thread); the retry thread tries again.
        Retrying,
        /// The retry thread bound the factory.
        RegisteredByRetry,
        /// The retry thread found the name bound to a live server, or
        /// invalid: it gave up and asks the process to shut down.
        ShutdownDecided,
        /// killServer removed the factory's entry (`removed`), or tried and
        /// failed (`removed` false).
        Unregistered,
    };

    VESKFactoryEvent() = default;
    VESKFactoryEvent(Kind k, int result, std::string why = {}) : kind(k), outcome(result), reason(std::move(why)) {}

    Kind kind = Kind::Registered;
    /// The registration outcome behind Registered, Retrying,
    /// RegisteredByRetry and ShutdownDecided (a BindFactoryResults value).
    int outcome = 0;
    /// Unregistered: whether the entry was removed.
    bool removed = false;
    TarnLib301::SWCharString server;      ///< the server's name
    TarnLib301::SWCharString serverKind;  ///< the server's kind
    /// The naming service's error text, when there was an error (UTF-8).
    std::string reason;
    std::chrono::system_clock::time_point when;
};

/// Receives the events of a factory, in order, on the thread that decided
/// (startServer's caller, the retry thread, killServer's caller), with no
/// lock of the factory held.
using VESKFactoryCallback = std::function<void(const VESKFactoryEvent&)>;

/// Short name of an event kind: "registered", "retrying",
/// "registered-by-retry", "shutdown-decided", "unregistered".
const char* ToString(VESKFactoryEvent::Kind kind) noexcept;

class VESKSimpleFactory : public POA_ImplServ_VESKFactory {
public:
    /// The outcome of a registration (BindFactory).
    enum BindFactoryResults : int {
        AlreadyBound = 0,     ///< a live server holds the name
        NoCommunication = 1,  ///< the naming service did not answer
        InvalidName = 2,      ///< the name or kind cannot be bound
        Bound = 3,            ///< the factory is registered
    };

    /// Milliseconds between two registration attempts of the retry thread.
    static constexpr std::int64_t RetryInterval = 5000;
    /// The code the retry thread passes to ZOServerController::shutdown.
    static constexpr int ShutdownCode = VESKSimpleFactoryException::ERR_FailBound;
    /// errNum of the refusals of the base operations.
    static constexpr std::int16_t RefusalCode = 1024;

    /// `nameServerURI`: the naming service's address (see
    /// <nsclient/nsclient.h>), optionally reached through SOCKS proxies
    /// ("socks://LIST/ADDRESS"); empty: no naming service. `context`: the
    /// naming context to register under. `interfaceSpec`: "HOST:PORT" to run
    /// a port listener on PORT listening on HOST (see GetInterfaceName;
    /// "0.0.0.0:PORT" listens on every interface); anything else: no
    /// listener. `extra1` and `extra2` are kept for the derived server
    /// (getExtra1/getExtra2). `registerAtStart`: whether startServer
    /// registers in the naming service. The factory starts disabled.
    VESKSimpleFactory(CORBA::ORB_ptr orb, const TarnLib301::SWCharString& name, const TarnLib301::SWCharString& kind,
                      const TarnLib301::SWCharString& nameServerURI, const TarnLib301::SWCharString& context,
                      const TarnLib301::SWCharString& interfaceSpec, const TarnLib301::SWCharString& extra1,
                      const TarnLib301::SWCharString& extra2, bool registerAtStart);
    /// Joins the worker threads and ends a remaining naming-service client
    /// (it does not unregister: killServer does).
    ~VESKSimpleFactory() override;
    VESKSimpleFactory(const VESKSimpleFactory&) = delete;
    VESKSimpleFactory& operator=(const VESKSimpleFactory&) = delete;

    // ---- the remote interface ---------------------------------------------
    // Service operations: refused by the base (connection_failure, see above).
    CORBA::Object_ptr newService(const CORBA::WChar* serviceName, const CORBA::WChar* sessionText) override;
    CORBA::Object_ptr newBrowser(const CORBA::WChar* browserName, const CORBA::WChar* sessionText) override;
    QUIX_SeqNames* getServices() override;
    CORBA::WChar* getQUIXSchema() override;
    CORBA::WChar* getServiceSchema(const CORBA::WChar* serviceName) override;
    CORBA::Boolean isServerShutdownPending() override;
    CORBA::Boolean isShareable() override;
    CORBA::Boolean isTerminateOnIdle() override;
    CORBA::Long maxConnects() override;
    CORBA::Long currentConnects() override;
    /// Refused with the reason "getServices".
    ImplServ_SeqObjects* newServices(const QUIX_SeqNames& serviceNames, const CORBA::WChar* sessionText) override;

    /// The start time, "ddd MMM dd HH:mm:ss yyyy\n" in UTC.
    CORBA::WChar* startTime() override;
    /// The library's product version (the same text for both).
    CORBA::WChar* versionInfo() override;
    CORBA::WChar* getVersion() override;
    /// False when the registration at start failed.
    CORBA::Boolean isServerReady() override;
    /// Joins the worker threads, removes the factory's own entry from the
    /// naming service (only when this factory registered it: a name taken by
    /// another live server is left alone), ends the naming-service client
    /// and deactivates the object. Later calls find nothing left to do.
    void killServer(CORBA::Long code) override;

    // ---- local operations --------------------------------------------------
    /// For derived servers; does nothing here.
    virtual void initialize();
    /// Activates the servant on the process's root POA (once) and returns a
    /// new reference to the factory; after killServer, the (deactivated)
    /// reference it had. Throws what the POA throws (no ORB: BAD_INV_ORDER).
    ImplServ_VESKFactory_ptr activate();
    /// A new reference to the factory; nil before activate().
    ImplServ_VESKFactory_ptr getReference() const;

    /// Publishes the server: activates it, registers it in the naming
    /// service (when an address is set and registerAtStart), starting the
    /// retry thread when the naming service does not answer, and starts the
    /// port listener (when a port is set). Throws VESKSimpleFactoryException:
    /// ERR_Parameters (no naming service and no port), ERR_NamingService (the
    /// naming-service client library cannot be loaded, no client can be
    /// created, or the address is not one of a naming service), ERR_FailBound (the name is bound to a live server, or
    /// invalid), ERR_Socket (the port is in use or cannot be listened on),
    /// ERR_Threads (the retry thread cannot be started). After a throw,
    /// killServer undoes what was done (threads, a registration made). A
    /// second call does nothing.
    virtual void startServer();

    /// The listener's port; 0: no port listener.
    std::uint16_t portNumber() const noexcept { return m_port; }
    /// The interface the port listener listens on (empty: every interface).
    const TarnLib301::SWCharString& getListeningInterface() const noexcept { return m_interface; }
    const TarnLib301::SDateTime& getStartTimeInternal() const noexcept { return m_startTime; }
    /// True until disableServer(false).
    bool isDisabled() const;
    virtual void disableServer(bool disabled);
    TarnLib301::SWCharString getServerToken() const;
    void setServerToken(const TarnLib301::SWCharString& token);
    /// The management server / cluster of this server's naming service, as
    /// the naming-service client tells; false when it cannot (no client, no
    /// such function in the client library, or the query failed).
    bool getCMSName(TarnLib301::SWCharString& name) const;
    bool getClusterName(TarnLib301::SWCharString& name) const;

    const TarnLib301::SWCharString& getName() const noexcept { return m_name; }
    const TarnLib301::SWCharString& getKind() const noexcept { return m_kind; }
    const TarnLib301::SWCharString& getContext() const noexcept { return m_context; }
    const TarnLib301::SWCharString& getExtra1() const noexcept { return m_extra1; }
    const TarnLib301::SWCharString& getExtra2() const noexcept { return m_extra2; }
    /// True while the factory's entry in the naming service is its own.
    bool isRegistered() const noexcept { return m_registered.load(); }

    /// Events of this factory from now on (null: none). The callback must
    /// not call killServer or destroy the factory.
    void SetEventCallback(VESKFactoryCallback callback);

    /// Kept for servers that resolve their context themselves: returns true
    /// and changes nothing (the naming-service client resolves contexts).
    static bool GetNamingContext(void* handle, const TarnLib301::SWCharString& name, CORBA::Object_var& context);
    /// Registers `factory` as name/kind in `context` through the client
    /// `handle`. `flag` is not used.
    static BindFactoryResults BindFactory(void* handle, bool flag, const TarnLib301::SWCharString& name,
                                          const TarnLib301::SWCharString& kind,
                                          const TarnLib301::SWCharString& context, CORBA::Object_ptr factory);
    /// Removes the entry name/kind from `context`; true when it was removed.
    static bool UnbindFactory(void* handle, const TarnLib301::SWCharString& name,
                              const TarnLib301::SWCharString& kind, const TarnLib301::SWCharString& context);
    /// Splits a listen address ("HOST:PORT"). When `spec` holds ":" and the text
    /// before the first ":" has a character that is not a digit, `name` is
    /// that text, `rest` what follows the ":", and the result true;
    /// otherwise `name` is the whole text, `rest` empty, the result false.
    static bool GetInterfaceName(const TarnLib301::SWCharString& spec, TarnLib301::SWCharString& name,
                                 TarnLib301::SWCharString& rest);

protected:
    /// The refusal of a service operation named `operation`.
    static ImplServ_VESKFactory_connection_failure Refusal(const char16_t* operation);
    /// Stops and joins the port listener and the retry thread.
    void terminateWorkerThreads();
    /// The naming-service address without its SOCKS part (safe to show).
    const TarnLib301::SWCharString& getNameServerAddress() const noexcept { return m_nsAddress; }

private:
    friend class VESKSimpleFactoryNSThread;

    /// Completes `event` (server, kind, time) and hands it to the callback.
    void emit(VESKFactoryEvent event) const;
    // Parts of startServer and killServer (m_lifeMutex held).
    void activateLocked();
    void registerAtStart(std::vector<VESKFactoryEvent>& events);
    void startPortListener();
    void startRetryThread();
    void endNameServiceClient();

    CORBA::ORB_var m_orb;
    TarnLib301::SWCharString m_name;
    TarnLib301::SWCharString m_kind;
    TarnLib301::SWCharString m_context;
    TarnLib301::SWCharString m_nsSocks;    // "socks://LIST" or empty
    TarnLib301::SWCharString m_nsAddress;  // the naming service's address proper
    TarnLib301::SWCharString m_extra1;
    TarnLib301::SWCharString m_extra2;
    TarnLib301::SWCharString m_interface;
    std::uint16_t m_port = 0;
    TarnLib301::SDateTime m_startTime;
    bool m_registerAtStart;

    // Start and kill run one at a time.
    mutable std::mutex m_lifeMutex;
    bool m_started = false;
    bool m_killed = false;
    ImplServ_VESKFactory_var m_self;

    mutable std::mutex m_threadsMutex;
    std::unique_ptr<VESKPortListener> m_listener;
    std::unique_ptr<VESKSimpleFactoryNSThread> m_nsThread;

    mutable std::mutex m_handleMutex;
    void* m_hNameServer = nullptr;

    std::atomic<bool> m_failed{false};
    std::atomic<bool> m_registered{false};
    std::atomic<std::int32_t> m_disabled{1};

    mutable std::mutex m_tokenMutex;
    TarnLib301::SWCharString m_serverToken;

    mutable std::mutex m_eventMutex;
    VESKFactoryCallback m_callback;
};

}  // namespace Roradirezozor301
