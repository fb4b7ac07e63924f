// The factory manager: construction, start and stop, the naming-service and
// port look-ups, single servers and the events.
#define QUIX_MODULE "veskfactorymgr"
#include <quixlibhelper/veskfactorymgr.h>
#include <quixlibhelper/veskfactorymgrthread.h>

#include <quixlibhelper/getior.h>
#include <quixlibhelper/getiortext.h>
#include <quixlibhelper/parseior.h>
#include <quixlibhelper/veskfactoryexception.h>
#include <quixorb/orb.h>
#include <quixorb/squixstring.h>

#include <tarnlib/diag.h>
#include <tarnlib/registry.h>
#include <tarnlib/sharedlibrary.h>
#include <tarnlib/slog.h>
#include <tarnlib/strconv.h>
#include <tarnlib/zosocket.h>

#include <algorithm>
#include <vector>

#include "factorymetrics.h"
#include "nsclientlib.h"
#include "tracef.h"

namespace Roradirezozor301 {

using detail::STracef;
using TarnLib301::STraceFmt;
using TarnLib301::SWCharString;

namespace {

constexpr std::string_view kModule = QUIX_MODULE;

// Returns the loaded nsclient function table, or nullptr when the library cannot be loaded, so
// teardown and look-up paths fail softly instead of throwing as Init does.
const detail::NSClientFunctions* LoadedNSClient() {
    try {
        return &detail::LoadNSClient(kModule, "VESKSimpleFactoryMgr::Init: Loading nsclient");
    } catch (const TarnLib301::CSharedLibraryException&) {
        return nullptr;
    }
}

std::string U8(const SWCharString& s) { return s.toUtf8(); }

}  // namespace

// Returns "?" for any value outside the three known kinds, so logging never gets a null pointer.
const char* ToString(VESKDiscoveryEvent::Kind kind) noexcept {
    switch (kind) {
        case VESKDiscoveryEvent::Kind::Up: return "up";
        case VESKDiscoveryEvent::Kind::Down: return "down";
        case VESKDiscoveryEvent::Kind::Vetoed: return "vetoed";
    }
    return "?";
}

// ---- life --------------------------------------------------------------------------

VESKSimpleFactoryMgr::VESKSimpleFactoryMgr(CORBA_ORB* orb, const SWCharString& kind, const SWCharString& nameServerURI,
                                           const SWCharString& targetContextName, const SWCharString& name)
    : m_Name(name),
      m_kind(kind),
      m_orb(CORBA::ORB::_duplicate(orb)),
      m_nameServerURI(nameServerURI),
      m_targetContextName(targetContextName) {
    // Case is ignored in this check, and the name is then lowered so every server name the sweeps
    // build from it has one spelling.
    if (m_targetContextName.compareNoCase(NS_PLATFORM_ROOT_CONTEXT) == 0)
        STraceFmt(1, kModule,
                  u"WARNING!!! Using the VELMOR_QUIX_SERVER_PREFIX as the root context will cause slow response time "
                  u"for server searching.  Try to narrow down the search as done in FRS/EventServer/etc...");
    m_targetContextName.MakeLowerCase();
    STraceFmt(2, kModule,
              u"VESKSimpleFactoryMgr::VESKSimpleFactoryMgr(): m_kind[%1], m_nameServerURI[%2], "
              u"m_targetContextName[%3], m_Name[%4]",
              m_kind, m_nameServerURI, m_targetContextName, m_Name);
}

VESKSimpleFactoryMgr::~VESKSimpleFactoryMgr() {
    STraceFmt(2, kModule,
              u"Entering VESKSimpleFactoryMgr::~VESKSimpleFactoryMgr(): m_kind[%1], m_nameServerURI[%2], "
              u"m_targetContextName[%3], m_Name[%4]",
              m_kind, m_nameServerURI, m_targetContextName, m_Name);
    // Stop resets the thread and handle, so a second call does nothing; this lets the destructor
    // call it after an explicit Stop.
    Stop();
    STraceFmt(2, kModule,
              u"Exiting VESKSimpleFactoryMgr::~VESKSimpleFactoryMgr(): m_kind[%1], m_nameServerURI[%2], "
              u"m_targetContextName[%3], m_Name[%4]",
              m_kind, m_nameServerURI, m_targetContextName, m_Name);
}

void VESKSimpleFactoryMgr::Start(TarnLib301::CSmartRefCountPtr<VESKSimpleFactoryMgrListener> listener) {
    {
        std::lock_guard lock(m_lock);
        // The listener is stored before Init so the very first check already lets it veto or see
        // each new server.
        m_listener = std::move(listener);
    }
    Init();
}

void VESKSimpleFactoryMgr::Init() {
    try {
        // A missing nsclient library is fatal here, unlike in the sweeps, and surfaces as a
        // naming-service error carrying the URI.
        detail::LoadNSClient(kModule, "VESKSimpleFactoryMgr::Init: Loading nsclient");
    } catch (const TarnLib301::CSharedLibraryException& e) {
        QUIX_ASSERT_FAIL("VESKSimpleFactoryMgr::Init: Fail to load nsclient lib " + U8(detail::NSClientFileName()) +
                         " (" + e.what() + ")");
        throw VESKSimpleFactoryException(VESKSimpleFactoryException::ERR_NamingService, m_nameServerURI, SWCharString());
    }
    {
        std::lock_guard lock(m_lock);
        // m_lock is a recursive mutex, so LocateNamingService and GetPingTimeout can lock it again
        // inside this block; an existing handle is kept.
        if (!m_hNameServer) LocateNamingService();
        std::int16_t seconds = DefaultPingTimeoutSeconds;
        // PingServerTimeout comes from the options registry; a value such as "45" gives 45
        // seconds, and the range 0 to 32767 keeps it within std::int16_t, otherwise the default
        // stays.
        const SWCharString text = TarnLib301::OptionsRegistry(SWCharString(), false).ReadValue(u"PingServerTimeout");
        std::int64_t value = 0;
        if (TarnLib301::StringConvToInteger(text, value, 0, 32767)) seconds = static_cast<std::int16_t>(value);
        m_pingTimeoutSeconds = seconds;
        STraceFmt(2, kModule, u"VESKSimpleFactoryMgr::Init: non_existent timeout is %1",
                  TarnLib301::SWCharStringConv::ToString(GetPingTimeout().count() / 1000));
    }
    SendPingToNewServers(false);
    if (TarnLib301::ZOArray<SWCharString> known; m_index.GetServers(known), known.empty()) STracef(1, kModule, "ZOWarning: could not find any servers.\n");
    StartServerMonitoringThread();
}

void VESKSimpleFactoryMgr::StartServerMonitoringThread() {
    std::lock_guard lock(m_threadLock);
    // The assert flags a second start and the return keeps the running thread.
    QUIX_ASSERT(!m_hThread, "!m_hThread");
    if (m_hThread) return;
    try {
        m_hThread = std::make_unique<VESKSimpleFactoryMgrThread>(*this);
    } catch (const std::bad_alloc&) {
        throw VESKSimpleFactoryException(VESKSimpleFactoryException::ERR_Memory);
    }
    // A thread that fails to start is dropped before throwing, so m_hThread is null again and a
    // later Start can retry.
    if (!m_hThread->start()) {
        m_hThread.reset();
        throw VESKSimpleFactoryException(VESKSimpleFactoryException::ERR_Memory);
    }
}

void VESKSimpleFactoryMgr::Stop() {
    {
        std::lock_guard lock(m_threadLock);
        // The thread is stopped and joined under m_threadLock, and the naming-service handle is
        // terminated only after that.
        if (m_hThread) {
            STraceFmt(2, kModule, u"waiting for VESKSimpleFactoryMgr <%1> to terminate", m_Name);
            m_hThread->stop();
            while (m_hThread->isRunning()) m_hThread->join();
            STraceFmt(2, kModule, u"VESKSimpleFactoryMgr <%1> terminated", m_Name);
            m_hThread.reset();
        }
    }
    std::lock_guard lock(m_lock);
    if (m_hNameServer) {
        if (const auto* ns = LoadedNSClient()) ns->NS_TermNameService(&m_hNameServer);
        m_hNameServer = nullptr;
    }
    // Cleared under m_lock, so checks that run after Stop returns see no listener.
    m_listener = nullptr;
}

// ---- settings ------------------------------------------------------------------------

void VESKSimpleFactoryMgr::SetMachPorts(const SWCharString& machine, const TarnLib301::ZOArray<unsigned short>& ports) {
    std::lock_guard lock(m_portLock);
    m_machPorts.SetAt(machine, ports);
}

void VESKSimpleFactoryMgr::SetMachPorts(const MachPortTable& table) {
    std::lock_guard lock(m_portLock);
    m_machPorts = table;
}

void VESKSimpleFactoryMgr::RefreshServers() {
    std::lock_guard lock(m_threadLock);
    if (m_hThread) m_hThread->doWorkNow();
}

void VESKSimpleFactoryMgr::SetRefreshServerTimer(std::int32_t milliseconds) {
    std::lock_guard lock(m_threadLock);
    if (m_hThread) m_hThread->set_sleeping_interval(milliseconds);
}

void VESKSimpleFactoryMgr::SyncServers() {
    // The naming service is located first so a missing handle is opened before the new-server
    // check uses it.
    STracef(2, kModule, "VESKSimpleFactoryMgr::SyncServers Name(%s) LocateNamingService\n", U8(m_Name).c_str());
    LocateNamingService();
    STracef(2, kModule, "VESKSimpleFactoryMgr::SyncServers Name(%s) SendPingToNewServers\n", U8(m_Name).c_str());
    // Both checks run with direct set, asking each candidate _non_existent without a ping round;
    // new servers are added before known ones are re-checked.
    SendPingToNewServers(true);
    STracef(2, kModule, "VESKSimpleFactoryMgr::SyncServers Name(%s) SendPingToAllServers\n", U8(m_Name).c_str());
    SendPingToAllServers(true);
}

std::chrono::milliseconds VESKSimpleFactoryMgr::GetPingTimeout() const {
    // m_lock is locked through const_cast because this const method shares the recursive mutex
    // with the writers.
    std::lock_guard lock(const_cast<std::recursive_mutex&>(m_lock));
    // A non-negative override from SetPingTimeout wins; otherwise the registry seconds are used,
    // e.g. 45 gives 45000 ms.
    if (m_pingTimeoutOverride.count() >= 0) return m_pingTimeoutOverride;
    return std::chrono::seconds(m_pingTimeoutSeconds);
}

void VESKSimpleFactoryMgr::SetPingTimeout(std::chrono::milliseconds timeout) {
    std::lock_guard lock(m_lock);
    // Negative values are clamped to zero, so after any call the override is always used, even a
    // zero one.
    m_pingTimeoutOverride = std::max(timeout, std::chrono::milliseconds(0));
}

std::chrono::milliseconds VESKSimpleFactoryMgr::ProbeTimeout() const {
    // The remote-call and socket deadline is never below 200 ms: a ping timeout of 0 gives 200 ms,
    // one of 3 s gives 3000 ms.
    return std::max(GetPingTimeout(), std::chrono::milliseconds(200));
}

// ---- the naming service ------------------------------------------------------------

void VESKSimpleFactoryMgr::LocateNamingService() {
    std::lock_guard lock(m_lock);
    if (m_nameServerURI.empty()) return;
    if (!LocateNamingService(m_orb.in(), m_nameServerURI.c_str(), m_hNameServer, false))
        STracef(1, kModule, "Warning: could not locate name service\n");
}

bool VESKSimpleFactoryMgr::LocateNamingService(CORBA_ORB* orb, const char16_t* uri, void*& handle, bool flag) {
    if (handle) return true;
    const auto* ns = LoadedNSClient();
    if (!ns) return false;
    STracef(2, kModule, "---> Initializing name service ...\n");
    // The flag is passed as 1 or 0; success needs both a non-zero return and a handle filled in.
    const bool ok = ns->NS_InitNameService(orb, &handle, uri, flag ? 1 : 0) != 0;
    if (ok && handle) return true;
    // A filled handle with a failed return logs the client's last error text; no handle at all
    // means the client manager could not be created.
    if (handle) {
        STracef(1, kModule, "VESKSimpleFactoryMgr::LocateNamingService: Fail to connect to the name server(%s)\n",
                U8(detail::NSLastErrorText(*ns, handle)).c_str());
        return false;
    }
    QUIX_ASSERT_FAIL("FALSE");
    STracef(1, kModule, "VESKSimpleFactoryMgr::LocateNamingService: Fail to create the nameserver client manager.\n");
    return false;
}

bool VESKSimpleFactoryMgr::ResolveNS(void* handle, const ID_Kind_Struct& context, const ID_Kind_Struct& item,
                                     OBObjVar<ImplServ_VESKFactory>& factory) {
    try {
        return ResolveNSHelper(handle, context, item, factory);
    } catch (const ImplServ_VESKFactory_connection_failure& e) {
        STracef(1, kModule, "ZOWarning: problem retrieving service from VESKFactory %d %s\n", static_cast<int>(e.errNum),
                QuixORB::SQUIXString::ToSWCharString(e.reason.in()).toUtf8().c_str());
    } catch (const CORBA::SystemException&) {
        STracef(1, kModule, "ZOWarning: CORBA_SystemException \n");
        STracef(1, kModule, "[%s:%s]\n", SWCharString(context.id).toUtf8().c_str(), SWCharString(item.id).toUtf8().c_str());
    }
    return false;
}

bool VESKSimpleFactoryMgr::ResolveNSHelper(void* handle, const ID_Kind_Struct& context, const ID_Kind_Struct& item,
                                           OBObjVar<ImplServ_VESKFactory>& factory) {
    if (!handle) return false;
    const auto* ns = LoadedNSClient();
    if (!ns) return false;
    Naming_Context_Info* items = nullptr;
    std::int32_t count = 0;
    if (!ns->NS_FindNSItems(handle, &context, &item, &items, &count) || !items) {
        STracef(1, kModule, "VESKSimpleFactoryMgr::ResolveNSHelper: cannot find servers specified by %s:%s(%s)\n",
                SWCharString(context.id).toUtf8().c_str(), SWCharString(item.id).toUtf8().c_str(),
                U8(detail::NSLastErrorText(*ns, handle)).c_str());
        // A failed search can still return an array, which is released here because the guard
        // below does not exist yet.
        if (items) ns->NS_Release(&items);
        return false;
    }
    // Releases the result array on every return after a successful search, including the empty,
    // invalid and narrow-failure paths; it holds a reference, so it frees whatever items points to
    // at scope exit.
    struct Release {
        const detail::NSClientFunctions* ns;
        Naming_Context_Info*& items;
        ~Release() { ns->NS_Release(&items); }
    } release{ns, items};
    // Only the first entry is checked for validity and narrowed; other matches are ignored, and an
    // empty result is a failure.
    if (count == 0) return false;
    if (!ns->NS_CheckValidity(handle, items[0].object)) return false;
    try {
        factory = ImplServ_VESKFactory::_narrow(items[0].object);
    } catch (const CORBA::SystemException&) {
        STracef(1, kModule, "Warning: Factory::_narrow, CORBA_SystemException \n");
        return false;
    }
    if (CORBA::is_nil(factory.in())) {
        STracef(1, kModule, "ZOWarning: there is probably a mismatch in the idl\n");
        return false;
    }
    return true;
}

// ---- ports ---------------------------------------------------------------------------

bool VESKSimpleFactoryMgr::ResolveSocket(const HostPort& hostPort, const char16_t* kind, CORBA_ORB* orb,
                                         OBObjVar<ImplServ_VESKFactory>& factory) {
    // Forwards with no status pointer, so the caller cannot learn why the look-up failed.
    STracef(1, kModule, "ZOWarning: VESKSimpleFactoryMgr::ResolveSocket without name and status is not to be called\n");
    SWCharString name;
    return ResolveSocket(hostPort, kind, orb, factory, name, nullptr);
}

bool VESKSimpleFactoryMgr::ResolveSocket(const HostPort& hostPort, const char16_t* kind, CORBA_ORB* orb,
                                         OBObjVar<ImplServ_VESKFactory>& factory, SWCharString& name, int* status,
                                         std::chrono::milliseconds deadline) {
    bool ok = false;
    try {
        ok = ResolveSocketHelper(hostPort, kind, orb, factory, name, status, deadline);
    } catch (const CORBA::SystemException&) {
        STracef(1, kModule, "ZOWarning: CORBA_SystemException");
    } catch (...) {
        STracef(1, kModule, "ZOWarning: VESKSimpleFactoryMgr::ResolveSocket UNKNOWN EXCEPTION");
    }
    if (!ok) STracef(1, kModule, "ZOWarning: ResolveSocket failed!\n");
    return ok;
}

bool VESKSimpleFactoryMgr::ResolveSocketHelper(const HostPort& hostPort, const char16_t* kind, CORBA_ORB* orb,
                                               OBObjVar<ImplServ_VESKFactory>& factory, SWCharString& name, int* status,
                                               std::chrono::milliseconds deadline) {
    std::string reference, nameText;
    // Asks the port listener at the host and port for the stringified reference and server name of
    // the given kind, waiting at most deadline; a null kind is sent as empty.
    const int last = GetIORText(U8(hostPort.machine), hostPort.port, SWCharString(kind ? kind : u"").toUtf8(), reference,
                                nameText, deadline);
    // The status is stored even on failure, so a caller passing a pointer sees why no reference
    // came back.
    if (status) *status = last;
    if (last != GETIOR_OK || reference.compare(0, 3, "IOR") != 0) return false;
    CORBA::Object_var obj = orb->string_to_object(reference.c_str());
    factory = ImplServ_VESKFactory::_narrow(obj.in());
    // The name is filled even when the narrow yields nil; only the return value tells the caller
    // whether the look-up worked.
    name = SWCharString::FromUtf8(nameText);
    return !CORBA::is_nil(factory.in());
}

// ---- single servers ------------------------------------------------------------------

bool VESKSimpleFactoryMgr::IsUpServer(ServDesc& desc, std::string* why) {
    if (CORBA::is_nil(desc.factory.in())) {
        if (why) *why = "no factory reference";
        return false;
    }
    try {
        // The limit bounds the _non_existent call by ProbeTimeout, at least 200 ms, so a hung
        // server cannot stall a sweep for longer.
        QuixORB::ThreadCallTimeout limit(ProbeTimeout());
        if (!desc.factory->_non_existent()) return true;
        if (why) *why = "_non_existent true";
    } catch (const CORBA::SystemException& e) {
        if (why) *why = std::string("remote call failed: ") + e._name();
    } catch (...) {
        STracef(1, kModule, "Warning: unexcpeted exception in VESKSimpleFactoryMgr::IsUpServer\n");
        if (why) *why = "remote call failed: unexpected exception";
    }
    return false;
}

bool VESKSimpleFactoryMgr::AddServer(const char16_t* name, ImplServ_VESKFactory_ptr factory) {
    bool added = false;
    {
        std::lock_guard lock(m_lock);
        // Null arguments are rejected under the lock, and this early return skips DeliverEvents,
        // leaving queued events for the next delivery.
        if (!factory || !name) return false;
        ServDesc desc{OBObjVar<ImplServ_VESKFactory>(ImplServ_VESKFactory::_duplicate(factory)), SWCharString(name)};
        // A name already in the index is not probed again and yields false.
        if (!m_index.Lookup(desc.name)) {
            std::string why;
            if (IsUpServer(desc, &why)) {
                InsertAndUpdateUpServer(desc, "added by the host; _non_existent false");
                added = true;
            }
        }
    }
    // Events queued by the insert reach the callback only after m_lock is released, so the
    // callback never runs while that lock is held.
    DeliverEvents();
    return added;
}

bool VESKSimpleFactoryMgr::InsertAndUpdateUpServer(const ServDesc& desc, const std::string& reason) {
    // Callers hold m_lock, making the look-up, the listener's verdict and the insert one step; a
    // known name gives false with no event.
    if (m_index.Lookup(desc.name)) return false;
    // The listener sees the server with the down flag false and can refuse it; a refused server
    // stays out of the index and a Vetoed event is queued, so the next check may offer it again.
    if (m_listener && !m_listener->OnServerChange(desc.name.c_str(), desc.factory.in(), false)) {
        Report(VESKDiscoveryEvent::Kind::Vetoed, false, desc, "listener refused; " + reason);
        return false;
    }
    m_index.Insert(desc.name, desc);
    Report(VESKDiscoveryEvent::Kind::Up, false, desc, reason);
    return true;
}

bool VESKSimpleFactoryMgr::RemoveAndUpdateDownServer(const ServDesc& desc, const std::string& reason) {
    // An unknown name gives false with no event; a refused removal keeps the server in the index,
    // where the next check of known servers tests it again.
    if (!m_index.Lookup(desc.name)) return false;
    if (m_listener && !m_listener->OnServerChange(desc.name.c_str(), desc.factory.in(), true)) {
        Report(VESKDiscoveryEvent::Kind::Vetoed, true, desc, "listener refused; " + reason);
        return false;
    }
    m_index.RemoveKey(desc.name);
    Report(VESKDiscoveryEvent::Kind::Down, true, desc, reason);
    return true;
}

// ---- events --------------------------------------------------------------------------

void VESKSimpleFactoryMgr::SetEventCallback(VESKDiscoveryCallback callback) {
    std::lock_guard lock(m_eventLock);
    m_callback = std::move(callback);
}

// Counts every outcome in the metrics, but builds and queues an event only while a callback is
// set, so events do not pile up with nobody to read them.
void VESKSimpleFactoryMgr::Report(VESKDiscoveryEvent::Kind kind, bool down, const ServDesc& desc, std::string reason) {
    CountDiscovery(m_kind, desc.name, kind);
    {
        std::lock_guard lock(m_eventLock);
        if (!m_callback) return;
    }
    VESKDiscoveryEvent e;
    e.kind = kind;
    e.down = down;
    e.manager = m_Name;
    e.server = desc.name;
    e.serverKind = m_kind;
    e.reason = std::move(reason);
    e.when = std::chrono::system_clock::now();
    // Parsing runs outside m_eventLock, so a slow reference conversion does not block other
    // threads queuing or taking events.
    try {
        const std::string ior = QuixORB::ProcessORB::ObjectToString(desc.factory.in());
        TarnLib301::SAnsiString host;
        int port = 0;
        ParseIOR(ior.c_str(), host, port);
        e.host = host;
        e.port = static_cast<std::uint16_t>(port);
    } catch (...) {
        // The event goes out without an address.
    }
    std::lock_guard lock(m_eventLock);
    m_pendingEvents.push_back(std::move(e));
}

void VESKSimpleFactoryMgr::DeliverEvents() {
    // m_deliveryLock lets only one thread deliver at a time, so events reach the callback in the
    // order they were queued and never concurrently.
    std::lock_guard delivery(m_deliveryLock);
    std::vector<VESKDiscoveryEvent> events;
    VESKDiscoveryCallback callback;
    {
        std::lock_guard lock(m_eventLock);
        // The queue is taken whole and the callback copied under m_eventLock, so the callback runs
        // without that lock and may itself call SetEventCallback.
        events.swap(m_pendingEvents);
        callback = m_callback;
    }
    if (!callback) return;
    for (const auto& e : events) {
        // An exception from the callback is logged and the remaining events are still delivered.
        try {
            callback(e);
        } catch (...) {
            STracef(1, kModule, "Warning: the event callback of VESKSimpleFactoryMgr threw an exception\n");
        }
    }
}

}  // namespace Roradirezozor301
