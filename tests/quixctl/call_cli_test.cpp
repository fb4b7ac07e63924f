// quixctl call against a real omniNames, the reference management server
// watching the servers of kind "report" and reference servers of that kind:
// the calls reach a server through the service manager and every routing
// decision is printed; failed calls are printed and the command goes on.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "quixctl_run.h"
#include "quixtest/cmsserver.h"
#include "quixtest/freeport.h"
#include "quixtest/omninames.h"
#include "quixtest/omniorbenv.h"
#include "quixtest/referenceserver.h"
#include "quixtest/tempdir.h"
#include "quixtest/tempregistry.h"

using namespace quixctltest;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

/// Runs quixctl call (bounded by timeout(1)) with `args` after the CMS and kind.
ProcessResult Call(const std::string& cms, const std::string& kind, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/timeout", "120", QUIXCTL_PATH, "call", "--cms", cms, "--kind", kind};
    argv.insert(argv.end(), args.begin(), args.end());
    return quixtest::RunProcess(argv);
}

std::vector<json> Lines(const std::string& out) {
    std::vector<json> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    return lines;
}

/// Every text of a line, at any depth: none ends in a line feed.
void ExpectNoTrailingLineFeed(const json& value, const std::string& where = "") {
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        EXPECT_TRUE(text.empty() || text.back() != '\n') << where << ": " << text;
    } else if (value.is_structured()) {
        for (const auto& [key, item] : value.items()) ExpectNoTrailingLineFeed(item, where + "/" + key);
    }
}

std::vector<json> Of(const std::vector<json>& lines, const std::string& event) {
    std::vector<json> found;
    for (const auto& l : lines)
        if (l.value("event", "") == event) found.push_back(l);
    return found;
}

/// omniNames, a management server watching kind "report" and two report servers.
class CallCommand : public ::testing::Test {
protected:
    void SetUp() override {
        quixtest::IsolateOmniORBConfig();
        // A management server is named by the address clients reach it at.
        const std::uint16_t port = quixtest::FreeLoopbackPort();
        at = "127.0.0.1:" + std::to_string(port);
        cms = std::make_unique<quixtest::CmsServer>(
            dir / "cms.db",
            std::vector<std::string>{"--ns", names.uri(), "--watch-kind", "report", "--ping-interval", "0.5",
                                     "--ping-timeout", "0.5"},
            at, port);
        ASSERT_FALSE(cms->ready().is_null());
        for (const char* name : {"r1", "r2"}) {
            servers.push_back(std::make_unique<quixtest::ReferenceServer>(
                std::vector<std::string>{"--name", name, "--kind", "report", "--ns", names.uri()}));
            ASSERT_FALSE(servers.back()->ready().is_null());
        }
        for (int i = 0; i < 2; ++i) ASSERT_TRUE(cms->waitFor("up", 20s)) << "the CMS did not see both servers";
    }

    quixtest::TempRegistry store;
    quixtest::TempDir dir;
    quixtest::OmniNames names;
    std::unique_ptr<quixtest::CmsServer> cms;
    std::vector<std::unique_ptr<quixtest::ReferenceServer>> servers;
    std::string at;
};

}  // namespace

TEST_F(CallCommand, CallsReachAServerAndTheRoutingEventsArePrinted) {
    struct Case {
        const char* service;
        std::vector<std::string> args;
    } cases[] = {
        {"renderer", {"--title", "Quarterly"}},
        {"cursor", {"--rows", "7"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.service);
        std::vector<std::string> args = {"--service", c.service, "--count", "3", "--interval", "0.05"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto result = Call(at, "report", args);
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        const auto lines = Lines(result.out);
        for (const auto& line : lines) ExpectNoTrailingLineFeed(line);

        // The management server is chosen first (kind "aps"), then a report server.
        std::vector<json> chosen;
        for (const auto& e : Of(lines, "server-chosen"))
            if (e["kind"] == "report") chosen.push_back(e);
        ASSERT_FALSE(chosen.empty()) << result.out;
        const std::set<std::string> names(chosen[0]["candidates"].begin(), chosen[0]["candidates"].end());
        EXPECT_EQ(names, (std::set<std::string>{"r1", "r2"})) << chosen[0].dump();
        EXPECT_EQ(chosen[0]["candidates"][chosen[0]["position"].get<int>()], chosen[0]["server"]);
        EXPECT_FALSE(chosen[0]["time"].get<std::string>().empty());

        const auto calls = Of(lines, "call");
        ASSERT_EQ(calls.size(), 3u) << result.out;
        for (std::size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i]["n"], i + 1);
            EXPECT_EQ(calls[i]["ok"], true) << calls[i].dump();
            EXPECT_EQ(calls[i]["service"], c.service);
            // The service stays on the server it was bound to.
            EXPECT_EQ(calls[i]["server"], calls[0]["server"]);
            EXPECT_TRUE(names.count(calls[i]["server"].get<std::string>())) << calls[i].dump();
        }
        // The server that answers is the one the manager chose last.
        EXPECT_EQ(calls[0]["server"], chosen.back()["server"]) << result.out;
        if (std::string(c.service) == "renderer") {
            EXPECT_EQ(calls[0]["lines"], 2);  // the title and one argument
        } else {
            // One cursor for the session, read on.
            EXPECT_EQ(calls[0]["position"], 7);
            EXPECT_EQ(calls[2]["position"], 21);
            EXPECT_EQ(calls[2]["more"], true);
        }
    }
}

TEST_F(CallCommand, FailedCallsArePrintedAndTheCommandGoesOn) {
    // No server of this kind: every call fails, each with its line, and
    // says so (not that all servers are down).
    const auto result = Call(at, "pageserver", {"--count", "2", "--timeout", "5"});
    EXPECT_EQ(result.exitCode, kFailed) << result.err;
    const auto calls = Of(Lines(result.out), "call");
    ASSERT_EQ(calls.size(), 2u) << result.out;
    for (const auto& call : calls) {
        EXPECT_EQ(call["ok"], false);
        EXPECT_EQ(call["error"], "QUIXFrameworkException");
        EXPECT_EQ(call["code"], 2) << call.dump();  // ServerNotFound
        EXPECT_EQ(call["details"], "server not found") << call.dump();
        EXPECT_NE(call.value("cause", "").find("no server of kind 'pageserver' is known to the management server"),
                  std::string::npos)
            << call.dump();
        EXPECT_FALSE(call["message"].get<std::string>().empty());
        ExpectNoTrailingLineFeed(call);
    }
}

// A management server given a name of its own (--name cms1) is reached at
// any address that gets to it, as the README's steps do.
TEST(QuixctlCall, AManagementServerIsReachedAtItsAddressWhateverItsName) {
    quixtest::IsolateOmniORBConfig();
    quixtest::TempRegistry store;
    quixtest::TempDir dir;
    quixtest::OmniNames names;
    const std::uint16_t port = quixtest::FreeLoopbackPort();
    quixtest::CmsServer cms(dir / "cms.db",
                            {"--ns", names.uri(), "--watch-kind", "report", "--ping-interval", "0.5"}, "cms1", port);
    ASSERT_FALSE(cms.ready().is_null());
    quixtest::ReferenceServer server({"--name", "r1", "--kind", "report", "--ns", names.uri()});
    ASSERT_FALSE(server.ready().is_null());
    ASSERT_TRUE(cms.waitFor("up", 20s));
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        const auto result = Call(host + ":" + std::to_string(port), "report", {"--count", "1", "--timeout", "5"});
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        const auto calls = Of(Lines(result.out), "call");
        ASSERT_EQ(calls.size(), 1u) << result.out;
        EXPECT_EQ(calls[0]["ok"], true) << calls[0].dump();
        EXPECT_EQ(calls[0]["server"], "r1") << calls[0].dump();
    }
}

// --timeout bounds the management server's port listener too: omniNames'
// port given by mistake (it takes the request and never answers) costs a
// second or two, not the fixed waits of 10 seconds each.
TEST_F(CallCommand, TheTimeoutBoundsThePortListenerStep) {
    const std::string namingPort = "127.0.0.1:" + std::to_string(names.port());
    const auto start = std::chrono::steady_clock::now();
    const auto result = Call(namingPort, "report", {"--timeout", "1"});
    EXPECT_LT(std::chrono::steady_clock::now() - start, 8s) << result.out;
    EXPECT_EQ(result.exitCode, kFailed) << result.err;
    const auto calls = Of(Lines(result.out), "call");
    ASSERT_EQ(calls.size(), 1u) << result.out;
    EXPECT_EQ(calls[0]["code"], 9) << calls[0].dump();  // AllServersDown: the CMS cannot be asked
}

// A server that has stopped answering (SIGSTOP) is found out by a time-out,
// and the events say so: "did not respond in time", never an unknown error.
TEST(QuixctlCall, AStoppedServerIsInvalidatedForATimeOut) {
    quixtest::IsolateOmniORBConfig();
    quixtest::TempRegistry store;
    quixtest::TempDir dir;
    quixtest::OmniNames names;
    quixtest::ReferenceServer frozen({"--name", "r1", "--kind", "report", "--ns", names.uri()});
    ASSERT_FALSE(frozen.ready().is_null());
    // Started after the server, checking again only after a minute: it keeps
    // the server alive in its store while the client finds it stopped.
    const std::uint16_t port = quixtest::FreeLoopbackPort();
    const std::string at = "127.0.0.1:" + std::to_string(port);
    quixtest::CmsServer cms(dir / "cms.db",
                            {"--ns", names.uri(), "--watch-kind", "report", "--ping-interval", "60", "--ping-timeout",
                             "1"},
                            at, port);
    ASSERT_TRUE(cms.saw("up") || cms.waitFor("up", 20s));  // maybe before its ready line
    frozen.kill(SIGSTOP);
    const auto result = Call(at, "report", {"--name", "r1", "--no-replace", "--timeout", "1"});
    frozen.kill(SIGCONT);
    EXPECT_EQ(result.exitCode, kFailed) << result.out << result.err;
    const auto lines = Lines(result.out);
    for (const auto& line : lines) ExpectNoTrailingLineFeed(line);
    const auto invalidated = Of(lines, "server-invalidated");
    ASSERT_FALSE(invalidated.empty()) << result.out;
    const std::string reason = invalidated[0]["reason"];
    EXPECT_EQ(invalidated[0]["server"], "r1");
    EXPECT_NE(reason.find("did not respond in time"), std::string::npos) << reason;
    EXPECT_EQ(reason.find("unknown"), std::string::npos) << reason;
}

TEST(QuixctlCall, CommandLineErrors) {
    struct Case {
        std::vector<std::string> args;
        const char* fragment;
    } cases[] = {
        {{"call", "--kind", "report"}, "call: --cms is required"},
        {{"call", "--cms", "127.0.0.1:1", "--kind", "report", "--service", "printer"}, "printer"},
        {{"call", "--cms", "127.0.0.1:1", "--kind", "report", "--count", "0"}, "--count"},
    };
    for (const auto& c : cases) ExpectOneLineError(Quixctl(c.args), c.fragment, kUsage);
}
