// quix-lab-client: the client host of the lab (scripts/lab.sh). Runs a load
// of stateless renders and stateful cursor reads through one service
// manager, with new sessions arriving all the time, until it is told to stop
// (SIGTERM, SIGINT or --seconds). It writes one JSON line per request (what
// it asked, how long it took, the server it was bound to and the one that
// answered, the error if any) and one per routing event, each stamped with
// the wall clock in milliseconds, so that the lab's checker can hold them
// against the times of its faults.
#include <signal.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include <quixframework/managedcall.h>
#include <quixframework/servicemgrfactory.h>
#include <quixlibhelper/genericclientexception.h>
#include <quixlibhelper/messageformat.h>
#include <quixlibhelper/quixframeworkexception.h>
#include <quixorb/orb.h>
#include <quixorb/squixstring.h>
#include <reportdemo/services.h>
#include <reportdemo/stubhelpers.h>

using namespace Roradirezozor301;
using TarnLib301::CSmartRefCountPtr;
using TarnLib301::MakeSmartRefCount;
using TarnLib301::SWCharString;
using Json = nlohmann::json;

namespace {

// Settings from the command line: all durations are in seconds except pauseMs, and each is turned
// into milliseconds where it is used.
struct Options {
    std::string cms, kind = "report", callsLog, eventsLog;
    int threads = 4;
    double seconds = 0, callTimeout = 2, probeInterval = 1, clearEvery = 2, pauseMs = 5;
    int newSessionEvery = 10;
};

// Set by the signal handler or by main's time limit; each client thread checks it only before a
// request, so a request already under way is finished and logged.
std::atomic<bool> g_stop{false};

// Does nothing but store to the atomic flag.
void OnSignal(int) { g_stop = true; }

/// Milliseconds of the wall clock (shared by every process of the lab).
double Now() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

/// A file of JSON lines written by several threads.
class Lines {
public:
    // Truncates any existing file; if the file cannot be opened, the constructor throws before any
    // client thread has started.
    explicit Lines(const std::string& path) : m_out(path, std::ios::trunc) {
        if (!m_out) throw std::runtime_error("cannot write " + path);
    }
    void write(const Json& line) {
        // One mutex per file keeps each line whole when client threads and the routing event
        // callback write at the same time.
        std::lock_guard lock(m_mutex);
        m_out << line.dump() << '\n';
        if (++m_count % 256 == 0) m_out.flush();
    }
    void flush() {
        std::lock_guard lock(m_mutex);
        m_out.flush();
    }

private:
    std::mutex m_mutex;
    std::ofstream m_out;
    // Lines written so far; used only to space out the flushes.
    long m_count = 0;
};

std::string Text(const SWCharString& s) { return s.toUtf8(); }

// Converts the ORB's wide string through SWCharString so that both overloads produce UTF-8 the
// same way.
std::string Text(const CORBA::WChar* text) { return QuixORB::SQUIXString::ToSWCharString(text).toUtf8(); }

/// One client thread: requests over four sessions of its own, one in five
/// on a cursor, and a new session every `newSessionEvery` requests.
void Client(IServiceMgr& mgr, const Options& o, int thread, Lines& calls) {
    ReportDemo::RendererHelperFactory renderers;
    ReportDemo::CursorHelperFactory cursors;
    // One spec per thread, built from the kind and the management server; every request of the
    // thread uses it.
    const auto spec = MakeSmartRefCount<ServerSpec>(u"", SWCharString::FromUtf8(o.kind), SWCharString::FromUtf8(o.cms));
    for (long i = 0; !g_stop; ++i) {
        // With newSessionEvery 10, requests 0, 10, 20 and so on are fresh; a value of 0 turns
        // fresh sessions off and keeps the modulo from dividing by zero.
        const bool fresh = o.newSessionEvery > 0 && i % o.newSessionEvery == 0;
        // Fresh users are named by their request number (e.g. t2-n10) and never repeat, while the
        // other requests cycle over four reused names, t2-s0 to t2-s3, by i % 4.
        const std::string user =
            "t" + std::to_string(thread) + (fresh ? "-n" + std::to_string(i) : "-s" + std::to_string(i % 4));
        const SWCharString uri = SWCharString::FromUtf8(user);
        // A cursor is read only on requests that are not fresh and where i % 5 is 4, e.g. 4, 9 and
        // 14.
        const bool cursor = !fresh && i % 5 == 4;
        Json line{{"t", Now()}, {"thread", thread}, {"stateful", cursor}, {"new", fresh}};
        // The steady clock measures the duration, while t uses the wall clock so that it can be
        // matched with other processes.
        const auto started = std::chrono::steady_clock::now();
        std::string bound, server, error;
        try {
            if (cursor) {
                auto svc = mgr.getService(IManagedService::NO_ID, ReportDemo::CursorService, spec, uri, u"", cursors);
                // bound is read from the service before the call, server from the remote object
                // during the call, and both are logged side by side.
                bound = Text(svc->getSvr()->getName());
                bool finished = false;
                // Reads one row; more being false means the cursor is exhausted.
                server = CallManaged<ReportDemo::RowCursor>(svc, [&finished](ReportDemo::RowCursor_ptr c) {
                    CORBA::Boolean more = false;
                    ReportDemo::Rows_var rows = c->next(1, more);
                    finished = !more;
                    CORBA::WString_var name = c->serverName();
                    return Text(name.in());
                });
                // An exhausted cursor's service is removed so that the session's name does not
                // keep a finished cursor.
                if (finished) mgr.removeService(IManagedService::NO_ID, ReportDemo::CursorService, spec, uri);
            } else {
                auto svc = mgr.getService(IManagedService::NO_ID, ReportDemo::RendererService, spec, uri, u"", renderers);
                bound = Text(svc->getSvr()->getName());
                server = CallManaged<ReportDemo::ReportRenderer>(svc, [](ReportDemo::ReportRenderer_ptr r) {
                    CORBA::WString_var name = r->serverName();
                    return Text(name.in());
                });
            }
        } catch (const QUIXFrameworkException& e) {
            // Framework errors are logged with their code and their details on one line; ORB
            // errors are logged by their exception name only.
            error = "code " + std::to_string(e.errCode()) + " " + OneLine(e.details()).toUtf8();
        } catch (const CORBA::SystemException& e) {
            error = std::string("CORBA ") + e._name();
        } catch (const CORBA::UserException& e) {
            error = std::string("CORBA ") + e._name();
        }
        // The duration covers getService, the call and any removal, in milliseconds.
        line["d"] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        line["bound"] = bound;
        line["server"] = server;
        line["ok"] = error.empty();
        if (!error.empty()) line["error"] = error;
        calls.write(line);
        // pauseMs may be fractional, so it is slept in microseconds, e.g. 2.5 becomes 2500 µs; 0
        // skips the pause.
        if (o.pauseMs > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long>(o.pauseMs * 1000)));
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    CLI::App app{"The lab's client host: a load of stateless and stateful calls with new sessions arriving all the "
                 "time, logged as JSON lines."};
    app.add_option("--cms", o.cms, "the management server's HOST[:PORT]")->required();
    app.add_option("--kind", o.kind, "the kind of server")->capture_default_str();
    app.add_option("--threads", o.threads, "client threads")->check(CLI::Range(1, 64))->capture_default_str();
    app.add_option("--seconds", o.seconds, "seconds to run (0: until SIGTERM or SIGINT)")->check(CLI::Range(0.0, 86400.0));
    app.add_option("--call-timeout", o.callTimeout, "seconds a remote call may take")->check(CLI::Range(0.1, 600.0));
    app.add_option("--probe-interval", o.probeInterval, "seconds between probes of a server found dead")
        ->check(CLI::Range(0.05, 600.0));
    app.add_option("--clear-every", o.clearEvery, "seconds between forgetting the kind's cached servers, so that new "
                                                  "sessions ask the management server (0: never)")
        ->check(CLI::Range(0.0, 3600.0));
    app.add_option("--pause-ms", o.pauseMs, "milliseconds each thread rests between requests")->check(CLI::Range(0.0, 10000.0));
    app.add_option("--new-session-every", o.newSessionEvery, "a new session every N requests of a thread (0: none)")
        ->check(CLI::Range(0, 1000000));
    app.add_option("--calls-log", o.callsLog, "the JSON lines of the requests")->required();
    app.add_option("--events-log", o.eventsLog, "the JSON lines of the routing events")->required();
    // Returns from main at this point on invalid options or a help request, before any handler,
    // manager or file exists.
    CLI11_PARSE(app, argc, argv);

    ::signal(SIGTERM, OnSignal);
    ::signal(SIGINT, OnSignal);
    // Checked before getServiceMgr is asked for the manager; it stays alive until main returns.
    ServiceMgrFactoryInit init;
    if (!init) {
        std::cerr << "quix-lab-client: the service manager could not start\n";
        return 1;
    }
    auto mgr = ServiceMgrFactory::getServiceMgr();
    // One limit is given to both the ORB and the manager, e.g. 2 seconds becomes 2000 ms.
    const auto limit = std::chrono::milliseconds(static_cast<long>(o.callTimeout * 1000));
    QuixORB::ProcessORB::SetCallTimeout(static_cast<unsigned long>(limit.count()));
    mgr->setCallTimeout(limit);
    // e.g. the default of 1 second becomes 1000 ms, and the minimum of 0.05 becomes 50 ms.
    mgr->setProbeInterval(std::chrono::milliseconds(static_cast<long>(o.probeInterval * 1000)));

    Lines calls(o.callsLog), events(o.eventsLog);
    // Installed before the client threads start, so routing events caused by their first requests
    // are logged too.
    mgr->getEventSink()->setCallback([&events](const RoutingEvent& e) {
        Json line{{"t", Now()},
                  {"event", RoutingEventKindName(e.kind)},
                  {"server", Text(e.server)},
                  {"kind", Text(e.serverKind)},
                  {"from", Text(e.fromServer)},
                  {"to", Text(e.toServer)},
                  {"reason", OneLine(e.reason).toUtf8()}};
        events.write(line);
    });
    // Printed on standard output with the wall clock, marking when logging has begun.
    std::cout << Json{{"event", "ready"}, {"t", Now()}}.dump() << std::endl;

    std::vector<std::thread> threads;
    // Each thread shares mgr, the options and the calls file by reference and gets its own index
    // by value.
    for (int t = 0; t < o.threads; ++t) threads.emplace_back([&, t] { Client(*mgr, o, t, calls); });
    const auto started = std::chrono::steady_clock::now();
    // Built like the threads' specs, so that clearServer names the same kind and management
    // server.
    const auto spec = MakeSmartRefCount<ServerSpec>(u"", SWCharString::FromUtf8(o.kind), SWCharString::FromUtf8(o.cms));
    auto lastClear = started;
    // Wakes every 50 ms, so a stop from --seconds and each clearing can come up to about 50 ms
    // late.
    while (!g_stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const auto now = std::chrono::steady_clock::now();
        // Setting the flag here also stops the client threads after their current requests.
        if (o.seconds > 0 && now - started > std::chrono::duration<double>(o.seconds)) g_stop = true;
        // With clearEvery 2, the cached servers are forgotten about every 2 seconds, counted from
        // the previous clearing.
        if (o.clearEvery > 0 && now - lastClear > std::chrono::duration<double>(o.clearEvery)) {
            mgr->clearServer(spec);
            lastClear = now;
        }
    }
    // Joined first, so that no client writes to the calls file after it is flushed.
    for (auto& t : threads) t.join();
    // Removed before events goes out of scope, because the callback holds a reference to it.
    mgr->getEventSink()->setCallback(nullptr);
    // Writes out the lines still buffered since the last 256th.
    calls.flush();
    events.flush();
    std::cout << Json{{"event", "stopped"}, {"t", Now()}}.dump() << std::endl;
    return 0;
}
