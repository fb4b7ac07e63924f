// quixctl getior, listen, ior parse and cluster, run as a user would.
#include <quixlibhelper/veskportlistener.h>

#include <tarnlib/registry.h>

#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <functional>
#include <thread>
#include <fstream>

#include <nlohmann/json.hpp>

#include "quixtest/freeport.h"
#include "quixtest/scriptedserver.h"
#include "quixctl_run.h"
#include "quixtest/childprocess.h"
#include "quixtest/tempdir.h"
#include "quixtest/tempregistry.h"

using namespace quixctltest;

namespace {

// IIOP 1.2, host 127.0.0.1, port 2809, SSL component with port 4433, big-endian.
const std::string kReference =
    "IOR:000000000000002849444c3a76656c6d6f722e636f6d2f496d706c536572762f5645534b466163746f72793a332e310000000001"
    "0000000000000030000102000000000a3132372e302e302e31000af9000000036b6579000000000100000014000000080000006600661151";

}  // namespace

// A real VESKPortListener serves kReference under the name reports-1; getior prints the reference
// and the name, and it maps a wrong kind (status 2), a refused connection (status 7) and a
// malformed address (exit 2) to their own messages.
TEST(QuixctlGetIOR, PrintsTheReferenceAndTheNameOrTheStatus) {
    // The requested port comes from FreeLoopbackPort, but later calls use getPort() so they reach
    // the port the listener actually bound.
    Roradirezozor301::VESKPortListener listener(u"reports-1", u"ReportServer", kReference, u"127.0.0.1",
                                                quixtest::FreeLoopbackPort());
    // start() runs only if createSocket() succeeded; the test stops here unless both succeeded.
    ASSERT_TRUE(listener.createSocket() && listener.start());
    const std::string at = "127.0.0.1:" + std::to_string(listener.getPort());

    // The kind is asked in lower case and still matched against "ReportServer".
    ProcessResult ok = Quixctl({"getior", at, "reportserver"});
    EXPECT_EQ(ok.exitCode, 0) << ok.err;
    EXPECT_EQ(ok.out, kReference + "\nreports-1\n");

    ProcessResult wrongKind = Quixctl({"getior", at, "EventServer"});
    EXPECT_EQ(wrongKind.exitCode, 1);
    EXPECT_EQ(wrongKind.out, "");
    // The "status 2" in the message is the server's answer, separate from exit code 1.
    EXPECT_NE(wrongKind.err.find("status 2"), std::string::npos) << wrongKind.err;
    // Stopping the listener first makes the next connection to the same port refused.
    listener.stopAndJoin();

    ProcessResult refused = Quixctl({"getior", at, "ReportServer"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "quixctl: getior: connection refused (status 7)\n");

    // A port that is not a number, or no port at all, is a usage error rather than a failed
    // connection.
    EXPECT_EQ(Quixctl({"getior", "127.0.0.1:notaport", "K"}).exitCode, 2);
    EXPECT_EQ(Quixctl({"getior", "onlyhost"}).exitCode, 2);
}

// A time-out, a server of another kind, a bad answer and an empty reference
// each say what happened.
TEST(QuixctlGetIOR, SaysWhyTheServerGaveNoReference) {
    using quixtest::Answer;
    using quixtest::RecvSome;
    using quixtest::SendAll;
    // serve runs against the accepted socket fd; options are extra arguments; fragment must appear
    // in the one error line.
    struct Case {
        const char* what;
        std::function<void(int)> serve;
        std::vector<std::string> options;
        const char* fragment;
    } cases[] = {
        {"silent", [](int fd) { RecvSome(fd, 2000), RecvSome(fd, 3000); }, {"--timeout", "0.5"},
         "getior: timed out: no complete answer within 0.5 seconds (status 2)"},
        {"trickling",
         [](int fd) {
             // The request is read first, so the reply comes only after getior has asked.
             RecvSome(fd, 2000);
             // An answer with a 100-character reference sent one byte every 100 ms takes over 10
             // seconds, far past the 0.7 s limit, so --timeout bounds the whole answer even while
             // bytes keep coming.
             for (char c : Answer(std::string(100, 'R'), "n")) {
                 // Stops sending once the client has closed the connection.
                 if (!SendAll(fd, std::string(1, c))) return;
                 std::this_thread::sleep_for(std::chrono::milliseconds(100));
             }
         },
         {"--timeout", "0.7"}, "getior: timed out"},
        {"another kind", [](int fd) { RecvSome(fd, 2000); }, {},
         "the server closed without answering: it does not serve the kind 'ReportServer' (status 2)"},
        {"cut short", [](int fd) { RecvSome(fd, 2000), SendAll(fd, Answer(kReference, "n").substr(0, 20)); }, {},
         "getior: bad answer: cut short"},
        {"empty reference", [](int fd) { RecvSome(fd, 2000), SendAll(fd, Answer("", "n")); }, {},
         "getior: the server answered with an empty reference (status 2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh ScriptedServer on its own port for each case keeps one script from answering
        // another case's request.
        quixtest::ScriptedServer peer(c.serve);
        std::vector<std::string> args = {"getior", "127.0.0.1:" + std::to_string(peer.port()), "ReportServer"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        // All five cases are failed operations (exit 1), not usage errors.
        ExpectOneLineError(Quixctl(args), c.fragment, kFailed);
    }
    // A timeout of 0 or nan is refused as a usage error before any connection is tried.
    ExpectOneLineError(Quixctl({"getior", "127.0.0.1:1", "K", "--timeout", "0"}), "--timeout: must be", kUsage);
    ExpectOneLineError(Quixctl({"getior", "127.0.0.1:1", "K", "--timeout", "nan"}), "--timeout: must be", kUsage);
}

// The --timeout given is the limit that applies: a server that stays silent
// longer than GetIOR's own 10 seconds still answers within it.
TEST(QuixctlGetIOR, TheServerMayUseTheWholeTimeout) {
    // The 11-second silence is past 10 seconds but inside the --timeout of 14 given below.
    quixtest::ScriptedServer slow([](int fd) {
        quixtest::RecvSome(fd, 2000);
        std::this_thread::sleep_for(std::chrono::seconds(11));
        quixtest::SendAll(fd, quixtest::Answer(kReference, "late-1"));
    });
    const auto r = Quixctl({"getior", "127.0.0.1:" + std::to_string(slow.port()), "ReportServer", "--timeout", "14"});
    EXPECT_EQ(Ok(r), kReference + "\nlate-1\n");
}

// `quixctl listen` serves what `quixctl getior` asks for until it is told to stop.
TEST(QuixctlListen, ServesUntilTerminated) {
    const std::string port = std::to_string(quixtest::FreeLoopbackPort());
    quixtest::ChildProcess server(QUIXCTL_PATH, {"listen", "--interface", "127.0.0.1", port, "ReportServer",
                                                 "reports-2", kReference});
    // Reading the ready line first means the port is listening before getior connects.
    const auto ready = server.readLine();
    ASSERT_TRUE(ready.has_value());
    EXPECT_EQ(*ready, "listening on port " + port + " for kind ReportServer");

    // The kind is asked in upper case and still matched against "ReportServer".
    ProcessResult ok = Quixctl({"getior", "127.0.0.1:" + port, "REPORTSERVER"});
    EXPECT_EQ(ok.exitCode, 0) << ok.err;
    EXPECT_EQ(ok.out, kReference + "\nreports-2\n");

    // SIGTERM ends the listener with exit 0; after that nothing listens, so getior fails with exit
    // 1.
    ASSERT_EQ(kill(server.pid(), SIGTERM), 0);
    EXPECT_EQ(server.wait(), std::optional<int>(0));
    EXPECT_EQ(Quixctl({"getior", "127.0.0.1:" + port, "ReportServer"}).exitCode, 1);

    // Port 0 is refused as "not a port", and a command with too few arguments is a usage error as
    // well.
    ExpectOneLineError(Quixctl({"listen", "0", "K", "N", "IOR:00"}), "is not a port", kUsage);
    ExpectOneLineError(Quixctl({"listen", "1234", "K"}), "expected PORT KIND NAME REFERENCE", kUsage);
}

TEST(QuixctlIOR, ParsePrintsJSON) {
    ProcessResult r = Quixctl({"ior", "parse", kReference});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["typeId"], "IDL:velmor.com/ImplServ/VESKFactory:3.1");
    EXPECT_EQ(j["byteOrder"], "big-endian");
    EXPECT_EQ(j["host"], "127.0.0.1");
    // The top-level port is 4433, the SSL component's port, while the IIOP profile keeps 2809.
    EXPECT_EQ(j["port"], 4433);
    ASSERT_EQ(j["profiles"].size(), 1u);
    EXPECT_EQ(j["profiles"][0]["iiop"]["version"], "1.2");
    EXPECT_EQ(j["profiles"][0]["iiop"]["port"], 2809);
    EXPECT_EQ(j["profiles"][0]["ssl"]["port"], 4433);
    EXPECT_EQ(j["profiles"][0]["components"], nlohmann::json::array({20}));

    quixtest::TempDir dir;
    // A blank line and spaces before the reference and a newline after it; "-" reads standard
    // input and must give the same JSON as the argument form.
    std::ofstream(dir / "ior.txt") << "\n  " << kReference << "\n";
    EXPECT_EQ(Ok(QuixctlReading((dir / "ior.txt").string(), {"ior", "parse", "-"})), r.out);

    // A truncated reference fails with exit 1 and an INV_OBJREF error, and prints nothing on
    // standard output.
    ProcessResult bad = Quixctl({"ior", "parse", "IOR:0"});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_NE(bad.err.find("INV_OBJREF"), std::string::npos) << bad.err;
}

TEST(QuixctlCluster, SetAndShow) {
    quixtest::TempRegistry store;
    // The last argument holds two members separated by ';', so three members are set in all.
    EXPECT_EQ(Quixctl({"cluster", "set", "@Prod", "CMS1.corp.example", "cms2:6401;cms3"}).exitCode, 0);
    // Stored under the lower-cased name "@prod", with the host lower-cased (CMS1 becomes cms1) and
    // a ';' after every member, the last included.
    EXPECT_EQ(TarnLib301::Registry(u"CMSClusterMembers").ReadValue(u"@prod"), u"cms1.corp.example;cms2:6401;cms3;");

    // Given a member instead of a cluster name, show finds the cluster that holds it and prints
    // the name as it was first typed, "@Prod".
    EXPECT_EQ(Quixctl({"cluster", "show", "cms1"}).out,
              "cluster: @Prod\nmember: cms1.corp.example\nmember: cms2:6401\nmember: cms3\n");
    // An unknown member is not an error: it shows "(none)" with that name as its only member.
    EXPECT_EQ(Quixctl({"cluster", "show", "elsewhere"}).out, "cluster: (none)\nmember: elsewhere\n");

    // --keep-old appends cms4 to the existing members instead of replacing them.
    EXPECT_EQ(Quixctl({"cluster", "set", "--keep-old", "@prod", "cms4"}).exitCode, 0);
    EXPECT_EQ(Quixctl({"cluster", "show", "@prod"}).out,
              "cluster: @prod\nmember: cms1.corp.example\nmember: cms2:6401\nmember: cms3\nmember: cms4\n");

    // A second cluster with a partial match for "cms": ambiguous.
    EXPECT_EQ(Quixctl({"cluster", "set", "@test", "cms.test.example"}).exitCode, 0);
    // Without --keep-old, @prod now holds only "cms.corp", so "cms" matches part of a member in
    // both clusters.
    EXPECT_EQ(Quixctl({"cluster", "set", "@prod", "cms.corp"}).exitCode, 0);
    ProcessResult ambiguous = Quixctl({"cluster", "show", "cms"});
    EXPECT_EQ(ambiguous.exitCode, 1);
    EXPECT_NE(ambiguous.err.find("several clusters"), std::string::npos) << ambiguous.err;

    // A cluster name without a leading '@' is a usage error.
    EXPECT_EQ(Quixctl({"cluster", "set", "prod", "a"}).exitCode, 2) << "not a cluster name";
}

TEST(QuixctlCluster, ShowOfAnUnknownClusterFails) {
    quixtest::TempRegistry store;
    // Before any cluster is set the message mentions the cache; once one exists, an unknown name
    // still fails.
    ExpectOneLineError(Quixctl({"cluster", "show", "@nowhere"}), "no cluster '@nowhere' in the cache", kFailed);
    Ok(Quixctl({"cluster", "set", "@prod", "cms1"}));
    ExpectOneLineError(Quixctl({"cluster", "show", "@nowhere"}), "no cluster '@nowhere'", kFailed);
    // The lookup ignores case, and the header echoes the name in the case it was asked.
    EXPECT_EQ(Ok(Quixctl({"cluster", "show", "@PROD"})), "cluster: @PROD\nmember: cms1\n");
}

TEST(QuixctlCluster, SetChecksEveryMember) {
    quixtest::TempRegistry store;
    struct Case {
        const char* member;
        bool valid;
    } cases[] = {
        {"cms1", true},
        {"cms1.corp.example", true},
        {"10.0.0.7", true},
        {"cms_2-b:1", true},
        {"cms:65535", true},
        {"cms:0", false},
        {"cms:65536", false},
        {"cms:", false},
        {"cms:+80", false},
        {"cms:http", false},
        {":6400", false},
        {"@other", false},
        {"cms 1", false},
        {"\"cms\"", false},
        {"a;cms:99999", false},  // every piece of a list
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        // Every case targets the same @c, so each accepted case replaces its members and the last
        // accepted one, "cms:65535", must remain after the refused cases.
        const ProcessResult r = Quixctl({"cluster", "set", "@c", c.member});
        if (c.valid)
            Ok(r);
        else
            ExpectOneLineError(r, "is not a member: expected HOST or HOST:PORT (port 1-65535)", kUsage);
    }
    // A refused list changes nothing.
    EXPECT_EQ(TarnLib301::Registry(u"CMSClusterMembers").ReadValue(u"@c"), u"cms:65535;");
}
