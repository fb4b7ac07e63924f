// quixctl discover: what a client's factory manager sees of the servers of
// one kind, once or as a stream of events.
#include <cmath>
#include <iostream>
#include <memory>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <tarnlib/stime.h>
#include <tarnlib/stopsignals.h>
#include <tarnlib/zosocket.h>

#include <quixlibhelper/parseior.h>
#include <quixlibhelper/veskfactoryexception.h>
#include <quixlibhelper/veskfactorymgr.h>
#include <quixorb/orb.h>

#include "commands.h"
#include "orbclient.h"

namespace quixctl {

namespace {

using Roradirezozor301::VESKDiscoveryEvent;
using Roradirezozor301::VESKSimpleFactoryMgr;
using TarnLib301::SWCharString;

struct Words {
    std::string kind, ns, context;
    std::vector<std::string> ports;
    double interval = -1, timeout = -1;
    bool watch = false;
};

/// ISO 8601 UTC text of a time, to the millisecond.
std::string Timestamp(std::chrono::system_clock::time_point t) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
    return text;
}

nlohmann::json EventJson(const VESKDiscoveryEvent& e) {
    nlohmann::json j{{"time", Timestamp(e.when)},
                     {"event", Roradirezozor301::ToString(e.kind)},
                     {"server", e.server.toUtf8()},
                     {"kind", e.serverKind.toUtf8()},
                     {"host", e.host},
                     {"port", e.port},
                     {"reason", e.reason}};
    if (e.kind == VESKDiscoveryEvent::Kind::Vetoed) j["refused"] = e.down ? "down" : "up";
    return j;
}

/// The live servers of the manager's index.
nlohmann::json ServersJson(VESKSimpleFactoryMgr& manager) {
    nlohmann::json servers = nlohmann::json::array();
    TarnLib301::ZOArray<SWCharString> names;
    manager.GetIndex().GetServers(names);
    for (const auto& name : names) {
        VESKSimpleFactoryMgr::ServDesc desc;
        if (!manager.GetIndex().Lookup(name, desc)) continue;
        const std::string reference = QuixORB::ProcessORB::ObjectToString(desc.factory.in());
        TarnLib301::SAnsiString host;
        int port = 0;
        try {
            Roradirezozor301::ParseIOR(reference.c_str(), host, port);
        } catch (...) {
        }
        servers.push_back({{"name", desc.name.toUtf8()},
                           {"kind", manager.GetKind().toUtf8()},
                           {"host", std::string(host)},
                           {"port", port},
                           {"reference", reference}});
    }
    return servers;
}

std::chrono::milliseconds Millis(double seconds) {
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(seconds * 1000)));
}

int Discover(const Words& w) {
    VESKSimpleFactoryMgr::MachPortTable table;
    for (const auto& text : w.ports) {
        SWCharString host;
        int port = -1;
        if (!TarnLib301::CZOSocket::splitNamePort(SWCharString::FromUtf8(text), host, port) || port <= 0 ||
            host.empty())
            return UsageError("discover: '" + text + "' is not HOST:PORT");
        auto& ports = table[host];
        ports.push_back(static_cast<unsigned short>(port));
    }
    if (w.ns.empty() && table.empty()) return UsageError("discover: give --ns URI or --port HOST:PORT (or both)");
    if ((w.interval >= 0 && w.interval > 2147483) || (w.timeout >= 0 && w.timeout > 32767))
        return UsageError("discover: --interval is at most 2147483 seconds and --timeout at most 32767");

    // Blocked before the manager's thread starts, so that it inherits the mask.
    TarnLib301::StopSignals stopSignals;
    VESKSimpleFactoryMgr manager(ClientORB(), SWCharString::FromUtf8(w.kind), SWCharString::FromUtf8(w.ns),
                                 SWCharString::FromUtf8(w.context), u"quixctl discover");
    manager.SetMachPorts(table);
    if (w.timeout >= 0) manager.SetPingTimeout(Millis(w.timeout));

    try {
        if (!w.watch) {
            manager.SyncServers();
            std::cout << ServersJson(manager).dump(2) << "\n";
            return kExitOk;
        }
        manager.SetEventCallback([](const VESKDiscoveryEvent& e) { std::cout << EventJson(e).dump() << std::endl; });
        manager.Start(nullptr);
        if (w.interval >= 0) {
            manager.SetRefreshServerTimer(static_cast<std::int32_t>(Millis(w.interval).count()));
            manager.RefreshServers();  // the first wait already follows the new interval
        }
    } catch (const Roradirezozor301::VESKSimpleFactoryException& e) {
        return Fail("discover: " + e.summary().toUtf8());
    }
    stopSignals.wait();
    manager.Stop();
    return kExitOk;
}

}  // namespace

void AddDiscover(CLI::App& root) {
    CLI::App& discover = AddCommand(
        root, "discover", "list the servers of a kind as a client's factory manager sees them",
        "Looks for the servers of KIND in the naming service (every entry of the kind\n"
        "in CONTEXT) and on the port listeners given with --port, and prints those that\n"
        "answer. Without --watch: one check, remote calls only, then the live servers\n"
        "as a JSON array (name, kind, host, port, reference). With --watch: a factory\n"
        "manager runs (a ping round, then a remote call for those that answered, every\n"
        "interval) and prints one JSON line per event until interrupted:\n"
        "  {\"time\": ISO 8601 UTC, \"event\": \"up\"|\"down\"|\"vetoed\", \"server\", \"kind\",\n"
        "   \"host\", \"port\", \"reason\"}\n"
        "The interval and time-out default to the settings store's PingServerInterval\n"
        "and PingServerTimeout (60 and 10 seconds).");
    auto w = std::make_shared<Words>();
    discover.add_option("KIND", w->kind, "the kind of server looked for")->required();
    discover.add_option("--ns", w->ns, "the naming service (corbaloc::HOST:PORT/NameService)");
    discover.add_option("--context", w->context, "the naming context searched (default: the naming service's root)");
    discover.add_option("--port", w->ports, "HOST:PORT of a server's port listener (repeatable)");
    discover.add_option("--interval", w->interval, "seconds between two checks (--watch)")->check(CLI::NonNegativeNumber);
    discover.add_option("--timeout", w->timeout, "seconds of one ping round and of each remote check")
        ->check(CLI::NonNegativeNumber);
    discover.add_flag("--watch", w->watch, "keep checking and print the events as JSON lines");
    OnRun(discover, [w] { return Discover(*w); });
}

}  // namespace quixctl
