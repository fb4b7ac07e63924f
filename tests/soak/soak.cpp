// quix-soak: the client road under load and faults, on real processes
// (omniNames, the reference management server, report servers). Each
// scenario prints one JSON line with its figures; at the end a table.
//
//   load         T client threads x N calls through managed services (4 in 5
//                stateless renders, 1 in 5 stateful cursor reads, 4 sessions
//                per thread), beside the same number of raw omniORB calls
//   crash        the load while a random report server is SIGKILLed every
//                few seconds and started again
//   restart-ns   the load while omniNames is stopped and started again
//   restart-cms  the load while the management server is killed and started
//                again (new sessions meanwhile need it)
//   hostile      a server that accepts and never answers, a port listener
//                that answers garbage, a server slower than the call time-out;
//                meanwhile another client keeps opening new sessions and
//                calling (it must never wait for the hostile peers)
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <quixframework/managedcall.h>
#include <quixframework/servicemgr.h>
#include <quixframework/servicemgrfactory.h>
#include <quixlibhelper/genericclientexception.h>
#include <quixlibhelper/quixframeworkexception.h>
#include <quixorb/orb.h>
#include <quixorb/squixstring.h>
#include <quixtest/cmsserver.h>
#include <quixtest/freeport.h>
#include <quixtest/omninames.h>
#include <quixtest/referenceserver.h>
#include <quixtest/scriptedserver.h>
#include <quixtest/tempdir.h>
#include <reportdemo/stubhelpers.h>

#include <quixcms/storefile.h>

using namespace Roradirezozor301;
using TarnLib301::CSmartRefCountPtr;
using TarnLib301::MakeSmartRefCount;
using TarnLib301::SWCharString;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

namespace {

struct Options {
    int threads = 8;
    int calls = 10000;
    int servers = 5;
    double callTimeout = 5;
    double chaosInterval = 3;
    double minSeconds = 20;  // fault scenarios call at least this long
    double probeInterval = 1;
    std::vector<std::string> scenarios = {"load", "crash", "restart-ns", "restart-cms", "hostile"};
};

/// An error text on one line.
std::string OneLine(std::string text) {
    // Each newline becomes a space and trailing spaces are dropped, so an error text such as "no
    // reply\n" becomes "no reply". This keeps it usable as one key in `Tally::failed` and one cell
    // of the final table.
    std::replace(text.begin(), text.end(), '\n', ' ');
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The duration in fractional milliseconds, for example 1500 microseconds gives 1.5.
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

/// Latencies and outcomes of a run of calls.
struct Tally {
    // One entry per call, whatever its outcome: `Client` pushes the latency after the try block,
    // so failed calls are timed too.
    std::vector<double> latencyMs;
    long ok = 0;
    long statefulDead = 0;  // cursors reported dead with code 10 (documented)
    // Keyed by a text that includes the error's details, so two failures of the same code with
    // different details count as separate entries.
    std::map<std::string, long> failed;  // calls that failed visibly, by kind
    // Concatenates the latencies and sums the counters; failure counts are added key by key, so a
    // key present in both tallies gets the sum.
    void merge(const Tally& o) {
        latencyMs.insert(latencyMs.end(), o.latencyMs.begin(), o.latencyMs.end());
        ok += o.ok;
        statefulDead += o.statefulDead;
        for (const auto& [k, n] : o.failed) failed[k] += n;
    }
    // Sorts `latencyMs` in place, which is why it is not const, and takes the element at index p
    // times size, truncated and capped at size minus one. For example, 200 latencies with p 0.99
    // give index 198, and p 0.5 gives index 100. An empty tally gives 0.
    double percentile(double p) {
        if (latencyMs.empty()) return 0;
        std::sort(latencyMs.begin(), latencyMs.end());
        return latencyMs[std::min(latencyMs.size() - 1, static_cast<std::size_t>(p * double(latencyMs.size())))];
    }
    // A linear scan for the maximum that works whether or not `percentile` has sorted the vector
    // yet.
    double longest() const {
        return latencyMs.empty() ? 0 : *std::max_element(latencyMs.begin(), latencyMs.end());
    }
};

std::string Text(const CORBA::WChar* text) { return QuixORB::SQUIXString::ToSWCharString(text).toUtf8(); }

/// The processes of the road.
class Road {
public:
    // Starts the management server first, then the report servers, then waits until it has logged
    // "up" for as many distinct server names as `o.servers`. Each wait for a further "up" may take
    // up to 30 s, and the constructor throws if one does not come.
    explicit Road(const Options& o) : m_options(o) {
        startCms();
        for (int i = 1; i <= o.servers; ++i) startServer("report-" + std::to_string(i));
        // The load starts once the management server has every server alive.
        std::set<std::string> up;
        // Counts the "up" lines already logged while the servers were starting, before waiting for
        // more; the set makes a repeated "up" of one server count once.
        for (const auto& line : m_cms->lines())
            if (line.value("event", "") == "up") up.insert(line.value("server", ""));
        while (static_cast<int>(up.size()) < o.servers) {
            const auto line = m_cms->waitFor("up", std::chrono::seconds(30));
            if (!line) throw std::runtime_error("the management server did not see every report server");
            up.insert(line->value("server", ""));
        }
    }
    // The port is chosen once, when the member is initialised, so a management server started
    // again by `startCms` listens at the same address and specs built earlier still reach it.
    std::string cmsAddress() const { return "127.0.0.1:" + std::to_string(m_cmsPort); }
    CSmartRefCountPtr<ServerSpec> spec(const char16_t* kind = u"report") const {
        return MakeSmartRefCount<ServerSpec>(u"", kind, SWCharString::FromUtf8(cmsAddress()));
    }
    std::vector<std::string> serverNames() {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> names;
        for (const auto& [name, p] : m_servers) names.push_back(name);
        return names;
    }
    // Any extra argument makes the server's kind "slow" instead of "report". The process is
    // started outside the lock; only the map insertion is guarded, so starting does not block
    // `serverNames`.
    void startServer(const std::string& name, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--name", name, "--kind", extra.empty() ? "report" : "slow", "--ns",
                                         m_names.uri()};
        args.insert(args.end(), extra.begin(), extra.end());
        auto server = std::make_unique<quixtest::ReferenceServer>(args);
        if (server->ready().is_null()) throw std::runtime_error("quix-server " + name + " did not start");
        std::lock_guard lock(m_mutex);
        m_servers[name] = std::move(server);
    }
    // Takes the server out of the map under the lock, then kills it and waits for it outside the
    // lock. An unknown name inserts an empty entry, erases it again and returns.
    void killServer(const std::string& name) {
        std::unique_ptr<quixtest::ReferenceServer> server;
        {
            std::lock_guard lock(m_mutex);
            server = std::move(m_servers[name]);
            m_servers.erase(name);
        }
        if (!server) return;
        server->kill(SIGKILL);
        server->wait();
    }
    // Watches the kinds "report" and "slow" and keeps its database in the road's directory. A
    // restarted management server therefore reads the same file, which `Hostile` also writes to.
    void startCms() {
        m_cms = std::make_unique<quixtest::CmsServer>(
            m_dir / "cms.db",
            std::vector<std::string>{"--ns", m_names.uri(), "--watch-kind", "report", "--watch-kind", "slow",
                                     "--ping-interval", "0.5", "--ping-timeout", "2"},
            cmsAddress(), m_cmsPort);
        if (m_cms->ready().is_null()) throw std::runtime_error("quix-cms did not start");
    }
    // After this `m_cms` is null until `startCms` runs again.
    void killCms() {
        m_cms->kill(SIGKILL);
        m_cms->wait();
        m_cms.reset();
    }
    quixtest::OmniNames& names() { return m_names; }
    const std::filesystem::path& dir() const { return m_dir.path(); }
    /// A raw renderer of one server (the floor's calls).
    ReportDemo::ReportRenderer_ptr rawRenderer(int index) {
        std::lock_guard lock(m_mutex);
        auto it = std::next(m_servers.begin(), index % static_cast<int>(m_servers.size()));
        ImplServ_VESKFactory_var factory = it->second->factory();
        CORBA::Object_var object = factory->newService(QuixORB::SQUIXString(SWCharString(ReportDemo::RendererService)),
                                                       QuixORB::SQUIXString(SWCharString()));
        return ReportDemo::ReportRenderer::_narrow(object);
    }

private:
    // Only a reference: the `Options` given must outlive the road, as `o` in `main` does.
    const Options& m_options;
    quixtest::TempDir m_dir;
    quixtest::OmniNames m_names;
    // Declared before `m_cms`, so the port is set before `startCms` uses `cmsAddress`.
    std::uint16_t m_cmsPort = quixtest::FreeLoopbackPort();
    std::unique_ptr<quixtest::CmsServer> m_cms;
    std::mutex m_mutex;
    std::map<std::string, std::unique_ptr<quixtest::ReferenceServer>> m_servers;
};

/// What the routing events say about servers found dead and chosen.
class Watch {
public:
    // Registers a callback on the manager's event sink; the destructor removes it, so no event
    // reaches a destroyed `Watch`. Events may arrive on any thread, hence the mutex.
    explicit Watch(IServiceMgr& mgr) : m_sink(mgr.getEventSink()) {
        m_sink->setCallback([this](const RoutingEvent& e) { seen(e); });
    }
    ~Watch() { m_sink->setCallback(nullptr); }
    /// The chaos thread's view: `name` is down from now until up(name).
    void down(const std::string& name) {
        std::lock_guard lock(m_mutex);
        m_down.insert(name);
        m_foundDead.erase(name);
    }
    // Records the restart time; any answer from `name` after it marks the server as used again.
    void up(const std::string& name) {
        std::lock_guard lock(m_mutex);
        m_down.erase(name);
        m_foundDead.erase(name);
        m_restarted[name] = Clock::now();
    }
    /// A call answered by `name` now.
    void answered(const std::string& name) {
        std::lock_guard lock(m_mutex);
        // `m_usedAgain` is a set, so each restarted server counts once however often it answers.
        if (m_restarted.count(name) && Clock::now() > m_restarted[name]) m_usedAgain.insert(name);
    }
    // The counter is atomic, so it is read without the mutex.
    long chosenWhileKnownDead() const { return m_chosenWhileDead; }
    std::size_t usedAgain() const {
        std::lock_guard lock(m_mutex);
        return m_usedAgain.size();
    }
    std::size_t restarted() const {
        std::lock_guard lock(m_mutex);
        return m_restarted.size();
    }

private:
    // An invalidation marks a server only while the chaos thread has it down. A choice counts
    // against it only when more than one candidate was offered, since with a single candidate
    // there was nothing else to choose.
    void seen(const RoutingEvent& e) {
        const std::string server = e.server.toUtf8();
        std::lock_guard lock(m_mutex);
        if (e.kind == RoutingEvent::ServerInvalidated && m_down.count(server)) m_foundDead.insert(server);
        // A killed server the client already found dead must not be chosen
        // for a session until it is back.
        if (e.kind == RoutingEvent::ServerChosen && e.candidates.size() > 1 && m_foundDead.count(server))
            ++m_chosenWhileDead;
    }
    CSmartRefCountPtr<RoutingEventSink> m_sink;
    mutable std::mutex m_mutex;
    std::set<std::string> m_down, m_foundDead, m_usedAgain;
    std::map<std::string, Clock::time_point> m_restarted;
    std::atomic<long> m_chosenWhileDead{0};
};

/// One client thread: `calls` calls over four sessions, one in five on a
/// cursor.
Tally Client(IServiceMgr& mgr, Road& road, Watch* watch, int thread, int calls, Clock::time_point until,
             std::atomic<bool>& newSessions) {
    Tally t;
    t.latencyMs.reserve(calls);
    ReportDemo::RendererHelperFactory renderers;
    ReportDemo::CursorHelperFactory cursors;
    const auto spec = road.spec();
    for (int i = 0; i < calls || Clock::now() < until; ++i) {
        std::string user = "t" + std::to_string(thread) + "-s" + std::to_string(i % 4);
        // Some scenarios need new sessions now and then.
        if (newSessions && i % 50 == 0) user += "-n" + std::to_string(i);
        const SWCharString uri = SWCharString::FromUtf8(user);
        // Calls 4, 9, 14 and so on, one in five, go to a cursor; the rest render.
        const bool cursor = i % 5 == 4;
        const auto started = Clock::now();
        try {
            std::string server;
            if (cursor) {
                auto svc = mgr.getService(IManagedService::NO_ID, ReportDemo::CursorService, spec, uri, u"", cursors);
                bool finished = false;
                server = CallManaged<ReportDemo::RowCursor>(svc, [&finished](ReportDemo::RowCursor_ptr c) {
                    CORBA::Boolean more = false;
                    ReportDemo::Rows_var rows = c->next(1, more);
                    finished = !more;
                    CORBA::WString_var name = c->serverName();
                    return Text(name.in());
                });
                // A cursor read to its end goes (its helper closes it); the
                // next read starts a new one.
                if (finished) mgr.removeService(IManagedService::NO_ID, ReportDemo::CursorService, spec, uri);
            } else {
                auto svc =
                    mgr.getService(IManagedService::NO_ID, ReportDemo::RendererService, spec, uri, u"", renderers);
                server = CallManaged<ReportDemo::ReportRenderer>(svc, [](ReportDemo::ReportRenderer_ptr r) {
                    CORBA::WString_var name = r->serverName();
                    return Text(name.in());
                });
            }
            ++t.ok;
            // Reported only for calls that succeeded, so `Watch` learns which server really
            // answered.
            if (watch) watch->answered(server);
        } catch (const QUIXFrameworkException& e) {
            // Only a cursor call failing with `ServerFailure` counts as a stateful session
            // reported dead; the same code on a render is a visible failure.
            if (cursor && e.errCode() == QUIXFrameworkException::ServerFailure)
                ++t.statefulDead;
            else
                ++t.failed[std::string(cursor ? "stateful" : "stateless") + " code " + std::to_string(e.errCode()) +
                           " " + OneLine(e.details().toUtf8())];
        } catch (const CORBA::SystemException& e) {
            ++t.failed[std::string(cursor ? "stateful" : "stateless") + " CORBA " + e._name()];
        } catch (const CORBA::UserException& e) {
            ++t.failed[std::string(cursor ? "stateful" : "stateless") + " CORBA " + e._name()];
        }
        t.latencyMs.push_back(Ms(Clock::now() - started));
    }
    return t;
}

// `until` is computed once, so all threads share the same end. With `minSeconds` 0 it is already
// past and each thread makes exactly `o.calls` calls. Each thread writes only its own slot of
// `tallies`, so the slots need no lock.
Tally RunClients(IServiceMgr& mgr, Road& road, Watch* watch, const Options& o, double minSeconds,
                 std::atomic<bool>& newSessions) {
    std::vector<Tally> tallies(o.threads);
    std::vector<std::thread> pool;
    const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(minSeconds));
    for (int t = 0; t < o.threads; ++t)
        pool.emplace_back([&, t] { tallies[t] = Client(mgr, road, watch, t, o.calls, until, newSessions); });
    for (auto& th : pool) th.join();
    Tally all;
    for (const auto& t : tallies) all.merge(t);
    return all;
}

// The baseline: each thread takes one renderer straight from a server's factory and calls
// `serverName` `o.calls` times, with no manager, no session lookup and no error handling.
Tally RawFloor(Road& road, const Options& o) {
    std::vector<Tally> tallies(o.threads);
    std::vector<std::thread> pool;
    for (int t = 0; t < o.threads; ++t)
        pool.emplace_back([&, t] {
            ReportDemo::ReportRenderer_var r = road.rawRenderer(t);
            for (int i = 0; i < o.calls; ++i) {
                const auto started = Clock::now();
                CORBA::WString_var name = r->serverName();
                ++tallies[t].ok;
                tallies[t].latencyMs.push_back(Ms(Clock::now() - started));
            }
        });
    for (auto& th : pool) th.join();
    Tally all;
    for (const auto& t : tallies) all.merge(t);
    return all;
}

// The number of calls is successes plus visible failures plus stateful sessions reported dead.
// `calls_per_s` divides them by the run's wall time, and the percentiles sort `t`'s latencies,
// hence the non-const reference.
Json Report(const std::string& scenario, Tally& t, double seconds, const std::string& faults, const Options& o) {
    long failed = 0;
    for (const auto& [k, n] : t.failed) failed += n;
    return Json{{"scenario", scenario},
                {"call_timeout_ms", o.callTimeout * 1000},
                {"calls", t.ok + failed + t.statefulDead},
                {"ok", t.ok},
                {"failed_visibly", t.failed},
                {"failed_visibly_total", failed},
                {"stateful_dead_code10", t.statefulDead},
                {"calls_per_s", seconds > 0 ? double(t.ok + failed + t.statefulDead) / seconds : 0},
                {"p50_ms", t.percentile(0.50)},
                {"p99_ms", t.percentile(0.99)},
                {"longest_ms", t.longest()},
                {"faults", faults}};
}

/// Runs `during` on its own thread while the clients run.
template <class F>
Json Scenario(const std::string& name, IServiceMgr& mgr, Road& road, const Options& o, Watch* watch, F&& during,
              bool newSessions = false, double minSeconds = 0) {
    // The fault thread starts before the clients and is told to stop only once every client has
    // finished; its return value becomes the "faults" text.
    std::atomic<bool> running{true}, sessions{newSessions};
    std::string faults;
    std::thread chaos([&] { faults = during(running); });
    const auto started = Clock::now();
    Tally t = RunClients(mgr, road, watch, o, minSeconds, sessions);
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    running = false;
    chaos.join();
    return Report(name, t, seconds, faults, o);
}

/// Sleeps up to `seconds` while `running`.
bool Nap(const std::atomic<bool>& running, double seconds) {
    // Sleeps in 20 ms steps, so a stop is noticed within about 20 ms. It returns `running`: false
    // means the scenario ended, true that the full time passed.
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (running && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return running;
}

/// Times `f`; gives {"error": ..., "ms": ...}.
template <class F>
Json Timed(F&& f) {
    // Only `QUIXFrameworkException` and CORBA system exceptions are caught and recorded; the error
    // stays "none" when `f` returns normally.
    const auto started = Clock::now();
    std::string error = "none";
    try {
        f();
    } catch (const QUIXFrameworkException& e) {
        error = "QUIXFrameworkException code " + std::to_string(e.errCode()) + " " + OneLine(e.details().toUtf8());
    } catch (const CORBA::SystemException& e) {
        error = std::string("CORBA ") + e._name();
    }
    return Json{{"error", error}, {"ms", Ms(Clock::now() - started)}};
}

Json Hostile(IServiceMgr& mgr, Road& road, const Options& o) {
    // A peer that accepts and never answers, and one that answers garbage.
    std::atomic<bool> done{false};
    // Each connection is read and never answered until the scenario sets `done`, or for at most 60
    // s.
    quixtest::ScriptedServer silent([&done](int fd) {
        // Reads what comes and never answers, until the scenario ends.
        const auto until = Clock::now() + std::chrono::seconds(60);
        while (!done && Clock::now() < until) quixtest::RecvSome(fd, 100);
    });
    quixtest::ScriptedServer garbage([](int fd) { quixtest::SendAll(fd, std::string(64, '\x7f') + "not a reference"); });
    {
        quixcms::StoreFile store(road.dir() / "cms.db");
        const std::string ior = "corbaloc::127.0.0.1:" + std::to_string(silent.port()) + "/Factory";
        store.writeServer(u"silent-1", u"silent", SWCharString::FromUtf8(ior), true);
    }
    // The render delay is twice the call time-out, for example "10.000000" for a 5 s time-out; the
    // extra arguments make `startServer` register it under the kind "slow".
    road.startServer("slow-1", {"--render-delay", std::to_string(o.callTimeout * 2)});

    // Meanwhile another client keeps opening new sessions (every other
    // request) and calling: its longest wait.
    std::atomic<bool> running{true};
    Tally bystander;
    long bystanderSessions = 0;
    std::thread other([&] {
        ReportDemo::RendererHelperFactory renderers;
        for (long i = 0; running; ++i) {
            const auto started = Clock::now();
            try {
                // Odd requests reuse the one session "bystander"; even ones open a new session
                // "bystander-i", counted in `bystanderSessions`.
                const std::string user = i % 2 ? "bystander" : "bystander-" + std::to_string(i);
                if (i % 2 == 0) ++bystanderSessions;
                auto svc = mgr.getService(IManagedService::NO_ID, ReportDemo::RendererService, road.spec(),
                                          SWCharString::FromUtf8(user), u"", renderers);
                CallManaged<ReportDemo::ReportRenderer>(svc, [](ReportDemo::ReportRenderer_ptr r) {
                    CORBA::WString_var n = r->serverName();
                });
                ++bystander.ok;
            } catch (const QUIXFrameworkException& e) {
                ++bystander.failed["code " + std::to_string(e.errCode()) + " " + OneLine(e.details().toUtf8())];
            } catch (const CORBA::SystemException& e) {
                ++bystander.failed[std::string("CORBA ") + e._name()];
            } catch (...) {
                ++bystander.failed["another exception"];
            }
            bystander.latencyMs.push_back(Ms(Clock::now() - started));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });

    ReportDemo::RendererHelperFactory renderers;
    // Times only getting a session of the kind "silent"; no call is made on it.
    Json silentCall = Timed([&] {
        auto svc =
            mgr.getService(IManagedService::NO_ID, ReportDemo::RendererService, road.spec(u"silent"), u"h1", u"", renderers);
    });
    const std::string garbageCms = "127.0.0.1:" + std::to_string(garbage.port());
    // Uses the garbage listener's address as the management server, so asking it for a factory
    // reference meets the garbage reply.
    Json garbageCall = Timed([&] {
        mgr.getVESKFactoryIOR(MakeSmartRefCount<ServerSpec>(u"", u"report", SWCharString::FromUtf8(garbageCms)), u"");
    });
    // The slow server: it must be known to the management server first.
    for (int i = 0; i < 100; ++i) {
        try {
            mgr.getVESKFactoryIOR(road.spec(u"slow"), u"");
            break;
        } catch (...) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    Json slowCall = Timed([&] {
        auto svc =
            mgr.getService(IManagedService::NO_ID, ReportDemo::RendererService, road.spec(u"slow"), u"h3", u"", renderers);
        CallManaged<ReportDemo::ReportRenderer>(svc, [](ReportDemo::ReportRenderer_ptr r) {
            ReportDemo::Texts none;
            CORBA::WString_var text = r->render(L"slow", none);
        });
    });
    // The bystander runs through all three timed requests and is stopped only after them; its
    // longest wait is therefore measured across all the hostile peers.
    running = false;
    done = true;
    other.join();
    road.killServer("slow-1");
    return Json{{"scenario", "hostile"},
                {"call_timeout_ms", o.callTimeout * 1000},
                {"silent_server", silentCall},
                {"garbage_port_listener", garbageCall},
                {"slow_server", slowCall},
                {"bystander_calls", bystander.ok},
                {"bystander_sessions", bystanderSessions},
                {"bystander_failed", bystander.failed},
                {"bystander_longest_ms", bystander.longest()}};
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    CLI::App app{"The client road under load and faults, on real processes (omniNames, quix-cms, quix-server)."};
    // The ranges are checked by CLI11; `--servers` needs at least two so that a session has
    // another server to move to.
    app.add_option("--threads", o.threads, "client threads")->check(CLI::Range(1, 64));
    app.add_option("--calls", o.calls, "calls per client thread")->check(CLI::Range(1, 10000000));
    app.add_option("--servers", o.servers, "report servers")->check(CLI::Range(2, 20));
    app.add_option("--call-timeout", o.callTimeout, "seconds a remote call may take")->check(CLI::Range(0.1, 600.0));
    app.add_option("--chaos-interval", o.chaosInterval, "seconds between two server kills")->check(CLI::Range(0.2, 600.0));
    app.add_option("--min-seconds", o.minSeconds, "seconds the fault scenarios keep calling at least")
        ->check(CLI::Range(0.0, 3600.0));
    app.add_option("--probe-interval", o.probeInterval, "seconds between two probes of a server found dead")
        ->check(CLI::Range(0.05, 600.0));
    app.add_option("--scenario", o.scenarios, "load, crash, restart-ns, restart-cms, hostile (repeatable)");
    CLI11_PARSE(app, argc, argv);

    // The processes are started before the service manager is initialised.
    Road road(o);
    ServiceMgrFactoryInit init;
    if (!init) {
        std::cerr << "quix-soak: the service manager could not start\n";
        return 1;
    }
    auto mgr = ServiceMgrFactory::getServiceMgr();
    // Seconds are converted to whole milliseconds, truncated: 0.1 gives 100 ms and 2.5 gives 2500
    // ms. The same limit goes to the process ORB and to the manager.
    const auto limit = std::chrono::milliseconds(static_cast<long>(o.callTimeout * 1000));
    QuixORB::ProcessORB::SetCallTimeout(static_cast<unsigned long>(limit.count()));
    mgr->setCallTimeout(limit);
    // Also truncated to milliseconds, for example 0.05 s gives 50 ms.
    mgr->setProbeInterval(std::chrono::milliseconds(static_cast<long>(o.probeInterval * 1000)));

    std::vector<Json> results;
    // Prints each scenario's JSON line as soon as it is ready and keeps it for the table at the
    // end.
    auto print = [&](Json j) {
        std::cout << j.dump() << std::endl;
        results.push_back(std::move(j));
    };
    // Scenarios run in the fixed order of the checks below, whatever order `--scenario` lists them
    // in, and each runs at most once.
    auto has = [&](const char* s) { return std::find(o.scenarios.begin(), o.scenarios.end(), s) != o.scenarios.end(); };

    // No faults, no watch, no new sessions and no minimum time, so each thread makes exactly
    // `o.calls` calls. The raw floor then runs the same threads times calls and is attached under
    // "floor".
    if (has("load")) {
        Json ours = Scenario("load", *mgr, road, o, nullptr, [](const std::atomic<bool>&) { return std::string("none"); });
        const auto started = Clock::now();
        Tally floor = RawFloor(road, o);
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        ours["floor"] = Report("raw omniORB calls", floor, seconds, "none", o);
        print(ours);
    }
    if (has("crash")) {
        Watch watch(*mgr);
        Json j = Scenario(
            "crash", *mgr, road, o, &watch,
            [&](const std::atomic<bool>& running) {
                // Every `chaosInterval` seconds the loop kills one randomly chosen report server
                // and starts it again 0.5 s later.
                std::mt19937 random(std::random_device{}());
                int kills = 0;
                while (Nap(running, o.chaosInterval)) {
                    auto names = road.serverNames();
                    // Only servers named report-…; "slow-1" is kept out by the prefix check.
                    std::erase_if(names, [](const std::string& n) { return n.rfind("report-", 0) != 0; });
                    const std::string victim = names[std::uniform_int_distribution<std::size_t>(0, names.size() - 1)(random)];
                    watch.down(victim);
                    road.killServer(victim);
                    ++kills;
                    // The return value is ignored, so a killed server is always started again,
                    // even when the scenario ends during this pause.
                    Nap(running, 0.5);
                    road.startServer(victim);
                    watch.up(victim);
                }
                return std::to_string(kills) + " SIGKILLs of a report server, each started again 0.5 s later";
            },
            true, o.minSeconds);
        j["chosen_while_known_dead"] = watch.chosenWhileKnownDead();
        // For example "3/4": three of the four restarted servers answered a call after coming
        // back.
        j["restarted_servers_used_again"] = std::to_string(watch.usedAgain()) + "/" + std::to_string(watch.restarted());
        print(j);
    }
    if (has("restart-ns")) {
        print(Scenario("restart-ns", *mgr, road, o, nullptr, [&](const std::atomic<bool>& running) {
            // A single stop of omniNames for 2 s, one second into the load; if the load ends
            // within that second no fault is made.
            if (!Nap(running, 1.0)) return std::string("none (the load ended first)");
            road.names().stop();
            Nap(running, 2.0);
            road.names().start();
            return std::string("omniNames stopped for 2 s and started again");
        }, false, o.minSeconds));
    }
    if (has("restart-cms")) {
        print(Scenario(
            "restart-cms", *mgr, road, o, nullptr,
            [&](const std::atomic<bool>& running) {
                if (!Nap(running, 1.0)) return std::string("none (the load ended first)");
                road.killCms();
                // With the cached entries of the kind "report" dropped, new sessions have to ask
                // the management server while it is down. It starts again at the same address.
                mgr->clearServer(road.spec());  // new sessions need the management server
                Nap(running, 2.0);
                road.startCms();
                return std::string("quix-cms SIGKILLed, started again 2 s later; the client's cache of the kind cleared");
            },
            true, o.minSeconds));
    }
    if (has("hostile")) print(Hostile(*mgr, road, o));

    // The table.
    std::cout << "\n| scenario | load | faults | calls failed visibly | stateful reported dead (code 10) | longest call | "
                 "calls/s | p50 / p99 | floor (raw omniORB) |\n|---|---|---|---|---|---|---|---|---|\n";
    for (auto& r : results) {
        // Hostile results have different fields and are printed in their own rows after this loop.
        if (r["scenario"] == "hostile") continue;
        std::string failedText;
        // Lists each kind of visible failure with its count, or "0" when there were none.
        for (auto& [k, n] : r["failed_visibly"].items()) failedText += k + ": " + std::to_string(n.get<long>()) + "; ";
        if (failedText.empty()) failedText = "0";
        std::string floor = "";
        // Only the load scenario has a floor. `substr(0, 5)` cuts the default six decimals, for
        // example 0.123456 gives "0.123".
        if (r.contains("floor"))
            floor = std::to_string(static_cast<long>(r["floor"]["calls_per_s"].get<double>())) + " calls/s, p50 " +
                    std::to_string(r["floor"]["p50_ms"].get<double>()).substr(0, 5) + " ms";
        char line[1024];
        // `snprintf` truncates a row longer than the 1024-byte buffer rather than overflowing it.
        std::snprintf(line, sizeof line, "| %s | %d threads x %d calls | %s | %s | %ld | %.0f ms | %.0f | %.2f / %.2f ms | %s |\n",
                      r["scenario"].get<std::string>().c_str(), o.threads, o.calls, r["faults"].get<std::string>().c_str(),
                      failedText.c_str(), r["stateful_dead_code10"].get<long>(), r["longest_ms"].get<double>(),
                      r["calls_per_s"].get<double>(), r["p50_ms"].get<double>(), r["p99_ms"].get<double>(), floor.c_str());
        std::cout << line;
    }
    for (auto& r : results) {
        if (r["scenario"] != "hostile") continue;
        // One row per hostile peer, with its error text and how long its single request took.
        for (const char* peer : {"silent_server", "garbage_port_listener", "slow_server"})
            std::cout << "| hostile: " << peer << " | 1 call, call time-out " << r["call_timeout_ms"].get<double>()
                      << " ms | - | " << r[peer]["error"].get<std::string>() << " | - | "
                      << static_cast<long>(r[peer]["ms"].get<double>()) << " ms | - | - | - |\n";
        std::cout << "| hostile: another session meanwhile | " << r["bystander_calls"] << " calls | - | "
                  << r["bystander_failed"].dump() << " | - | " << static_cast<long>(r["bystander_longest_ms"].get<double>())
                  << " ms | - | - | - |\n";
    }
    return 0;
}
