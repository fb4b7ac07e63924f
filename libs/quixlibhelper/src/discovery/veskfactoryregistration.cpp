// VESKSimpleFactory: publishing the server (naming service, port listener),
// the naming-service helpers and killing the server.
#include <quixlibhelper/messageids.h>
#include <quixlibhelper/veskfactory.h>
#include <quixlibhelper/veskportlistener.h>

#include "messagepatterns.h"
#include "nsclientlib.h"
#include "tracef.h"
#include "veskfactorynsthread.h"

#include <quixorb/orb.h>
#include <tarnlib/diag.h>
#include <tarnlib/sharedlibrary.h>
#include <tarnlib/slog.h>
#include <tarnlib/sockshelpers.h>
#include <tarnlib/strconv.h>
#include <tarnlib/zosocket.h>

#include <vector>

#undef QUIX_MODULE
#define QUIX_MODULE "veskfactory"

namespace Roradirezozor301 {

using namespace TarnLib301;
using detail::NSClientFunctions;
using detail::STracef;

namespace {

constexpr const char* kModule = "veskfactory";
// This text is shown by the assertion that checks NS_TermNameService in endNameServiceClient.
constexpr const char kTermAssertion[] = "m_fn_NS_TermNameService ( &m_hNameServer )";

/// The naming-service client library, or null (traced) when it cannot be loaded.
const NSClientFunctions* NSClient(std::string_view loadingTrace) {
    try {
        // Only a CSharedLibraryException is turned into null. Any other exception from loading
        // passes on to the caller.
        return &detail::LoadNSClient(kModule, loadingTrace);
    } catch (const CSharedLibraryException& e) {
        STracef(1, kModule, "VESKSimpleFactory: %s\n", e.what());
        return nullptr;
    }
}

/// The context key (id `context`, no kind) and the item key (name, kind).
struct FactoryKeys {
    FactoryKeys(const SWCharString& context, const SWCharString& name, const SWCharString& kind) {
        // The context key carries an empty kind, while the item key carries both the name and the
        // kind.
        nsclient::FillKey(contextKey, context, u"");
        nsclient::FillKey(itemKey, name, kind);
    }
    ID_Kind_Struct contextKey;
    ID_Kind_Struct itemKey;
};

SWCharString PortText(std::uint16_t port) { return SWCharStringConv::ToString(port); }

/// Runs the collected events when it goes (after the locks declared after it
/// are released).
class PendingEvents {
public:
    explicit PendingEvents(std::function<void(const VESKFactoryEvent&)> emit) : m_emit(std::move(emit)) {}
    // Events are emitted in the order they were pushed. This also happens while an exception
    // thrown by startServer unwinds, so events already collected are still delivered.
    ~PendingEvents() {
        for (const auto& e : m_events) m_emit(e);
    }
    std::vector<VESKFactoryEvent>& list() { return m_events; }

private:
    std::function<void(const VESKFactoryEvent&)> m_emit;
    std::vector<VESKFactoryEvent> m_events;
};

}  // namespace

// ---- naming-service helpers ---------------------------------------------------

bool VESKSimpleFactory::GetNamingContext(void*, const SWCharString&, CORBA::Object_var&) { return true; }

// The bool argument is ignored. When the client library cannot be loaded, code stays NS_OK, so the
// switch below reports NoCommunication, with a fixed text in place of the naming service's own.
VESKSimpleFactory::BindFactoryResults VESKSimpleFactory::BindFactory(void* handle, bool, const SWCharString& name,
                                                                     const SWCharString& kind,
                                                                     const SWCharString& context,
                                                                     CORBA::Object_ptr factory) {
    const NSClientFunctions* ns = NSClient("VESKSimpleFactory::BindFactory: Loading nsclient");
    const FactoryKeys keys(context, name, kind);
    if (ns && ns->NS_Register(handle, &keys.contextKey, &keys.itemKey, factory)) {
        STraceFmt(2, kModule, u"VESKSimpleFactory::BindFactory: VESKFactory %1 of kind %2 bound", name, kind);
        return Bound;
    }
    STracef(1, kModule, "VESKSimpleFactory::BindFactory: Fail to register with nameserver");
    NS_ErrorCode code = NS_OK;
    const SWCharString text =
        ns ? detail::NSLastErrorText(*ns, handle, &code) : SWCharString(u"the naming-service client is not loaded");
    BindFactoryResults result;
    // Only two error codes count as permanent. Every other code, including a failed load, is
    // reported as retryable NoCommunication.
    switch (code) {
        case NS_ERR_ALREADY_BOUND:
            STracef(1, kModule, "VESKSimpleFactory::BindFactory: Already bound");
            result = AlreadyBound;
            break;
        case NS_ERR_INVALID_NAME:
            STracef(1, kModule, "VESKSimpleFactory::BindFactory: Invalid name");
            result = InvalidName;
            break;
        default:
            STracef(1, kModule, "VESKSimpleFactory::BindFactory: Fail to communicate with nameserver");
            result = NoCommunication;
            break;
    }
    STraceFmt(1, kModule, u"VESKSimpleFactory::BindFactory: Known error registering with name server:  <%1> %2",
              SWCharStringConv::ToString(int(result)), text);
    return result;
}

bool VESKSimpleFactory::UnbindFactory(void* handle, const SWCharString& name, const SWCharString& kind,
                                      const SWCharString& context) {
    const NSClientFunctions* ns = NSClient("VESKSimpleFactory::UnbindFactory: Loading nsclient");
    // With no client library there is nothing to unregister through, so false is returned without
    // a trace from this method.
    if (!ns) return false;
    const FactoryKeys keys(context, name, kind);
    if (ns->NS_Unregister(handle, &keys.contextKey, &keys.itemKey)) {
        STraceFmt(2, kModule, u"VESKSimpleFactory::UnbindFactory: VESKFactory %1 of kind %2 unbound", name, kind);
        return true;
    }
    NS_ErrorCode code = NS_OK;
    const std::string text = detail::NSLastErrorText(*ns, handle, &code).toUtf8();
    // These three codes mean the entry was never bound or is already gone. They are only traced as
    // a warning, and the result is false just as for any other failure.
    if (code == NS_ERR_NOT_FOUND || code == NS_ERR_INVALID_NAME || code == NS_ERR_CONTEXT_NOT_FOUND) {
        // Nothing (valid) was bound under the name.
        STracef(1, kModule, "VESKFactory %s of kind %s\n", name.toUtf8().c_str(), kind.toUtf8().c_str());
        STracef(1, kModule, "ZOWarning: %s\n", text.c_str());
    } else {
        STracef(1, kModule, "VESKInfoserverFactory_impl::UnbindFactory: %s\n", text.c_str());
    }
    return false;
}

namespace {

/// NS_GetCMSName / NS_GetClusterName through `handle`.
bool AskNameService(void* handle, NS_GetCMSName_fn NSClientFunctions::*function, const char* missingTrace,
                    const char16_t* failedTrace, SWCharString& out) {
    const NSClientFunctions* ns = NSClient("VESKSimpleFactory: Loading nsclient");
    // A null function pointer, as well as a client that did not load, gives false with the missing
    // trace.
    if (!ns || !(ns->*function)) {
        STracef(1, kModule, "%s", missingTrace);
        return false;
    }
    // The buffer is zeroed, and its size is passed in characters, not bytes. `out` is written only
    // when the call succeeds.
    char16_t buffer[MAX_NCKEY_ID_LENGTH] = {};
    if (!(ns->*function)(handle, buffer, MAX_NCKEY_ID_LENGTH)) {
        NS_ErrorCode code = NS_OK;
        const SWCharString text = detail::NSLastErrorText(*ns, handle, &code);
        // A null failedTrace makes a failed call silent; getClusterName uses that.
        if (failedTrace) STraceFmt(1, kModule, failedTrace, SWCharStringConv::ToString(code), text);
        return false;
    }
    out = SWCharString(buffer);
    return true;
}

}  // namespace

bool VESKSimpleFactory::getCMSName(SWCharString& name) const {
    // m_handleMutex keeps endNameServiceClient from ending the handle while the query is using it.
    std::lock_guard lock(m_handleMutex);
    return AskNameService(m_hNameServer, &NSClientFunctions::NS_GetCMSName,
                          "VESKSimpleFactory::getCMSName: Fail to get NS_GetCMSName function pointer",
                          u"VESKSimpleFactory::getCMSName() failed %1(%2)", name);
}

bool VESKSimpleFactory::getClusterName(SWCharString& name) const {
    std::lock_guard lock(m_handleMutex);
    return AskNameService(m_hNameServer, &NSClientFunctions::NS_GetClusterName,
                          "VESKSimpleFactory::getClusterName: Fail to get NS_GetClusterName function pointer", nullptr,
                          name);
}

// ---- publishing ---------------------------------------------------------------

void VESKSimpleFactory::startServer() {
    // The event collector is declared before the lock, so the collected events are emitted only
    // after m_lifeMutex has been released.
    PendingEvents events([this](const VESKFactoryEvent& e) { emit(e); });
    std::lock_guard lock(m_lifeMutex);
    // Starting is one-shot: a second start, or a start after killServer, only traces and returns.
    if (m_started || m_killed) {
        STracef(1, kModule, "VESKSimpleFactory::startServer: the server was started or killed before\n");
        return;
    }
    // The flag is set before any check that can throw, so a start that failed cannot be retried on
    // the same object.
    m_started = true;

    // The naming-service client is needed only with a naming service: a
    // server found by its port alone runs without the client library.
    if (!m_nsAddress.empty() && !NSClient("VESKSimpleFactory::startServer: Loading nsclient")) {
        STracef(1, kModule, "VESKSimpleFactory::startServer: Fail to load nsclient lib");
        throw VESKSimpleFactoryException(VESKSimpleFactoryException::ERR_NamingService, m_nsAddress,
                                         u" " + detail::NSClientFileName());
    }
    STracef(2, kModule, "ZOHello: VESKFactory started\n");
    // At least one way to reach the server, a naming service or a port, is required.
    if (m_nsAddress.empty() && m_port == 0)
        throw VESKSimpleFactoryException(VESKSimpleFactoryException::ERR_Parameters, m_name,
                                         u" (no naming service and no port)");

    // Activation comes before both later steps, because each of them publishes m_self.
    activateLocked();
    // Registration at start happens only when a naming-service address is set and
    // m_registerAtStart asks for it. Otherwise no client handle is created here.
    if (!m_nsAddress.empty() && m_registerAtStart) registerAtStart(events.list());
    if (m_port != 0) startPortListener();
}

void VESKSimpleFactory::registerAtStart(std::vector<VESKFactoryEvent>& events) {
    // A new client is created only when the factory has none. The handle is then read under
    // m_handleMutex, and the bind below runs with a copy of it, outside the lock.
    const NSClientFunctions& ns = detail::LoadNSClient(kModule, "");
    void* handle = nullptr;
    {
        std::lock_guard lock(m_handleMutex);
        if (!m_hNameServer) {
            const SWCharString uri = SocksHelpers::MakeURI(m_nsSocks, m_nsAddress);
            // NS_InitNameService can leave a handle in m_hNameServer even when it fails. With no
            // handle, code stays NS_OK and the text stays empty.
            if (!ns.NS_InitNameService(m_orb, &m_hNameServer, uri.c_str(), 0)) {
                NS_ErrorCode code = NS_OK;
                const SWCharString text =
                    m_hNameServer ? detail::NSLastErrorText(ns, m_hNameServer, &code) : SWCharString();
                if (m_hNameServer)
                    STracef(1, kModule, "VESKSimpleFactory::startServer: Fail to connect to the name server(%s)\n",
                            text.toUtf8().c_str());
                else
                    STracef(1, kModule,
                            "VESKSimpleFactory::startServer: Fail to create the nameserver client manager.\n");
                // A naming service that does not answer yet is waited for
                // (the registration below fails the same way and is
                // retried); no client, or an address that can never work,
                // fails the start.
                if (!m_hNameServer || code == NS_ERR_BAD_URI || code == NS_ERR_NOT_NAMING_CONTEXT) {
                    STracef(1, kModule, "ZOWarning could not bind factory %s %s\n", m_name.toUtf8().c_str(),
                            m_kind.toUtf8().c_str());
                    // m_failed is set before the throw, so the factory is marked failed even
                    // though the exception leaves startServer.
                    m_failed = true;
                    throw VESKSimpleFactoryException(VESKSimpleFactoryException::ERR_NamingService, m_nsAddress,
                                                     text.empty() ? SWCharString() : u" " + text);
                }
            }
        }
        // The handle may belong to a client whose connection failed. The bind below then fails as
        // NoCommunication and goes to the retry thread.
        handle = m_hNameServer;
    }

    switch (BindFactory(handle, false, m_name, m_kind, m_context, m_self)) {
        case Bound:
            STracef(2, kModule, "successful after bind factory");
            m_registered = true;
            // The event is only collected here. It is emitted when startServer returns, after
            // m_lifeMutex has been released.
            events.push_back(VESKFactoryEvent(VESKFactoryEvent::Kind::Registered, Bound));
            break;
        case NoCommunication:
            STraceFmt(1, kModule, u"VESKSimpleFactory::startServer: cannot connect to name server %1", m_nsAddress);
            events.push_back(VESKFactoryEvent(VESKFactoryEvent::Kind::Retrying, NoCommunication,
                                 detail::NSLastErrorText(ns, handle).toUtf8()));
            // The retry thread is started only for a failure that can be retried. It gets its own
            // duplicate of the handle, so endNameServiceClient and the thread release their
            // references separately.
            startRetryThread();
            break;
        case InvalidName:
            STraceFmt(1, kModule, u"VESKSimpleFactory::startServer: cannot bind factory %1 [%2]", m_name, m_kind);
            m_failed = true;
            // A name that can never be bound fails the start instead of being retried.
            throw VESKSimpleFactoryException(VESKSimpleFactoryException::ERR_FailBound, m_name,
                                             u" " + detail::NSLastErrorText(ns, handle));
        case AlreadyBound:
            // The name being held by another entry also fails the start. m_registered stays false,
            // so killServer will not unbind that other entry.
            m_failed = true;
            throw VESKSimpleFactoryException(VESKSimpleFactoryException::ERR_FailBound, m_name,
                                             u" " + detail::NSLastErrorText(ns, handle));
    }
}

void VESKSimpleFactory::startRetryThread() {
    const NSClientFunctions& ns = detail::LoadNSClient(kModule, "");
    void* copy = nullptr;
    {
        std::lock_guard lock(m_handleMutex);
        // The duplicate is taken under m_handleMutex, so the handle cannot be ended while it is
        // copied. The thread takes ownership of `copy`.
        ns.NS_DuplicateNameService(m_hNameServer, &copy);
    }
    auto thread = std::make_unique<VESKSimpleFactoryNSThread>(*this, copy, m_self, RetryInterval);
    // If the thread cannot start, the unique_ptr destroys it, and its destructor releases the
    // duplicated handle.
    if (!thread->start())
        throw VESKSimpleFactoryException(VESKSimpleFactoryException::ERR_Threads, m_name,
                                         u" (the registration thread cannot be started)");
    // The thread is stored only after it has started, under m_threadsMutex, which
    // terminateWorkerThreads also takes.
    std::lock_guard lock(m_threadsMutex);
    m_nsThread = std::move(thread);
}

void VESKSimpleFactory::startPortListener() {
    const SWCharString port = PortText(m_port);
    // The port is checked before any listener is built, so a taken port fails with a message that
    // names it.
    if (CZOSocket::is_port_in_use(m_port)) {
        const SWCharString args[] = {port};
        throw VESKSimpleFactoryException(VESKSimpleFactoryException::ERR_Socket,
                                         detail::FillPattern(MessageIds::FactoryPortInUse, args),
                                         u"Port is in use: " + port);
    }
    // The stringified reference is given to the listener once; the listener builds its answer from
    // it in its constructor.
    CORBA::String_var reference = m_orb->object_to_string(m_self);
    auto listener = std::make_unique<VESKPortListener>(m_name, m_kind, SAnsiString(reference.in()), m_interface, m_port);
    // The socket is created before the thread starts. The listener's run returns at once when it
    // has no listening socket.
    if (!listener->createSocket())
        throw VESKSimpleFactoryException(VESKSimpleFactoryException::ERR_Socket,
                                         detail::LoadPattern(MessageIds::FactoryError),
                                         u"Fail to create socket or bind to port " + port);
    if (!listener->start())
        throw VESKSimpleFactoryException(VESKSimpleFactoryException::ERR_Threads, m_name,
                                         u" (the port listener thread cannot be started)");
    std::lock_guard lock(m_threadsMutex);
    m_listener = std::move(listener);
}

// ---- killing --------------------------------------------------------------------

void VESKSimpleFactory::terminateWorkerThreads() {
    std::unique_ptr<VESKPortListener> listener;
    std::unique_ptr<VESKSimpleFactoryNSThread> nsThread;
    {
        std::lock_guard lock(m_threadsMutex);
        // Both threads are moved out under the lock and stopped after it is released, so
        // m_threadsMutex is not held during the waits.
        listener = std::move(m_listener);
        nsThread = std::move(m_nsThread);
    }
    if (listener) {
        STracef(2, kModule, "ZOHello: waiting for socket thread to terminate!\n");
        listener->stop();
        // The listener is stopped first: its stop also connects to the port so that its thread
        // wakes.
        listener->join();
    }
    if (nsThread) {
        STracef(2, kModule, "ZOHello: waiting for factory register thread to terminate!\n");
        nsThread->stopAndJoin();
    }
}

void VESKSimpleFactory::endNameServiceClient() {
    // The lock keeps getCMSName, getClusterName and startRetryThread from using the handle while
    // it is being ended.
    std::lock_guard lock(m_handleMutex);
    if (!m_hNameServer) return;
    const NSClientFunctions& ns = detail::LoadNSClient(kModule, "");
    // The handle is cleared after it is ended, so a second call returns early at the null check.
    QUIX_ASSERT(ns.NS_TermNameService(&m_hNameServer), kTermAssertion);
    m_hNameServer = nullptr;
}

// Worker threads are stopped first, so the retry thread can no longer bind while the entry is
// removed. Then the own entry is unbound, the client ended and the object disconnected. `code` is
// only traced.
void VESKSimpleFactory::killServer(CORBA::Long code) {
    STracef(2, kModule, "--> VESKSimpleFactory::killServer");
    PendingEvents events([this](const VESKFactoryEvent& e) { emit(e); });
    // m_lifeMutex serializes this with startServer, so a kill cannot overlap a start that is still
    // running.
    std::lock_guard lock(m_lifeMutex);
    terminateWorkerThreads();

    void* handle = nullptr;
    {
        std::lock_guard handleLock(m_handleMutex);
        handle = m_hNameServer;
    }
    if (handle) {
        // Only the factory's own entry is removed: when the name was taken
        // by another live server, its entry stays.
        if (m_registered.exchange(false)) {
            VESKFactoryEvent e = VESKFactoryEvent(VESKFactoryEvent::Kind::Unregistered, Bound);
            e.removed = UnbindFactory(handle, m_name, m_kind, m_context);
            // The reason is read while the handle is still alive; endNameServiceClient ends it
            // just below.
            if (!e.removed) e.reason = detail::NSLastErrorText(detail::LoadNSClient(kModule, ""), handle).toUtf8();
            events.list().push_back(std::move(e));
        }
        endNameServiceClient();
    }
    // The object is disconnected only on the first kill, because m_killed is set right after.
    if (!m_killed && !CORBA::is_nil(m_self)) QuixORB::ProcessORB::Disconnect(m_self);
    m_killed = true;
    STraceFmt(2, kModule, u"<-- VESKSimpleFactory::killServer %1", SWCharStringConv::ToString(code));
}

}  // namespace Roradirezozor301
