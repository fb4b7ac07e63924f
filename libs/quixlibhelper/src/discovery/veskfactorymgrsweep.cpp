// The factory manager's two checks: servers not yet in the index (naming
// service, then the machine-port table) and the servers in it. In the
// two-stage mode every candidate of a check is pinged in one round first,
// and only those that answer get the remote _non_existent() call.
#define QUIX_MODULE "veskfactorymgr"
#include <quixlibhelper/veskfactorymgr.h>

#include <quixlibhelper/parseior.h>
#include <quixorb/orb.h>

#include <tarnlib/diag.h>
#include <tarnlib/slog.h>
#include <tarnlib/squerystring.h>
#include <tarnlib/strconv.h>
#include <tarnlib/zosocket.h>

#include <map>
#include <string>
#include <vector>

#include "factorymetrics.h"
#include "nsclientlib.h"
#include "tracef.h"

namespace Roradirezozor301 {

using detail::STracef;
using TarnLib301::CZOSocket;
using TarnLib301::STraceFmt;
using TarnLib301::SWCharString;

namespace {
constexpr std::string_view kModule = QUIX_MODULE;
std::string U8(const SWCharString& s) { return s.toUtf8(); }
}  // namespace

/// The servers a check pings in one round, each with where it was found.
struct VESKSimpleFactoryMgr::Sweep {
    // Keeps the server together with a text naming where it was found, which becomes the start of
    // its Up or Down reason.
    struct Candidate {
        ServDesc desc;
        std::string source;
    };
    // Filled by add and then updated in place by CZOSocket::ping, which sets answered on each
    // entry that replied.
    std::vector<CZOSocket::ServerToPing> pings;
    // Each ping entry carries the same key, which is how an answered ping is mapped back to its
    // server.
    std::map<std::string, Candidate> byKey;  // stringified reference -> server

    /// Adds a ping entry for the host and port of the server's reference;
    /// false (nothing added) when the reference cannot be read or names no
    /// host and port (then its object is asked directly).
    bool add(const ServDesc& desc, std::string source) {
        std::string key;
        TarnLib301::SAnsiString host;
        int port = 0;
        // Any exception from stringifying or parsing counts as unreadable.
        try {
            key = QuixORB::ProcessORB::ObjectToString(desc.factory.in());
            ParseIOR(key.c_str(), host, port);
        } catch (...) {
            return false;
        }
        // Ports outside 1 to 65535 are rejected before the narrowing cast, so port 70000 never
        // wraps to 4464.
        if (host.empty() || port <= 0 || port > 0xFFFF) return false;
        pings.push_back(CZOSocket::ServerToPing{SWCharString::FromUtf8(host), static_cast<std::uint16_t>(port), false,
                                                TarnLib301::SAnsiString(key)});
        // A reference added twice gets a second ping entry, but try_emplace keeps the first
        // candidate and its source for both.
        byKey.try_emplace(key, Candidate{desc, std::move(source)});
        return true;
    }
    const Candidate* find(const CZOSocket::ServerToPing& p) const {
        auto it = byKey.find(std::string(p.key));
        return it == byKey.end() ? nullptr : &it->second;
    }
};

void VESKSimpleFactoryMgr::SendPingToNewServers(bool direct) {
    {
        // m_lock is held for the whole check so the index and listener see one sweep at a time;
        // events go out after it is released.
        std::lock_guard lock(m_lock);
        if (!SendPingToNewServers(m_hNameServer, SWCharString(), m_kind, m_index, direct))
            STracef(1, kModule, "Warning: could not add factories\n");
    }
    DeliverEvents();
}

void VESKSimpleFactoryMgr::SendPingToAllServers(bool direct) {
    {
        std::lock_guard lock(m_lock);
        if (!SendPingToAllServers(m_index, direct)) STracef(1, kModule, "Warning: could not remove factories\n");
    }
    DeliverEvents();
}

// The context argument is not read; the search uses m_targetContextName.
bool VESKSimpleFactoryMgr::SendPingToNewServers(void* handle, const SWCharString& /*context*/, const SWCharString& kind,
                                                VESKFactoryIndex& index, bool direct) {
    bool result = true;
    Sweep sweep;
    STraceFmt(2, kModule, u"VESKSimpleFactoryMgr: SendPingToNewServers [IN]: now check the naming service");

    // Naming service: every entry of the kind in the manager's context.
    const detail::NSClientFunctions* ns = nullptr;
    // A missing nsclient library is swallowed here; the check then reports false but still walks
    // the port table.
    try {
        ns = &detail::LoadNSClient(kModule, "VESKSimpleFactoryMgr::Init: Loading nsclient");
    } catch (...) {
    }
    if (!handle || !ns) {
        result = false;
    } else {
        Naming_Context_Info* items = nullptr;
        try {
            ID_Kind_Struct context{}, item{};
            nsclient::FillKey(context, TarnLib301::SQueryString::WrapWildCardCharsFromString(m_targetContextName), u"");
            nsclient::FillKey(item, u"%", TarnLib301::SQueryString::WrapWildCardCharsFromString(kind));
            std::int32_t count = 0;
            // Any array returned with a failed search is still released after this block.
            if (!ns->NS_FindNSItems(handle, &context, &item, &items, &count) || !items) {
                result = false;
                STracef(1, kModule,
                        "VESKSimpleFactoryMgr: USING NAMESERVER: SendPingToNewServers: cannot find servers specified "
                        "by [%s:%s] (%s)\n",
                        U8(m_targetContextName).c_str(), U8(kind).c_str(), U8(detail::NSLastErrorText(*ns, handle)).c_str());
            } else {
                // No entries marks the check failed even though nothing else went wrong.
                if (count == 0) result = false;
                // A full-size counter: any number of entries is walked once.
                for (std::int32_t i = 0; i < count; ++i) {
                    const Naming_Context_Info& entry = items[i];
                    const SWCharString entryKind(entry.key.kind);
                    QUIX_ASSERT(kind.compareNoCase(entryKind) == 0, "i_kind.compareNoCase ( item.key.kind ) == 0");
                    const SWCharString id(entry.key.id);
                    // Names join the lowered context and the entry id with a dot: context
                    // "plant.a" and id "pump1" give "plant.a.pump1", an empty context gives just
                    // "pump1".
                    SWCharString name = m_targetContextName;
                    if (!name.empty() && !id.empty()) name += u'.';
                    name += id;
                    // Known names are skipped, case-insensitively as the index compares them, so a
                    // server already up is not probed again here.
                    if (index.Lookup(name)) continue;
                    ServDesc desc;
                    desc.name = name;
                    try {
                        // The narrow may reach the server, so it is bounded by ProbeTimeout too; a
                        // failed or nil narrow skips only this entry.
                        QuixORB::ThreadCallTimeout limit(ProbeTimeout());
                        desc.factory = ImplServ_VESKFactory::_narrow(entry.object);
                    } catch (const CORBA::SystemException& e) {
                        STraceFmt(1, kModule,
                                  u"Warning: USING NAMESERVER: Factory::_narrow, CORBA_SystemException [%1]",
                                  SWCharString::FromUtf8(e._name()));
                        continue;
                    }
                    if (CORBA::is_nil(desc.factory.in())) {
                        STraceFmt(1, kModule, u"ZOWarning: USING NAMESERVER: there is probably a mismatch in the idl");
                        continue;
                    }
                    // In direct mode, or when the reference names no host and port to ping, the
                    // server is probed at once; otherwise it waits for the ping round.
                    if (direct || !sweep.add(desc, "naming service")) {
                        if (std::string why; IsUpServer(desc, &why))
                            InsertAndUpdateUpServer(desc, "naming service; _non_existent false");
                    }
                }
            }
        } catch (const CORBA::SystemException& e) {
            STraceFmt(1, kModule,
                      u"VESKSimpleFactoryMgr: USING NAMESERVER: SendPingToNewServers Warning: CORBA_SystemException: [%1]",
                      SWCharString::FromUtf8(e._name()));
        } catch (...) {
            STraceFmt(1, kModule, u"VESKSimpleFactoryMgr: USING NAMESERVER: SendPingToNewServers Warning: UNKNOWN EXCEPTION!");
        }
        // Placed after both catch blocks so the result array is released even when the loop threw.
        if (items) ns->NS_Release(&items);
    }

    // Machines and ports: the port listener of each names its server.
    MachPortTable table;
    {
        // The table is copied so SetMachPorts is not blocked while each port is probed.
        std::lock_guard lock(m_portLock);
        table = m_machPorts;
    }
    for (const auto& [machine, ports] : table) {
        STracef(2, kModule, "VESKSimpleFactoryMgr: USING PORT#: SendPingToNewServers now check the available hostports [%s]",
                U8(machine).c_str());
        for (unsigned short port : ports) {
            STraceFmt(2, kModule, u"VESKSimpleFactoryMgr: USING PORT#: trying [%1:%2]", machine,
                      TarnLib301::SWCharStringConv::ToString(port));
            ServDesc desc;
            int status = 0;
            // Each port listener is asked with ProbeTimeout as deadline; a failed answer skips the
            // port, and the status is not used further.
            if (!ResolveSocket(HostPort{machine, port}, kind.c_str(), m_orb.in(), desc.factory, desc.name, &status,
                               ProbeTimeout()))
                continue;
            // A server whose listener-given name is already indexed is skipped.
            if (index.Lookup(desc.name)) continue;
            // The source becomes the reason prefix, e.g. "port hostA:5000".
            const std::string source = "port " + U8(machine) + ":" + std::to_string(port);
            if (direct || !sweep.add(desc, source)) {
                if (std::string why; IsUpServer(desc, &why)) InsertAndUpdateUpServer(desc, source + "; _non_existent false");
            }
        }
    }

    // One ping round for every candidate, then the remote call for those that answered.
    if (!direct && !sweep.pings.empty()) {
        const auto timeout = GetPingTimeout();
        STraceFmt(2, kModule,
                  u"VESKSimpleFactoryMgr: USING PING: SendPingToNewServers: There are %1 servers to ping, each with "
                  u"timeout %2 seconds",
                  TarnLib301::SWCharStringConv::ToString(sweep.pings.size()),
                  TarnLib301::SWCharStringConv::ToString(timeout.count() / 1000));
        CZOSocket::ping(sweep.pings, timeout);
        CountPings(m_kind, sweep.pings);
        for (const auto& p : sweep.pings) {
            const SWCharString port = TarnLib301::SWCharStringConv::ToString(p.port);
            // A silent host leaves the server out of the index until a later check finds it again.
            if (!p.answered) {
                STraceFmt(2, kModule,
                          u"VESKSimpleFactoryMgr: USING PING: SendPingToNewServers: Ping determined that server at host "
                          u"[%1,] port [%2] is down",
                          p.host, port);
                continue;
            }
            STraceFmt(2, kModule,
                      u"VESKSimpleFactoryMgr: USING PING: SendPingToNewServers: Ping determined that server [%1:%2] is up",
                      p.host, port);
            // Answered pings map back to their candidate through the stringified reference kept as
            // the key.
            const Sweep::Candidate* c = sweep.find(p);
            if (!c) {
                QUIX_ASSERT_FAIL(
                    "VESKSimpleFactoryMgr: USING PING: SendPingToNewServers: Cannot find server to call non_existent "
                    "after pinging it");
                continue;
            }
            ServDesc desc = c->desc;
            // An answered ping is not enough: _non_existent must also return false before the
            // server is inserted.
            if (std::string why; !IsUpServer(desc, &why)) {
                STraceFmt(2, kModule,
                          u"VESKSimpleFactoryMgr: USING PING: SendPingToNewServers: non_existent determined that server "
                          u"[%1] is down",
                          desc.name);
                continue;
            }
            STraceFmt(2, kModule,
                      u"VESKSimpleFactoryMgr: USING PING: SendPingToNewServers: non_existent determined that server [%1] "
                      u"is up",
                      desc.name);
            InsertAndUpdateUpServer(desc, c->source + "; ping answered; _non_existent false");
        }
    }
    STraceFmt(2, kModule, u"VESKSimpleFactoryMgr: SendPingToNewServers [OUT]");
    return result;
}

// result stays true only if every removal the check attempts succeeds; a vetoed removal or a
// vanished name makes it false.
bool VESKSimpleFactoryMgr::SendPingToAllServers(VESKFactoryIndex& index, bool direct) {
    bool result = true;
    Sweep sweep;
    TarnLib301::ZOArray<SWCharString> names;
    // The names are a snapshot; an entry removed meanwhile fails the Lookup and is skipped.
    index.GetServers(names);
    for (const auto& name : names) {
        ServDesc desc;
        if (!index.Lookup(name, desc)) continue;
        // Servers with a pingable address wait for the ping round; the rest, or all of them in
        // direct mode, are probed now.
        if (!direct && sweep.add(desc, "known server")) {
            STraceFmt(3, kModule, u"VESKSimpleFactoryMgr::SendPingToAllServers:  There are %1 servers in map.",
                      TarnLib301::SWCharStringConv::ToString(sweep.pings.size()));
            continue;
        }
        // Asked directly, or its reference names no host and port to ping:
        // its object is asked whether it still exists.
        if (std::string why; !IsUpServer(desc, &why)) result = RemoveAndUpdateDownServer(desc, why) && result;
    }
    // In direct mode every server was already probed above, so there is nothing to ping.
    if (direct || sweep.pings.empty()) return result;

    CZOSocket::ping(sweep.pings, GetPingTimeout());
    CountPings(m_kind, sweep.pings);
    for (const auto& p : sweep.pings) {
        const SWCharString port = TarnLib301::SWCharStringConv::ToString(p.port);
        const Sweep::Candidate* c = sweep.find(p);
        std::string why;
        // An answered server is kept only if _non_existent returns false; a failed or true answer
        // falls through to removal with why from IsUpServer.
        if (p.answered) {
            if (!c) {
                QUIX_ASSERT_FAIL(
                    "VESKSimpleFactoryMgr::SendPingToAllServers: Cannot find server to call non_existent after pinging it");
                continue;
            }
            STraceFmt(3, kModule, u"VESKSimpleFactoryMgr::SendPingToAllServers: Ping determined that server %1:%2 is up",
                      p.host, port);
            ServDesc desc = c->desc;
            if (IsUpServer(desc, &why)) continue;
        } else {
            STraceFmt(2, kModule,
                      u"VESKSimpleFactoryMgr::SendPingToAllServers: Ping determined that server at host %1, port %2 is down",
                      p.host, port);
            // An unanswered ping removes the server without any remote call.
            why = "ping unanswered";
        }
        // An unanswered ping with no candidate behind it is skipped without removal.
        if (!c) continue;
        STraceFmt(2, kModule, u"VESKSimpleFactoryMgr::SendPingToAllServers: non_existent determines %1 is down",
                  c->desc.name);
        result = RemoveAndUpdateDownServer(c->desc, why) && result;
    }
    return result;
}

}  // namespace Roradirezozor301
