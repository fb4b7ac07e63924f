// The reference server (quix-server) as a real process behind its port
// listener: what a client sees of the library's factory over the wire, and
// how the process starts, refuses to start and ends.
#include <quixlibhelper/getior.h>
#include <quixlibhelper/version.h>

#include <quixorb/squixstring.h>

#include <reportdemo/services.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <functional>
#include <string>
#include <thread>

#include "quixtest/freeport.h"
#include "quixtest/omninames.h"
#include "quixtest/omniorbenv.h"
#include "quixtest/runprocess.h"
#include "serverfixtures.h"

using namespace Roradirezozor301;
using discoverytest::AskPort;
using discoverytest::PortAnswer;
using discoverytest::ReferenceServer;

namespace {

std::string Text(const CORBA::WChar* text) { return QuixORB::SQUIXString::ToSWCharString(text).toUtf8(); }

std::vector<std::string> ListenArgs(std::uint16_t port, const std::string& name = "report-server-1") {
    return {"--name", name, "--kind", "ReportServer", "--listen", "127.0.0.1:" + std::to_string(port)};
}

#define REQUIRE_SERVER() \
    if (!ReferenceServer::Available()) GTEST_SKIP() << "quix-server was not built"

}  // namespace

// The ready line names the server, and the port listener hands out the same
// reference. Bring-up options of the library are accepted beside the
// server's own.
TEST(QuixServer, ReadyBehindItsPort) {
    REQUIRE_SERVER();
    const std::uint16_t port = quixtest::FreeLoopbackPort();
    auto args = ListenArgs(port);
    args.insert(args.end(), {"-protocol", "plain"});
    ReferenceServer server(args);
    const auto& ready = server.ready();
    ASSERT_TRUE(ready.is_object());
    EXPECT_EQ(ready["name"], "report-server-1");
    EXPECT_EQ(ready["kind"], "ReportServer");
    EXPECT_EQ(ready["port"], port);
    EXPECT_EQ(ready["registered"], false);

    const PortAnswer answer = AskPort(port, "reportserver");
    ASSERT_EQ(answer.status, GETIOR_OK);
    EXPECT_EQ(answer.reference, ready["ior"]);
    EXPECT_EQ(answer.name, "report-server-1");
    EXPECT_EQ(AskPort(port, "OtherKind").status, GETIOR_FAILED);
}

// Over the wire: the simple queries answer, the service operations of the
// base are refused with connection_failure 1024 / sev_error / their name.
TEST(QuixServer, AnswersQueriesAndRefusesServiceOperations) {
    REQUIRE_SERVER();
    ReferenceServer server(ListenArgs(quixtest::FreeLoopbackPort()));
    ImplServ_VESKFactory_var factory = server.factory();
    ASSERT_FALSE(CORBA::is_nil(factory));

    EXPECT_TRUE(factory->isServerReady());
    CORBA::WString_var info = factory->versionInfo(), version = factory->getVersion(), started = factory->startTime();
    EXPECT_EQ(Text(info.in()), QUIXLIB_VERSION_STRING);
    EXPECT_EQ(Text(version.in()), QUIXLIB_VERSION_STRING);
    const std::string startTime = Text(started.in());
    ASSERT_EQ(startTime.size(), std::string("Thu Jan 01 00:00:00 1970\n").size()) << startTime;
    EXPECT_EQ(startTime.back(), '\n');

    using Call = std::function<void(ImplServ_VESKFactory_ptr)>;
    const std::pair<const char*, Call> refused[] = {
        {"newBrowser", [](auto f) { CORBA::Object_var o = f->newBrowser(L"browser", L"session"); }},
        {"getQUIXSchema", [](auto f) { CORBA::WString_var s = f->getQUIXSchema(); }},
        {"getServiceSchema", [](auto f) { CORBA::WString_var s = f->getServiceSchema(L"InfoStore"); }},
        {"isServerShutdown", [](auto f) { f->isServerShutdownPending(); }},
        {"isShareable", [](auto f) { f->isShareable(); }},
        {"isTerminateOnIdle", [](auto f) { f->isTerminateOnIdle(); }},
        {"maxConnects", [](auto f) { f->maxConnects(); }},
        {"currentConnects", [](auto f) { f->currentConnects(); }},
        {"getServices", [](auto f) {
             QUIX_SeqNames names;
             ImplServ_SeqObjects_var s = f->newServices(names, L"session");
         }},
    };
    for (const auto& [reason, call] : refused) {
        SCOPED_TRACE(reason);
        try {
            call(factory.in());
            ADD_FAILURE() << "the call was not refused";
        } catch (const ImplServ_VESKFactory_connection_failure& e) {
            EXPECT_EQ(e.errNum, 1024);
            EXPECT_EQ(e.severity, QUIX_sev_error);
            EXPECT_EQ(Text(e.reason.in()), reason);
        }
    }
}

// The demo services: the renderer answers every session alike, a cursor
// remembers its position, an unknown service is nil, and the cursors of a
// session that stays idle past the time-out are gone.
TEST(QuixServer, HandsOutItsDemoServices) {
    REQUIRE_SERVER();
    auto args = ListenArgs(quixtest::FreeLoopbackPort(), "demo-1");
    args.insert(args.end(), {"--idle-timeout", "0.5"});
    ReferenceServer server(args);
    ImplServ_VESKFactory_var factory = server.factory();
    ASSERT_FALSE(CORBA::is_nil(factory));

    QUIX_SeqNames_var names = factory->getServices();
    ASSERT_EQ(names->length(), 2u);
    EXPECT_EQ(Text(names[0].in()), "ReportRenderer");
    EXPECT_EQ(Text(names[1].in()), "RowCursor");
    CORBA::Object_var unknown = factory->newService(L"InfoStore", L"session-a");
    EXPECT_TRUE(CORBA::is_nil(unknown));

    CORBA::Object_var obj = factory->newService(L"reportrenderer", L"session-a");
    ReportDemo::ReportRenderer_var renderer = ReportDemo::ReportRenderer::_narrow(obj);
    ASSERT_FALSE(CORBA::is_nil(renderer));
    ReportDemo::Texts lines(2);
    lines.length(2);
    lines[0] = CORBA::wstring_dup(L"north");
    lines[1] = CORBA::wstring_dup(L"south");
    CORBA::WString_var report = renderer->render(L"Sales", lines);
    EXPECT_EQ(Text(report.in()), "Sales\n1. north\n2. south\n");
    CORBA::WString_var answeredBy = renderer->serverName();
    EXPECT_EQ(Text(answeredBy.in()), "demo-1");

    obj = factory->newService(L"RowCursor", L"session-a");
    ReportDemo::RowCursor_var cursor = ReportDemo::RowCursor::_narrow(obj);
    ASSERT_FALSE(CORBA::is_nil(cursor));
    CORBA::Boolean more = false;
    ReportDemo::Rows_var rows = cursor->next(3, more);
    ASSERT_EQ(rows->length(), 3u);
    EXPECT_EQ(rows[2].number, 3);
    EXPECT_TRUE(more);
    rows = cursor->next(2, more);
    EXPECT_EQ(rows[0].number, 4);
    EXPECT_EQ(cursor->position(), 5);
    EXPECT_THROW(cursor->next(0, more), ReportDemo::ReportFailure);

    // Idle past the time-out: the session's cursor is gone, the renderer stays.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(cursor->_non_existent());
    EXPECT_FALSE(renderer->_non_existent());
}

// SIGTERM and SIGINT end the server with status 0; its listener is gone.
TEST(QuixServer, EndsOnSignals) {
    REQUIRE_SERVER();
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        const std::uint16_t port = quixtest::FreeLoopbackPort();
        ReferenceServer server(ListenArgs(port));
        server.kill(signal);
        const auto stopped = server.waitFor("stopped");
        ASSERT_TRUE(stopped);
        EXPECT_EQ((*stopped)["code"], 0);
        EXPECT_EQ(server.wait(), 0);
        EXPECT_EQ(AskPort(port, "ReportServer").status, GETIOR_REFUSED);
    }
}

// A remote killServer deactivates the factory and ends the process.
TEST(QuixServer, RemoteKillEndsTheProcess) {
    REQUIRE_SERVER();
    const std::uint16_t port = quixtest::FreeLoopbackPort();
    ReferenceServer server(ListenArgs(port));
    ImplServ_VESKFactory_var factory = server.factory();
    factory->killServer(7);
    EXPECT_EQ(server.wait(), 0);
    EXPECT_EQ(AskPort(port, "ReportServer").status, GETIOR_REFUSED);
    EXPECT_THROW(factory->isServerReady(), CORBA::SystemException);
}

// The failure says it once: the message is the sentence, the factory's own
// addition stands apart in "details".
TEST(QuixServer, PortInUseFailsTheStart) {
    REQUIRE_SERVER();
    const std::uint16_t port = quixtest::FreeLoopbackPort();
    ReferenceServer first(ListenArgs(port));
    ReferenceServer second(ListenArgs(port, "report-server-2"), false);
    const auto failed = second.waitFor("failed");
    ASSERT_TRUE(failed);
    EXPECT_EQ((*failed)["code"], 1);  // ERR_Socket
    EXPECT_EQ((*failed)["message"], "Socket error: Port " + std::to_string(port) + " is already in use.");
    EXPECT_EQ((*failed)["details"], "Port is in use: " + std::to_string(port));
    EXPECT_EQ(second.wait(), 1);
    EXPECT_EQ(AskPort(port, "ReportServer").name, "report-server-1");
}

// A stop (SIGTERM, SIGINT) while a render runs: the server leaves the naming
// service and closes its port listener at once, while the render goes on;
// then the render's reply reaches its client, and so does the answer of the
// client's next call of the same work right after it (the server's name, as
// quixctl call asks), and the process ends with 0.
TEST(QuixServer, AGracefulStopDeliversTheRepliesOfCallsInFlight) {
    REQUIRE_SERVER();
    quixtest::IsolateOmniORBConfig();
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        quixtest::OmniNames names;
        const std::uint16_t port = quixtest::FreeLoopbackPort();
        auto args = ListenArgs(port, "slow-1");
        args.insert(args.end(), {"--ns", names.uri(), "--render-delay", "3"});
        ReferenceServer server(args);
        ASSERT_EQ(server.ready()["registered"], true);
        const auto listed = [&] {
            const auto entries = names.list(quixtest::OmniNames::Stringify("com.velmor.quix"));
            return std::find(entries.begin(), entries.end(),
                             quixtest::OmniNames::Stringify("slow-1", "ReportServer")) != entries.end();
        };
        ASSERT_TRUE(listed());

        ImplServ_VESKFactory_var factory = server.factory();
        CORBA::Object_var obj = factory->newService(L"ReportRenderer", L"session-a");
        ReportDemo::ReportRenderer_var renderer = ReportDemo::ReportRenderer::_narrow(obj);
        ASSERT_FALSE(CORBA::is_nil(renderer));
        std::atomic<bool> answered{false};
        std::string report, answeredBy, failure;
        std::thread client([&] {
            try {
                CORBA::WString_var text = renderer->render(L"Late", ReportDemo::Texts());
                answered = true;
                report = Text(text.in());
                CORBA::WString_var name = renderer->serverName();
                answeredBy = Text(name.in());
            } catch (const CORBA::Exception& e) {
                failure = e._name();
            }
            answered = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the render runs
        server.kill(signal);

        // No new session meanwhile: out of the naming service, port closed.
        ASSERT_TRUE(server.waitFor("unregistered", std::chrono::seconds(10)));
        EXPECT_FALSE(listed());
        EXPECT_EQ(AskPort(port, "ReportServer").status, GETIOR_REFUSED);
        EXPECT_FALSE(answered) << "the render ended before the server unregistered";

        client.join();
        EXPECT_EQ(failure, "");
        EXPECT_EQ(report, "Late\n");
        EXPECT_EQ(answeredBy, "slow-1");
        const auto stopped = server.waitFor("stopped");
        ASSERT_TRUE(stopped);
        EXPECT_EQ((*stopped)["code"], 0);
        EXPECT_FALSE(server.saw("stop-timed-out"));
        EXPECT_EQ(server.wait(), 0);
    }
}

// The wait for calls in flight has its bound (--stop-timeout): past it the
// process ends, the call still running is cut off.
TEST(QuixServer, AGracefulStopWaitsNoLongerThanItsBound) {
    REQUIRE_SERVER();
    auto args = ListenArgs(quixtest::FreeLoopbackPort(), "slower-1");
    args.insert(args.end(), {"--render-delay", "20", "--stop-timeout", "0.5"});
    ReferenceServer server(args);
    ImplServ_VESKFactory_var factory = server.factory();
    CORBA::Object_var obj = factory->newService(L"ReportRenderer", L"session-a");
    ReportDemo::ReportRenderer_var renderer = ReportDemo::ReportRenderer::_narrow(obj);
    ASSERT_FALSE(CORBA::is_nil(renderer));
    std::thread client([&] { EXPECT_THROW(renderer->render(L"Never", ReportDemo::Texts()), CORBA::SystemException); });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    server.kill(SIGTERM);
    const auto timedOut = server.waitFor("stop-timed-out");
    ASSERT_TRUE(timedOut);
    EXPECT_EQ((*timedOut)["seconds"], 0.5);
    // Ended long before the render would have.
    EXPECT_EQ(server.wait(std::chrono::seconds(10)), 0);
    client.join();
}

TEST(QuixServer, RefusesBadCommandLines) {
    REQUIRE_SERVER();
    quixtest::IsolateOmniORBConfig();
    const std::string program = ReferenceServer::Path();
    const std::vector<std::string> base = {program, "--name", "n", "--kind", "k"};
    const std::vector<std::vector<std::string>> bad = {
        {"--listen", "1234:5000"},        // a host of digits only
        {"--listen", "myhost:0"},         // no port
        {"--listen", "myhost:70000"},
        {"--listen", "127.0.0.1:5000", "--bogus"},
        {"--listen", "127.0.0.1:5000", "-unknown_bring_up"},
        {"--listen", "127.0.0.1:5000", "--render-delay", "nan"},  // numbers of seconds are finite and bounded
        {"--listen", "127.0.0.1:5000", "--stop-timeout", "-1"},
        {"--listen", "127.0.0.1:5000", "--idle-timeout", "inf"},
    };
    for (const auto& extra : bad) {
        auto argv = base;
        argv.insert(argv.end(), extra.begin(), extra.end());
        SCOPED_TRACE(argv.back());
        const auto result = quixtest::RunProcess(argv);
        EXPECT_EQ(result.exitCode, 2) << result.out << result.err;
    }
    EXPECT_EQ(quixtest::RunProcess({program, "--kind", "k", "--listen", "5000"}).exitCode, 2);
    // Neither a naming service nor a port: the library refuses to start.
    const auto nothing = quixtest::RunProcess({program, "--name", "n", "--kind", "k", "--orb-host", "127.0.0.1"});
    EXPECT_EQ(nothing.exitCode, 1);
    EXPECT_NE(nothing.out.find("\"code\":4"), std::string::npos) << nothing.out;
}
