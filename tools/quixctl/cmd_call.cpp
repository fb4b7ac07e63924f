// quixctl call: calls a demo service of a server of a kind through the
// library's service manager, as a client would, and prints each routing
// decision and each call as a JSON line.
#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <quixframework/managedcall.h>
#include <quixframework/rawcmsdirectory.h>
#include <quixframework/rawsocketdirectory.h>
#include <quixframework/servicemgrfactory.h>
#include <quixlibhelper/genericclientexception.h>
#include <quixlibhelper/messageformat.h>
#include <quixlibhelper/metricsserver.h>
#include <quixlibhelper/quixframeworkexception.h>
#include <quixorb/orb.h>
#include <quixorb/squixstring.h>

#include <reportdemo/stubhelpers.h>

#include "commands.h"
#include "jsonline.h"
#include "seconds.h"
#include "serverkit.h"

namespace quixctl {

namespace {

using namespace Roradirezozor301;
using QuixORB::SQUIXString;
using TarnLib301::SWCharString;
using Json = nlohmann::ordered_json;

// The options of one `call`, filled by the CLI options in AddCall and read by Call. An empty
// session makes Call build a URI from the process id, and an empty metrics address starts no
// metrics server. The name, kind and cms strings, with noReplace, only feed the ServerSpec. count,
// rows and attempts are bounded by the option checks; interval 0 means the calls follow each other
// with no pause.
struct Words {
    std::string cms, kind, name, session, service = "renderer", title = "quixctl call", metrics;
    int count = 1, rows = 10, attempts = DefaultCallAttempts;
    double interval = 0, timeout = 10;
    bool noReplace = false;
};

// Dumps compact (indent -1) and keeps non-ASCII as UTF-8. The replace handler turns invalid UTF-8
// in any field into U+FFFD instead of throwing, so a garbled server text still yields a line.
void PrintLine(const Json& line) { PrintJsonLine(line.dump(-1, ' ', false, Json::error_handler_t::replace)); }

/// A text of the library for a JSON field: one line, nothing trailing.
std::string Line(const SWCharString& text) { return OneLine(text).toUtf8(); }

// ordered_json keeps the insertion order, so every routing line has its fields in this order.
// Candidates become an array of UTF-8 names, and the time has millisecond precision with a literal
// Z.
Json EventJson(const RoutingEvent& e) {
    Json candidates = Json::array();
    for (const auto& name : e.candidates) candidates.push_back(name.toUtf8());
    Json line{{"event", RoutingEventKindName(e.kind)},
              {"time", std::string(e.time.FormatA("yyyy-MM-dd'T'HH:mm:ss.fff'Z'"))},
              {"kind", e.serverKind.toUtf8()},
              {"server", e.server.toUtf8()},
              {"from", e.fromServer.toUtf8()},
              {"to", e.toServer.toUtf8()},
              {"candidates", candidates},
              {"position", e.position},
              {"service", e.service.toUtf8()},
              {"session", e.session.toUtf8()},
              {"reason", Line(e.reason)}};
    // A negative elapsedMs leaves the "ms" field out, so it appears only on events that carry a
    // non-negative duration.
    if (e.elapsedMs >= 0) line["ms"] = e.elapsedMs;
    return line;
}

/// The line of a failed call: the exception's type, a number and its text.
Json FailureJson(int n, const std::string& error, std::int64_t code, const std::string& message) {
    // Callers append extra fields after these six, for example "details" and "cause" for a
    // QUIXFrameworkException.
    return Json{{"event", "call"}, {"n", n}, {"ok", false}, {"error", error}, {"code", code}, {"message", message}};
}

/// One call on the renderer: its report, and the server that made it.
Json CallRenderer(const CSmartRefCountPtr<IManagedService>& service, const Words& w, int n, int attempts) {
    // One argument, "call N", so each request carries its call number; the third call sends "call
    // 3".
    ReportDemo::Texts arguments;
    arguments.length(1);
    arguments[0] = SQUIXString::ToCORBA(SWCharString::FromUtf8("call " + std::to_string(n)));
    // The title is converted once, before CallManaged. The lambda captures it and the arguments by
    // reference and only reads them, so running the lambda again with the same service sends the
    // same request.
    const CORBA::WString_var title = SQUIXString::ToCORBA(SWCharString::FromUtf8(w.title));
    struct Answer {
        SWCharString report, server;
    };
    // The lambda copies both strings into SWCharString before returning, while the WString_var
    // holders still own their buffers; those buffers are freed when the lambda ends.
    const Answer answer = CallManaged<ReportDemo::ReportRenderer>(
        service,
        [&](ReportDemo::ReportRenderer_ptr renderer) {
            CORBA::WString_var report = renderer->render(title.in(), arguments);
            CORBA::WString_var server = renderer->serverName();
            return Answer{SQUIXString::ToSWCharString(report.in()), SQUIXString::ToSWCharString(server.in())};
        },
        attempts);
    // The report itself is not printed, only its count of '\n' characters. "a\nb\nc" gives 2, and
    // a report without any newline gives 0.
    std::size_t lines = 0;
    for (char16_t c : std::u16string_view(answer.report)) lines += c == u'\n';
    return Json{{"event", "call"},  {"n", n},     {"ok", true}, {"service", "renderer"},
                {"server", answer.server.toUtf8()}, {"lines", lines}};
}

/// One call on the cursor: the next rows, where it stands, and its server.
Json CallCursor(const CSmartRefCountPtr<IManagedService>& service, const Words& w, int n, int attempts) {
    // The defaults are placeholders that the lambda overwrites on every successful run.
    struct Answer {
        CORBA::ULong rows = 0;
        bool more = false;
        CORBA::Long position = 0;
        SWCharString server;
    };
    const Answer answer = CallManaged<ReportDemo::RowCursor>(
        service,
        [&](ReportDemo::RowCursor_ptr cursor) {
            Answer a;
            CORBA::Boolean more = false;
            // next() returns at most w.rows rows and sets `more` through its out parameter. The
            // length is taken while rows_var still owns the sequence.
            ReportDemo::Rows_var rows = cursor->next(w.rows, more);
            a.rows = rows->length();
            a.more = more;
            // Read after next(), so the printed position is where the cursor stands once this
            // call's rows were read.
            a.position = cursor->position();
            CORBA::WString_var server = cursor->serverName();
            a.server = SQUIXString::ToSWCharString(server.in());
            return a;
        },
        attempts);
    return Json{{"event", "call"},
                {"n", n},
                {"ok", true},
                {"service", "cursor"},
                {"server", answer.server.toUtf8()},
                {"rows", answer.rows},
                {"position", answer.position},
                {"more", answer.more}};
}

int Call(const Words& w) {
    // The fourth argument is always empty, and --no-replace turns the last argument to false.
    auto spec = TarnLib301::MakeSmartRefCount<ServerSpec>(SWCharString::FromUtf8(w.name), SWCharString::FromUtf8(w.kind),
                                                         SWCharString::FromUtf8(w.cms), SWCharString(), !w.noReplace);
    // With no --session, pid 4242 gives "quixctl-call-4242". Every call of one run shares that
    // session, and two processes running at the same time get different ones.
    const SWCharString uri =
        SWCharString::FromUtf8(w.session.empty() ? "quixctl-call-" + std::to_string(::getpid()) : w.session);
    // Any value but "cursor" picks the renderer; the option check admits only these two names.
    const bool cursor = w.service == "cursor";
    ReportDemo::RendererHelperFactory renderers;
    ReportDemo::CursorHelperFactory cursors;
    // The casts give both branches of the conditional one type, the common base. Both factories
    // live on Call's stack, so the reference handed to each getService stays valid through the
    // whole loop.
    IManagedService::IHelperFactory& helpers = cursor ? static_cast<IManagedService::IHelperFactory&>(cursors)
                                                      : static_cast<IManagedService::IHelperFactory&>(renderers);
    const SWCharString serviceName = cursor ? ReportDemo::CursorService : ReportDemo::RendererService;

    // The client's metrics, while the calls run.
    std::unique_ptr<metrics::MetricsServer> metricsServer;
    // The metrics server starts before the service manager, and a bad address ends the command at
    // once. The unique_ptr keeps it serving until Call returns, and its URL is the first line
    // printed.
    if (!w.metrics.empty()) {
        try {
            metricsServer = std::make_unique<metrics::MetricsServer>(w.metrics);
        } catch (const std::exception& e) {
            return Fail(std::string("call: --metrics-port: ") + e.what());
        }
        PrintLine(Json{{"event", "metrics"}, {"url", metricsServer->url() + "/metrics"}});
    }

    ServiceMgrFactoryInit init;
    // Nothing remote has been set up yet when this fails. init stays alive for the rest of Call,
    // across every call.
    if (!init) return Fail("call: the service manager could not start (see the trace)");
    const CSmartRefCountPtr<IServiceMgr> mgr = ServiceMgrFactory::getServiceMgr();
    // Every remote wait ends: the calls, the binding, the look-ups and the
    // directories' own waits (the management server's port listener among
    // them), which is why the manager gets directories made here.
    const auto limit = Millis(w.timeout);
    // The same limit goes to the process ORB, the manager, the bootstrap directory and the CMS
    // directory, all before the first getService.
    QuixORB::ProcessORB::SetCallTimeout(static_cast<unsigned long>(limit.count()));
    mgr->setCallTimeout(limit);
    mgr->setBootstrapDirectory(TarnLib301::MakeSmartRefCount<RawSocketDirectory>(limit));
    const auto directory = TarnLib301::MakeSmartRefCount<RawCMSDirectory>();
    directory->setCallTimeout(limit);
    mgr->setDirectory(directory);
    const CSmartRefCountPtr<RoutingEventSink> sink = mgr->getEventSink();
    // A null sink prints no routing lines, only call lines. Otherwise each event is printed as it
    // arrives, between the call lines.
    if (sink) sink->setCallback([](const RoutingEvent& e) { PrintLine(EventJson(e)); });

    bool failed = false;
    for (int n = 1; n <= w.count; ++n) {
        // The sleep happens only between calls: --count 3 --interval 2 waits twice, about four
        // seconds on top of the calls.
        if (n > 1 && w.interval > 0) std::this_thread::sleep_for(std::chrono::duration<double>(w.interval));
        // The try wraps one call, so a failed call prints its line and the loop goes on; `failed`
        // keeps the exit status.
        try {
            // Asked for on every call: the same service while it lives, a
            // new one after it was given up (a stateful service killed).
            const CSmartRefCountPtr<IManagedService> service =
                mgr->getService(IManagedService::NO_ID, serviceName, spec, uri, SWCharString(), helpers);
            PrintLine(cursor ? CallCursor(service, w, n, w.attempts) : CallRenderer(service, w, n, w.attempts));
        } catch (const QUIXFrameworkException& e) {
            failed = true;
            Json line = FailureJson(n, "QUIXFrameworkException", e.errCode(), Line(e.toString()));
            line["details"] = Line(e.details());
            // details is always written, but cause only when it is non-empty.
            if (!e.cause().empty()) line["cause"] = Line(e.cause());
            PrintLine(line);
        } catch (const ReportDemo::ReportFailure& e) {
            failed = true;
            // ReportFailure carries only a reason, so its code is 0.
            PrintLine(FailureJson(n, "ReportDemo::ReportFailure", 0, Line(SQUIXString::ToSWCharString(e.reason.in()))));
        } catch (const CORBA::Exception& e) {
            failed = true;
            // Any other CORBA exception goes through GenericClientException for its code and
            // reason line. The error field is "CORBA::" followed by the exception's _name().
            const GenericClientException mapped(e);
            PrintLine(FailureJson(n, std::string("CORBA::") + e._name(), mapped.get_ErrorCode(),
                                  Line(mapped.get_ReasonLine())));
        }
    }
    // Cleared so that routing events the manager reports after the loop print nothing past the
    // command's last line.
    if (sink) sink->setCallback(nullptr);
    return failed ? kExitFailed : kExitOk;
}

}  // namespace

void AddCall(CLI::App& root) {
    CLI::App& call = AddCommand(
        root, "call", "call a demo service through the service manager, with failover",
        "Brings up the library's service manager, which finds a server of --kind\n"
        "through the management server --cms (HOST or HOST:PORT, port 6400 when left\n"
        "out), binds the service through the server's factory and keeps it for the\n"
        "session --session. Then makes --count calls, --interval seconds apart: the\n"
        "stateless renderer renders a report (--title); the stateful cursor reads the\n"
        "next --rows rows. A call that fails on a lost server is tried again, up to\n"
        "--attempts times: the renderer moves to another server of the kind; the\n"
        "cursor cannot move, is given up (QUIXFrameworkException code 10) and the next\n"
        "call gets a new one.\n"
        "Prints one JSON line per routing decision of the manager:\n"
        "  {\"event\": \"server-chosen\"|\"cache-refreshed\"|\"server-invalidated\"|\n"
        "   \"server-restored\"|\"group-spilled\"|\"service-rebound\"|\"service-killed\"|\n"
        "   \"service-suspended\"|\"session-expired\"|\"session-redirected\", \"time\",\n"
        "   \"kind\", \"server\", \"from\", \"to\", \"candidates\", \"position\", \"service\",\n"
        "   \"session\", \"reason\"}\n"
        "and one per call:\n"
        "  {\"event\": \"call\", \"n\", \"ok\": true, \"service\", \"server\", ...} (renderer:\n"
        "   \"lines\"; cursor: \"rows\", \"position\", \"more\")\n"
        "  {\"event\": \"call\", \"n\", \"ok\": false, \"error\", \"code\", \"message\"} (a\n"
        "   QUIXFrameworkException also \"details\" and, when known, \"cause\": why, e.g.\n"
        "   \"connection refused\")\n"
        "A failed call does not end the command; the exit status is 1 when any failed.");
    // Shared so the options can write into it at parse time and the run callback, which holds its
    // own copy of the pointer, can read it later.
    auto w = std::make_shared<Words>();
    call.add_option("--cms", w->cms, "the management server: HOST or HOST:PORT")->required();
    call.add_option("--kind", w->kind, "the kind of server (e.g. report)")->required();
    call.add_option("--name", w->name, "a server of the kind by name (default: the manager chooses)");
    call.add_flag("--no-replace", w->noReplace, "never move to another server than --name");
    call.add_option("--session", w->session, "the session's user URI (default: one of this process)");
    call.add_option("--service", w->service, "renderer (stateless) or cursor (stateful)")
        ->check(CLI::IsMember({"renderer", "cursor"}))
        ->capture_default_str();
    call.add_option("--count", w->count, "the number of calls")->check(CLI::Range(1, 1000000))->capture_default_str();
    AddSeconds(call, "--interval", w->interval, 0, 3600, "seconds between two calls");
    call.add_option("--title", w->title, "the renderer's report title")->capture_default_str();
    call.add_option("--rows", w->rows, "rows per cursor call")->check(CLI::Range(1, 1000))->capture_default_str();
    call.add_option("--attempts", w->attempts, "tries of one call, the first included")
        ->check(CLI::Range(1, 100))
        ->capture_default_str();
    call.add_option("--metrics-port", w->metrics,
                    "serve the client's metrics (Prometheus text format) at http://[HOST:]PORT/metrics while the "
                    "calls run; HOST is 127.0.0.1 unless given, PORT 0 takes a free one (first line: "
                    "{\"event\": \"metrics\", \"url\"})")
        ->check(quixserverkit::HttpAddress());
    // The 0.001 lower bound keeps every remote wait limit above zero.
    AddSeconds(call, "--timeout", w->timeout, 0.001, 3600,
               "seconds each remote wait may take (the management server's port listener included)");
    // Call's return value becomes the command's exit status handling; it runs only after every
    // option check has passed.
    OnRun(call, [w] { return Call(*w); });
}

}  // namespace quixctl
