// quixctl discover against a real omniNames and reference server: one check
// printing the live servers, and the event stream of --watch.
#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <memory>

#include <nlohmann/json.hpp>

#include <tarnlib/registry.h>

#include "quixctl_run.h"
#include "quixtest/childprocess.h"
#include "quixtest/omninames.h"
#include "quixtest/omniorbenv.h"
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
