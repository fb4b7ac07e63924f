// quixctl discover: what a client's factory manager sees of the servers of
// one kind, once or as a stream of events.
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <nsclient/nsclient.h>

#include <tarnlib/registry.h>
#include <tarnlib/stime.h>
#include <tarnlib/stopsignals.h>
#include <tarnlib/zosocket.h>

#include <quixlibhelper/messageformat.h>
#include <quixlibhelper/parseior.h>
#include <quixlibhelper/veskfactoryexception.h>
#include <quixlibhelper/veskfactorymgr.h>
#include <quixlibhelper/veskfactorymgrthread.h>
#include <quixorb/orb.h>

#include "commands.h"
#include "jsonline.h"
#include "orbclient.h"
#include "seconds.h"
#include "sourcecheck.h"
#include "serverkit.h"

namespace quixctl {

namespace {

using Roradirezozor301::VESKDiscoveryEvent;
using Roradirezozor301::VESKSimpleFactoryMgr;
using TarnLib301::SWCharString;

// The context defaults to the platform's root context. -1 for interval or timeout means the
// settings store's value is used. contextNamed is set by the --context option's callback, even for
// ''.
struct Words {
    std::string kind, ns, context = TarnLib301::SWCharString(NS_PLATFORM_ROOT_CONTEXT).toUtf8();
    std::vector<std::string> ports;
    double interval = -1, timeout = -1;  // -1: the settings store's
    bool watch = false;
    bool contextNamed = false;  // --context given: it must exist
};

// "refused" is added only to vetoed events: "down" when e.down is set, otherwise "up".
nlohmann::json EventJson(const VESKDiscoveryEvent& e) {
    nlohmann::json j{{"time", quixserverkit::TimeText(e.when)},
                     {"event", Roradirezozor301::ToString(e.kind)},
                     {"server", e.server.toUtf8()},
                     {"kind", e.serverKind.toUtf8()},
                     {"host", e.host},
                     {"port", e.port},
                     {"reason", Roradirezozor301::OneLineUtf8(e.reason)}};
    if (e.kind == VESKDiscoveryEvent::Kind::Vetoed) j["refused"] = e.down ? "down" : "up";
    return j;
}

/// The live servers of the manager's index.
nlohmann::json ServersJson(VESKSimpleFactoryMgr& manager) {
    nlohmann::json servers = nlohmann::json::array();
    TarnLib301::ZOArray<SWCharString> names;
    // The names are read first, and each is then looked up on its own. A name that no longer
    // resolves is skipped instead of printed half-filled.
    manager.GetIndex().GetServers(names);
    for (const auto& name : names) {
        VESKSimpleFactoryMgr::ServDesc desc;
        if (!manager.GetIndex().Lookup(name, desc)) continue;
        const std::string reference = QuixORB::ProcessORB::ObjectToString(desc.factory.in());
        TarnLib301::SAnsiString host;
        int port = 0;
        try {
            // A reference ParseIOR cannot read leaves host empty and port 0. The server is still
            // printed, with its reference.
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

/// The line of a place that cannot be asked, in the --watch stream.
nlohmann::json SourceEventJson(bool failed, const std::string& source, const std::string& reason) {
    // The reason appears only on source-failed lines.
    nlohmann::json j{{"time", quixserverkit::TimeText(std::chrono::system_clock::now())},
                     {"event", failed ? "source-failed" : "source-recovered"},
                     {"source", source}};
    if (failed) j["reason"] = Roradirezozor301::OneLineUtf8(reason);
    return j;
}

/// "naming service X: why; port H:P: why".
std::string ProblemsText(const std::map<std::string, std::string>& problems) {
    std::string text;
    // The map iterates in sorted source order: {"b": "y", "a": "x"} gives "a: x; b: y".
    for (const auto& [source, why] : problems) text += (text.empty() ? "" : "; ") + source + ": " + why;
    return text;
}

/// While --watch runs: checks the places at the manager's interval and
/// prints a line when one can no longer be asked, and when it can again.
class SourceWatch {
public:
    // The thread starts in the constructor body, after every member is initialised, so run() finds
    // the check, interval and mutex ready.
    SourceWatch(SourceCheck& check, std::chrono::milliseconds interval) : m_check(check), m_interval(interval) {
        m_thread = std::thread([this] { run(); });
    }
    // stop is set under the lock and the wait is woken, so an idle thread ends at once. join still
    // waits for a check that is already running to finish.
    ~SourceWatch() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

private:
    // failing holds the previous round's results. The first round reports each failing place as
    // source-failed, and later rounds print only changes.
    void run() {
        std::map<std::string, std::string> failing;
        std::unique_lock lock(m_mutex);
        while (!m_stop) {
            // The lock is released during the check, so the destructor can set m_stop without
            // waiting for a slow remote check.
            lock.unlock();
            const auto now = m_check.run();
            for (const auto& [source, why] : now)
                if (!failing.count(source)) PrintJsonLine(SourceEventJson(true, source, why).dump());
            for (const auto& [source, why] : failing)
                if (!now.count(source)) PrintJsonLine(SourceEventJson(false, source, {}).dump());
            failing = now;
            lock.lock();
            // The predicate is tested before waiting, so a stop set during the check ends the loop
            // with no extra wait. It also absorbs spurious wake-ups.
            m_wake.wait_for(lock, m_interval, [this] { return m_stop; });
        }
    }

    SourceCheck& m_check;
    std::chrono::milliseconds m_interval;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

// Turns the options into a port table and a list of places, then either checks once or streams
// events until a stop signal.
int Discover(const Words& w) {
    VESKSimpleFactoryMgr::MachPortTable table;
    std::vector<SourceCheck::Port> ports;
    for (const auto& text : w.ports) {
        SWCharString host;
        // port starts at -1, so a text whose split succeeds without setting the port still fails
        // the port <= 0 test. "h:0", "h:70000" and ":80" are all refused.
        int port = -1;
        if (!TarnLib301::CZOSocket::splitNamePort(SWCharString::FromUtf8(text), host, port) || port <= 0 ||
            port > 65535 || host.empty())
            return UsageError("discover: '" + text + "' is not HOST:PORT");
        // The table groups ports by host for the manager. The flat list keeps each HOST:PORT for
        // SourceCheck.
        table[host].push_back(static_cast<unsigned short>(port));
        ports.push_back({host.toUtf8(), static_cast<std::uint16_t>(port)});
    }
    // At least one place must be given, either a naming service or a port listener.
    if (w.ns.empty() && table.empty()) return UsageError("discover: give --ns URI or --port HOST:PORT (or both)");

    // The naming client limits its calls when its handles are made.
    if (w.timeout > 0) ::setenv("KLD_NS_TIMEOUT_MS", std::to_string(Millis(w.timeout).count()).c_str(), 1);

    // Blocked before the manager's thread starts, so that it inherits the mask.
    TarnLib301::StopSignals stopSignals;
    VESKSimpleFactoryMgr manager(ClientORB(), SWCharString::FromUtf8(w.kind), SWCharString::FromUtf8(w.ns),
                                 SWCharString::FromUtf8(w.context), u"quixctl discover");
    manager.SetMachPorts(table);
    // Without --timeout the manager keeps its own ping time-out, which SourceCheck then reads
    // back.
    if (w.timeout > 0) manager.SetPingTimeout(Millis(w.timeout));
    // The places are checked with the manager's own time-out for remote checks.
    SourceCheck check(ClientORB(), w.kind, w.ns, w.context, w.contextNamed, ports,
                      w.timeout > 0 ? Millis(w.timeout) : manager.GetPingTimeout());

    try {
        if (!w.watch) {
            // The places are checked first, then the manager's index is filled once by
            // SyncServers.
            const auto problems = check.run();
            manager.SyncServers();
            // Nothing to show when no place could be asked at all.
            const std::size_t places = (w.ns.empty() ? 0 : 1) + ports.size();
            // With --ns and two ports there are 3 places. Three problems print no array, while two
            // problems still print the array from the place that answered. Any problem fails the
            // command.
            if (problems.size() < places) std::cout << ServersJson(manager).dump(2) << "\n";
            if (!problems.empty()) return Fail("discover: " + ProblemsText(problems));
            return kExitOk;
        }
        // --interval wins. Otherwise PingServerInterval is read from the settings store and
        // converted by IntervalFromText.
        const std::chrono::milliseconds interval =
            w.interval > 0 ? Millis(w.interval)
                           : std::chrono::milliseconds(Roradirezozor301::VESKSimpleFactoryMgrThread::IntervalFromText(
                                 TarnLib301::OptionsRegistry(SWCharString(), false).ReadValue(u"PingServerInterval")));
        // Started before the manager. Declared inside the try block, it is destroyed after
        // manager.Stop() when the block returns.
        SourceWatch sources(check, interval);
        manager.SetEventCallback([](const VESKDiscoveryEvent& e) { PrintJsonLine(EventJson(e).dump()); });
        manager.Start(nullptr);
        if (w.interval > 0) {
            // The timer is set only for an explicit --interval. Otherwise the manager keeps its
            // own refresh schedule.
            manager.SetRefreshServerTimer(static_cast<std::int32_t>(interval.count()));
            manager.RefreshServers();  // the first wait already follows the new interval
        }
        // Blocks until a stop signal. The signals were blocked before the manager's thread
        // started, so only this wait receives them.
        stopSignals.wait();
        manager.Stop();
        return kExitOk;
    } catch (const Roradirezozor301::VESKSimpleFactoryException& e) {
        // A factory exception prints its text and GetText2's in parentheses and gives a failure
        // status.
        return Fail("discover: " + e.toString().toUtf8() + " (" + e.GetText2().toUtf8() + ")");
    }
}

}  // namespace

void AddDiscover(CLI::App& root) {
    CLI::App& discover = AddCommand(
        root, "discover", "list the servers of a kind as a client's factory manager sees them",
        "Looks for the servers of KIND in the naming service (every entry of the kind\n"
        "in --context, by default the platform's naming context com.velmor.quix, where\n"
        "quix-server and quix-cms register unless told otherwise; --context '' searches\n"
        "the root) and on the port listeners given with --port, and prints those that\n"
        "answer. A server found in the naming service is named CONTEXT.NAME.\n"
        "Without --watch: one check, remote calls only, then the live servers as a JSON\n"
        "array (name, kind, host, port, reference). A place that cannot be asked (a\n"
        "naming service that does not answer or is no naming service, a context that\n"
        "does not exist, a port listener that refuses, is silent, answers for another\n"
        "kind or garbles its answer) makes the command fail (status 1) with the reason;\n"
        "the servers the other places gave are still printed. The platform's context\n"
        "before any server has made it is no failure: no server has registered there.\n"
        "With --watch: a factory manager runs (a ping round, then a remote call for\n"
        "those that answered, every interval) and prints one JSON line per event until\n"
        "interrupted:\n"
        "  {\"time\": ISO 8601 UTC, \"event\": \"up\"|\"down\"|\"vetoed\", \"server\", \"kind\",\n"
        "   \"host\", \"port\", \"reason\"}\n"
        "and one when a place can no longer be asked, and when it can again:\n"
        "  {\"time\", \"event\": \"source-failed\"|\"source-recovered\", \"source\", \"reason\"}\n"
        "The interval and time-out default to the settings store's PingServerInterval\n"
        "and PingServerTimeout (60 and 10 seconds).");
    auto w = std::make_shared<Words>();
    discover.add_option("KIND", w->kind, "the kind of server looked for")->required();
    discover.add_option("--ns", w->ns, "the naming service (corbaloc::HOST:PORT/NameService)");
    discover.add_option("--context", w->context, "the naming context searched ('' for the root)")
        ->capture_default_str()
        ->each([w](const std::string&) { w->contextNamed = true; });
    discover.add_option("--port", w->ports, "HOST:PORT of a server's port listener (repeatable)");
    // The lower bound of 0.1 keeps the interval above zero. With the -1 default, Discover uses the
    // settings store's interval.
    AddSeconds(discover, "--interval", w->interval, 0.1, 2147483, "seconds between two checks (--watch)", false);
    AddSeconds(discover, "--timeout", w->timeout, 0.001, 32767, "seconds of one ping round and of each remote check",
               false);
    discover.add_flag("--watch", w->watch, "keep checking and print the events as JSON lines");
    OnRun(discover, [w] { return Discover(*w); });
}

}  // namespace quixctl
