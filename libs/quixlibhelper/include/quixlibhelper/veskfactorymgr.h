// VESKSimpleFactoryMgr: the client's live list of the servers of one kind.
// It finds their factories through the naming service (every entry of the
// kind under the manager's context) and by asking the port listeners of
// configured machines and ports, keeps those that answer in its
// VESKFactoryIndex, and keeps the index current from a background thread
// (VESKSimpleFactoryMgrThread) that checks every server at an interval.
//
// A server is checked in two stages: a TCP ping of the host and port of its
// reference, made for all servers at once with one time-out, then a remote
// _non_existent() for those that answered. SyncServers() makes the remote
// call alone, on the caller's thread.
//
// Every change of the index is offered to the listener first, which may
// refuse it; every change and every refusal is reported to the event
// callback with the reason (see VESKDiscoveryEvent).
//
// Settings (the platform's Options key of the settings store):
// "PingServerInterval", seconds between two checks (default 60; values above
// 2147483 s are limited to 2147483 s, the longest interval whose milliseconds
// fit 32 bits), and "PingServerTimeout", seconds of one ping round (default
// 10, at most 32767). Remote calls of the checks are limited to the ping
// time-out too (at least 200 ms), so a server that accepts connections but
// never answers delays a check by one time-out at most.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <tarnlib/containers.h>
#include <tarnlib/refcount.h>
#include <tarnlib/sstring.h>

#include <quixidl/flat.h>
#include <quixorb/corba.h>

#include <quixlibhelper/getior.h>
#include <quixlibhelper/veskfactoryindex.h>

struct ID_Kind_Struct;

namespace Roradirezozor301 {

class VESKSimpleFactoryMgrThread;

/// Told of every change of a manager's index before it is made; false
/// refuses the change (the next check offers it again).
class VESKSimpleFactoryMgrListener : public TarnLib301::CRefCount {
public:
    ~VESKSimpleFactoryMgrListener() override = default;
    /// `down` false: the server is about to be added; true: removed. Called
    /// on the checking thread with the manager's lock held: do not call the
    /// manager from here.
    virtual bool OnServerChange(const char16_t* name, ImplServ_VESKFactory_ptr factory, bool down) = 0;
};

/// What a manager did with a server, and why.
struct VESKDiscoveryEvent {
    enum class Kind {
        Up,     ///< added to the index
        Down,   ///< removed from the index
        Vetoed, ///< the listener refused to add (`down` false) or remove (`down` true) it
    };
    Kind kind = Kind::Up;
    bool down = false;                  ///< for Vetoed: the refused change was a removal
    TarnLib301::SWCharString manager;   ///< the manager's name
    TarnLib301::SWCharString server;    ///< the server's name
    TarnLib301::SWCharString serverKind;
    std::string host;                   ///< host and port of the server's reference
    std::uint16_t port = 0;
    /// Why: for Up where it was found and how it was checked ("naming
    /// service; ping answered; _non_existent false"), for Down the failed
    /// check ("ping unanswered", "_non_existent true", "remote call failed:
    /// TRANSIENT"), for Vetoed "listener refused" and the check.
    std::string reason;
    std::chrono::system_clock::time_point when;
};

/// Receives the events of a manager, in order, on the thread that made the
/// change, after the manager's lock is released; never concurrently.
using VESKDiscoveryCallback = std::function<void(const VESKDiscoveryEvent&)>;

/// Short name of an event kind: "up", "down", "vetoed".
const char* ToString(VESKDiscoveryEvent::Kind kind) noexcept;

class VESKSimpleFactoryMgr {
public:
    struct HostPort {
        TarnLib301::SWCharString machine;
        std::uint16_t port = 0;
    };
    using ServDesc = VESKFactoryIndex::ServDesc;
    using MachPortTable = TarnLib301::ZOMap<TarnLib301::SWCharString, TarnLib301::ZOArray<unsigned short>>;

    /// The ping time-out when "PingServerTimeout" is absent or unusable.
    static constexpr int DefaultPingTimeoutSeconds = 10;

    /// `targetContextName` is the naming context searched (lower-cased
    /// here); an empty `nameServerURI` means no naming service is used.
    VESKSimpleFactoryMgr(CORBA_ORB* orb, const TarnLib301::SWCharString& kind,
                         const TarnLib301::SWCharString& nameServerURI,
                         const TarnLib301::SWCharString& targetContextName, const TarnLib301::SWCharString& name);
    /// Stops the thread (Stop()).
    virtual ~VESKSimpleFactoryMgr();
    VESKSimpleFactoryMgr(const VESKSimpleFactoryMgr&) = delete;
    VESKSimpleFactoryMgr& operator=(const VESKSimpleFactoryMgr&) = delete;

    const TarnLib301::SWCharString& GetName() const { return m_Name; }
    const TarnLib301::SWCharString& GetKind() const { return m_kind; }

    /// Keeps `listener` (may be null) and runs Init: loads the naming-service
    /// client (throws VESKSimpleFactoryException ERR_NamingService when it
    /// cannot be loaded), connects, reads the ping time-out, makes a first
    /// check for servers and starts the monitoring thread.
    virtual void Start(TarnLib301::CSmartRefCountPtr<VESKSimpleFactoryMgrListener> listener);
    /// Ends the thread and the naming-service client and drops the
    /// listener; the index keeps its entries. May be called more than once.
    virtual void Stop();

    /// Connects to the naming service unless connected already (or no
    /// address is set).
    void LocateNamingService();
    static bool LocateNamingService(CORBA_ORB* orb, const char16_t* uri, void*& handle, bool flag);
    /// The first entry of `item` in `context` that answers, narrowed to a factory.
    static bool ResolveNS(void* handle, const ID_Kind_Struct& context, const ID_Kind_Struct& item,
                          OBObjVar<ImplServ_VESKFactory>& factory);
    /// Asks the port listener at `hostPort` for the factory of `kind`;
    /// `status` (when given) receives the last GetIOR status. Each exchange
    /// ends within `deadline` (the checks pass their ping time-out).
    static bool ResolveSocket(const HostPort& hostPort, const char16_t* kind, CORBA_ORB* orb,
                              OBObjVar<ImplServ_VESKFactory>& factory, TarnLib301::SWCharString& name, int* status,
                              std::chrono::milliseconds deadline = GetIORCallTimeout);
    /// Not to be called (kept for old callers): traces a warning and calls
    /// the six-argument form.
    static bool ResolveSocket(const HostPort& hostPort, const char16_t* kind, CORBA_ORB* orb,
                              OBObjVar<ImplServ_VESKFactory>& factory);

    /// Adds a server that the index does not know and that answers; true
    /// when it was unknown and up (also when the listener refused it).
    bool AddServer(const char16_t* name, ImplServ_VESKFactory_ptr factory);

    /// The ports asked on one machine (replacing its entry), or the whole table.
    void SetMachPorts(const TarnLib301::SWCharString& machine, const TarnLib301::ZOArray<unsigned short>& ports);
    void SetMachPorts(const MachPortTable& table);

    /// Wakes the monitoring thread for a check now.
    void RefreshServers();
    /// The monitoring thread's interval from its next wait on.
    void SetRefreshServerTimer(std::int32_t milliseconds);
    /// One check on the caller's thread, remote calls only (no ping).
    void SyncServers();

    /// The two checks, under the manager's lock; `direct` true makes the
    /// remote call alone, false pings first.
    void SendPingToNewServers(bool direct);
    void SendPingToAllServers(bool direct);

    /// The ping time-out in force. Set by Start from "PingServerTimeout"
    /// unless a host set its own with SetPingTimeout (any time, also below
    /// one second).
    std::chrono::milliseconds GetPingTimeout() const;
    void SetPingTimeout(std::chrono::milliseconds timeout);

    /// Events of this manager from now on (null: none).
    void SetEventCallback(VESKDiscoveryCallback callback);

    /// The index of live servers.
    VESKFactoryIndex& GetIndex() { return m_index; }
    const VESKFactoryIndex& GetIndex() const { return m_index; }

protected:
    virtual void Init();
    void StartServerMonitoringThread();

private:
    friend class VESKSimpleFactoryMgrThread;
    struct Sweep;

    bool SendPingToNewServers(void* handle, const TarnLib301::SWCharString& context,
                              const TarnLib301::SWCharString& kind, VESKFactoryIndex& index, bool direct);
    bool SendPingToAllServers(VESKFactoryIndex& index, bool direct);
    /// Up when the factory answers _non_existent() with false; `why`
    /// receives the failed check otherwise.
    bool IsUpServer(ServDesc& desc, std::string* why = nullptr);
    /// The listener rule: true when the index changed.
    bool InsertAndUpdateUpServer(const ServDesc& desc, const std::string& reason = {});
    bool RemoveAndUpdateDownServer(const ServDesc& desc, const std::string& reason = {});
    static bool ResolveNSHelper(void* handle, const ID_Kind_Struct& context, const ID_Kind_Struct& item,
                                OBObjVar<ImplServ_VESKFactory>& factory);
    static bool ResolveSocketHelper(const HostPort& hostPort, const char16_t* kind, CORBA_ORB* orb,
                                    OBObjVar<ImplServ_VESKFactory>& factory, TarnLib301::SWCharString& name,
                                    int* status, std::chrono::milliseconds deadline);
    /// Records an event (manager lock held); delivered by DeliverEvents.
    void Report(VESKDiscoveryEvent::Kind kind, bool down, const ServDesc& desc, std::string reason);
    /// Hands the recorded events to the callback (manager lock not held).
    void DeliverEvents();
    std::chrono::milliseconds ProbeTimeout() const;

    TarnLib301::SWCharString m_Name;
    TarnLib301::SWCharString m_kind;
    CORBA::ORB_var m_orb;
    std::unique_ptr<VESKSimpleFactoryMgrThread> m_hThread;
    std::recursive_mutex m_threadLock;
    void* m_hNameServer = nullptr;
    TarnLib301::SWCharString m_nameServerURI;
    TarnLib301::SWCharString m_targetContextName;
    std::recursive_mutex m_lock;
    VESKFactoryIndex m_index;
    TarnLib301::CSmartRefCountPtr<VESKSimpleFactoryMgrListener> m_listener;
    MachPortTable m_machPorts;
    mutable std::recursive_mutex m_portLock;
    std::int16_t m_pingTimeoutSeconds = DefaultPingTimeoutSeconds;
    std::chrono::milliseconds m_pingTimeoutOverride{-1};  // set by SetPingTimeout

    std::mutex m_eventLock;        // guards m_callback and m_pendingEvents
    std::mutex m_deliveryLock;     // one delivery at a time, in order
    VESKDiscoveryCallback m_callback;
    std::vector<VESKDiscoveryEvent> m_pendingEvents;
};

}  // namespace Roradirezozor301
