// quixctl discover against a real omniNames and reference server: one check
// printing the live servers, and the event stream of --watch.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <memory>

#include <nlohmann/json.hpp>

#include <tarnlib/registry.h>

#include "quixctl_run.h"
#include "quixtest/childprocess.h"
#include "quixtest/freeport.h"
#include "quixtest/omninames.h"
#include "quixtest/omniorbenv.h"
#include "quixtest/referenceserver.h"
#include "quixtest/scriptedserver.h"
#include "quixtest/tempregistry.h"

using namespace quixctltest;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

/// A reference server registered in `names`; started once its ready line came.
std::unique_ptr<quixtest::ChildProcess> StartServer(const quixtest::OmniNames& names, const std::string& name) {
    auto server = std::make_unique<quixtest::ChildProcess>(
        QUIX_SERVER_PATH, std::vector<std::string>{"--name", name, "--kind", "ReportServer", "--ns", names.uri(),
                                                   "--context", "cli.reports", "--orb-host", "127.0.0.1",
                                                   "--stdin-watch"});
    // Event lines ("registered") may come before the ready line.
    for (auto line = server->readLine(); line; line = server->readLine())
        if (json::parse(*line).value("event", "") == "ready") return server;
    ADD_FAILURE() << "no ready line from the reference server";
    return server;
}

}  // namespace

TEST(QuixctlDiscover, ListsTheLiveServersAndWatchesTheirEvents) {
    quixtest::IsolateOmniORBConfig();
    quixtest::TempRegistry store;
    TarnLib301::OptionsRegistry().WriteValue(u"PingServerTimeout", u"1");
    quixtest::OmniNames names;
    auto alpha = StartServer(names, "alpha");

    const json servers = json::parse(Ok(Quixctl({"discover", "ReportServer", "--ns", names.uri(), "--context",
                                                 "cli.reports"})));
    ASSERT_EQ(servers.size(), 1u) << servers.dump();
    EXPECT_EQ(servers[0]["name"], "cli.reports.alpha");
    EXPECT_EQ(servers[0]["host"], "127.0.0.1");
    EXPECT_EQ(servers[0]["reference"].get<std::string>().rfind("IOR:", 0), 0u);

    // --watch: an "up" line for the live server, a "down" line once it is killed.
    quixtest::ChildProcess watch(QUIXCTL_PATH, {"discover", "ReportServer", "--ns", names.uri(), "--context",
                                                "cli.reports", "--watch", "--interval", "1", "--timeout", "1"});
    const auto up = watch.readLine();
    ASSERT_TRUE(up);
    const json upEvent = json::parse(*up);
    EXPECT_EQ(upEvent["event"], "up");
    EXPECT_EQ(upEvent["server"], "cli.reports.alpha");
    EXPECT_FALSE(upEvent["time"].get<std::string>().empty());
    EXPECT_FALSE(upEvent["reason"].get<std::string>().empty());

    ::kill(alpha->pid(), SIGKILL);
    const auto down = watch.readLine(15s);
    ASSERT_TRUE(down);
    const json downEvent = json::parse(*down);
    EXPECT_EQ(downEvent["event"], "down");
    EXPECT_EQ(downEvent["server"], "cli.reports.alpha");
    ::kill(watch.pid(), SIGTERM);
    EXPECT_EQ(watch.wait(10s), 0);
}

TEST(QuixctlDiscover, NeedsANamingServiceOrPorts) {
    ExpectOneLineError(Quixctl({"discover", "ReportServer"}), "--ns", 2);
    ExpectOneLineError(Quixctl({"discover", "ReportServer", "--port", "nohost"}), "HOST:PORT", 2);
}

// Numbers of seconds are checked like every command's: nan, inf, 0 and
// values out of range are usage errors with a short message.
TEST(QuixctlDiscover, NumbersOfSecondsAreChecked) {
    struct Case {
        std::vector<std::string> options;
        const char* fragment;
    } cases[] = {
        {{"--interval", "0"}, "--interval: must be a number of seconds from 0.1 to 2147483, not '0'"},
        {{"--interval", "nan"}, "not 'nan'"},
        {{"--interval", "inf"}, "not 'inf'"},
        {{"--interval", "3000000"}, "--interval: must be"},
        {{"--timeout", "0"}, "--timeout: must be a number of seconds from 0.001 to 32767, not '0'"},
        {{"--timeout", "-1"}, "--timeout: must be"},
        {{"--timeout", "1e400"}, "--timeout: must be"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fragment);
        std::vector<std::string> args = {"discover", "ReportServer", "--port", "127.0.0.1:1", "--watch"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto r = Quixctl(args);
        ExpectOneLineError(r, c.fragment, kUsage);
        EXPECT_EQ(r.err.find("e+308"), std::string::npos) << r.err;
    }
}

// A server registered with quix-server's defaults is found with discover's.
TEST(QuixctlDiscover, TheDefaultContextsAgree) {
    quixtest::IsolateOmniORBConfig();
    quixtest::TempRegistry store;
    quixtest::OmniNames names;
    quixtest::ReferenceServer alpha({"--name", "alpha", "--kind", "ReportServer", "--ns", names.uri()});
    ASSERT_EQ(alpha.ready()["registered"], true);
    const json servers = json::parse(Ok(Quixctl({"discover", "ReportServer", "--ns", names.uri(), "--timeout", "2"})));
    ASSERT_EQ(servers.size(), 1u) << servers.dump();
    EXPECT_EQ(servers[0]["name"], "com.velmor.quix.alpha");
}

// A place that cannot be asked is not "no servers": one check fails with
// the reason (the servers of the places that answered still printed); a
// watch prints a line when a place fails and when it answers again.
TEST(QuixctlDiscover, PlacesThatCannotBeAskedAreErrors) {
    quixtest::IsolateOmniORBConfig();
    quixtest::TempRegistry store;
    quixtest::OmniNames names;
    quixtest::ScriptedServer garbage([](int fd) {
        quixtest::RecvSome(fd, 500);
        quixtest::SendAll(fd, "garbage, not an answer");
    });
    const std::string silentNs = "corbaloc::127.0.0.1:" + std::to_string(quixtest::FreeLoopbackPort()) + "/NameService";
    const std::string garbagePort = "127.0.0.1:" + std::to_string(garbage.port());
    const std::string refusedPort = "127.0.0.1:" + std::to_string(quixtest::FreeLoopbackPort());
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::string fragment;
    } cases[] = {
        {"nothing behind the naming service's port", {"--ns", silentNs}, "naming service " + silentNs + ": "},
        {"not a naming-service address", {"--ns", "nosuch://127.0.0.1:1"}, "is not an object URL"},
        {"an unknown context", {"--ns", names.uri(), "--context", "nosuch.context"},
         "no naming context 'nosuch.context'"},
        {"garbage at a port", {"--port", garbagePort}, "port " + garbagePort + ": bad answer"},
        {"a refused port", {"--port", refusedPort}, "port " + refusedPort + ": connection refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"discover", "ReportServer", "--timeout", "1"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto r = Quixctl(args);
        ExpectOneLineError(r, c.fragment, kFailed);
        EXPECT_EQ(r.err.rfind("quixctl: discover: ", 0), 0u) << r.err;
    }

    // One place answers (no server there: the platform's context, which no
    // server has made yet, counts as empty), another does not.
    const auto partly = Quixctl({"discover", "ReportServer", "--ns", names.uri(), "--port", refusedPort});
    EXPECT_EQ(partly.exitCode, kFailed);
    EXPECT_EQ(json::parse(partly.out), json::array());
    EXPECT_NE(partly.err.find("port " + refusedPort + ": connection refused"), std::string::npos) << partly.err;

    // --watch: the failing place is a line, and so is its return.
    std::atomic<bool> healthy{false};
    quixtest::ScriptedServer flaky([&](int fd) {
        quixtest::RecvSome(fd, 500);
        if (healthy) quixtest::SendAll(fd, quixtest::Answer("IOR:00", "flaky"));
        else quixtest::SendAll(fd, "garbage, not an answer");
    });
    const std::string flakyPort = "127.0.0.1:" + std::to_string(flaky.port());
    quixtest::ChildProcess watch(QUIXCTL_PATH, {"discover", "ReportServer", "--port", flakyPort, "--watch",
                                                "--interval", "0.3", "--timeout", "1"});
    auto line = watch.readLine(15s);
    ASSERT_TRUE(line);
    json event = json::parse(*line);
    EXPECT_EQ(event["event"], "source-failed");
    EXPECT_EQ(event["source"], "port " + flakyPort);
    EXPECT_NE(event["reason"].get<std::string>().find("bad answer"), std::string::npos) << *line;
    healthy = true;
    for (line = watch.readLine(15s); line; line = watch.readLine(15s)) {
        event = json::parse(*line);
        if (event["event"] == "source-recovered") break;
    }
    ASSERT_TRUE(line) << "no source-recovered line";
    EXPECT_EQ(event["source"], "port " + flakyPort);
    ::kill(watch.pid(), SIGTERM);
    EXPECT_EQ(watch.wait(10s), 0);
}
