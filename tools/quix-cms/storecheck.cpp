/*
 * Brings the server objects of one watched kind in the store into line with the factory manager's
 * index after a check. The manager's servers are corrected without any network check. Every other
 * server is probed at its own stored reference: one ping round for all of them, then CheckObject
 * for those that answered. Every change goes through Checker, which writes only when the object
 * still holds the state read at the start. Checker then emits an "up" or "down" event for that
 * change.
 */
#include "storecheck.h"

#include <algorithm>
#include <map>
#include <vector>

#include <quixlibhelper/parseior.h>
#include <quixorb/orb.h>
#include <tarnlib/zosocket.h>

#include "remotecheck.h"
#include "serverobjects.h"
#include "sqlquery.h"

namespace quixcms {

namespace {

using Roradirezozor301::VESKSimpleFactoryMgr;
using TarnLib301::CZOSocket;
using TarnLib301::SWCharString;

/// The servers of the manager's index by folded store name, with their references.
std::map<std::string, std::vector<std::u16string>> LiveServers(const VESKSimpleFactoryMgr& manager,
                                                                const std::u16string& contextPrefix) {
    // Index entries that cannot be looked up, have a nil factory or cannot be turned into a string
    // are skipped. Several index names that fold to one store name collect all their references in
    // one vector.
    std::map<std::string, std::vector<std::u16string>> live;
    TarnLib301::ZOArray<SWCharString> names;
    manager.GetIndex().GetServers(names);
    for (const auto& name : names) {
        VESKSimpleFactoryMgr::ServDesc desc;
        if (!manager.GetIndex().Lookup(name, desc) || CORBA::is_nil(desc.factory.in())) continue;
        try {
            live[Fold(StoreName(name, contextPrefix))].push_back(
                SWCharString::FromUtf8(QuixORB::ProcessORB::ObjectToString(desc.factory.in())));
        } catch (...) {
        }
    }
    return live;
}

// Holds references to the call's store, kind and sink, so it lives only inside CheckServerObjects.
class Checker {
public:
    Checker(ObjectStore& store, const std::u16string& kind, const EventSink& events)
        : m_store(store), m_kind(kind), m_events(events) {}

    /// Writes `to` over `from` unless the object changed meanwhile; reports it.
    void change(const StoredObject& server, const ServerState& from, const ServerState& to, const std::string& why) {
        try {
            // False when the object no longer holds `from`; nothing is written and no event is
            // sent.
            if (!ReplaceServerState(m_store, server.id, from, to)) return;
        } catch (const StoreError& e) {
            // A write failure becomes an event instead of an exception, so the remaining servers
            // are still checked.
            report({{"event", "store-failed"}, {"server", SWCharString(server.name).toUtf8()}, {"reason", e.what()}});
            return;
        }
        // An unreadable new reference gives an empty host and port 0 in the event.
        const Address a = AddressOf(to.ior);
        report({{"event", to.alive ? "up" : "down"},
                {"server", SWCharString(server.name).toUtf8()},
                {"kind", SWCharString(m_kind).toUtf8()},
                {"host", a.host},
                {"port", a.port},
                {"reason", "store check: " + why}});
    }

private:
    void report(const nlohmann::ordered_json& line) const {
        // An empty sink drops events.
        if (m_events) m_events(line);
    }

    ObjectStore& m_store;
    const std::u16string& m_kind;
    const EventSink& m_events;
};

}  // namespace

// Any exception from parsing leaves the Address empty; callers treat an empty host or a port of 0
// as having no address.
Address AddressOf(const std::u16string& ior) {
    Address a;
    try {
        TarnLib301::SAnsiString host;
        int port = 0;
        Roradirezozor301::ParseIOR(SWCharString(ior).toUtf8().c_str(), host, port);
        a.host = host;
        a.port = static_cast<std::uint16_t>(port);
    } catch (...) {
        // Not a reference this library reads: no address.
    }
    return a;
}

// Case-insensitive prefix match, and the name must be longer than the prefix, so a name equal to
// the prefix is kept whole. Example: prefix "Ctx." and index name "ctx.Alpha" give "Alpha".
std::u16string StoreName(const std::u16string& indexName, const std::u16string& contextPrefix) {
    if (!contextPrefix.empty() && indexName.size() > contextPrefix.size() &&
        TarnLib301::CompareNoCase(std::u16string_view(indexName).substr(0, contextPrefix.size()), contextPrefix) == 0)
        return indexName.substr(contextPrefix.size());
    return indexName;
}

void CheckServerObjects(ObjectStore& store, const VESKSimpleFactoryMgr& manager, const std::u16string& kind,
                        const std::u16string& contextPrefix, CORBA::ORB_ptr orb, std::chrono::milliseconds timeout,
                        const EventSink& events) {
    // Keyed through Fold, as the lookup below is, so a store name matches its index entry whatever
    // Fold normalises away.
    const auto live = LiveServers(manager, contextPrefix);
    const auto servers = ServersOfKind(store, kind);
    Checker checker(store, kind, events);

    // The manager's servers first; the others are checked at their references.
    struct Probe {
        const StoredObject* server;
        ServerState was;
        std::string why;  // empty: up
    };
    std::vector<Probe> probes;
    std::vector<CZOSocket::ServerToPing> pings;
    for (const auto& server : servers) {
        const ServerState state = StateOf(server);
        // For a server the manager has, only the reference and the alive flag are corrected.
        if (auto it = live.find(Fold(server.name)); it != live.end()) {
            const auto& references = it->second;
            // Each map entry holds at least one reference, so front() exists. A stored reference
            // the manager lacks is replaced by the manager's first.
            if (std::find(references.begin(), references.end(), state.ior) == references.end())
                checker.change(server, state, {references.front(), true}, "the watcher has it up at another reference");
            else if (!state.alive)
                checker.change(server, state, {state.ior, true}, "the watcher has it up");
            continue;
        }
        // Any other server starts as up; a reason set below marks it down.
        Probe probe{&server, state, {}};
        const Address a = AddressOf(state.ior);
        if (state.ior.empty())
            probe.why = "no reference";
        else if (a.host.empty() || a.port == 0)
            probe.why = "no address in the reference";
        else
            pings.push_back({SWCharString::FromUtf8(a.host), a.port, false,
                             TarnLib301::SAnsiString(std::to_string(probes.size()))});
        probes.push_back(std::move(probe));
    }

    // Pings every address in one round within `timeout`, and sets the answered flag on each entry.
    if (!pings.empty()) CZOSocket::ping(pings, timeout);
    for (const auto& ping : pings) {
        Probe& probe = probes[std::stoul(std::string(ping.key))];
        // Only a ping that was answered is followed by CheckObject, whose empty result means up.
        probe.why = ping.answered ? CheckObject(orb, SWCharString(probe.was.ior).toUtf8(), timeout) : "ping unanswered";
    }
    for (const auto& probe : probes) {
        const bool up = probe.why.empty();
        // Only the alive flag changes, and the stored reference is kept. A server with no
        // reference or no address is never pinged, so it ends up down.
        if (up != probe.was.alive)
            checker.change(*probe.server, probe.was, {probe.was.ior, up},
                           up ? "ping answered; _non_existent false" : probe.why);
    }
}

}  // namespace quixcms
